#include "StackSnapshots.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace norlstall
{
bool Stack::operator== (const Stack& other) const noexcept
{
    return count == other.count && std::equal (frames, frames + count, other.frames);
}

namespace
{
constexpr std::uint64_t kAddressMask = 0x7fffffffffffULL;

#if defined(__linux__) && defined(__x86_64__)

// A thread that has the signal blocked, or is not scheduled in time, costs its pass this long
// and no more; its late delivery is recognised as stale and ignored.
constexpr auto kAnswerTimeout = std::chrono::milliseconds (100);
constexpr auto kAnswerPoll = std::chrono::microseconds (50);

// The low two bits of the request word are the phase, the rest the request's ticket, so that a
// handler can only ever claim the request it was sent for: a delivery that arrives after its
// requester gave up compares against a newer ticket and leaves the slot alone.
enum Phase : std::uint32_t
{
    idle = 0,
    armed = 1,
    capturing = 2,
    done = 3
};

constexpr std::uint32_t kTicketMask = 0x3fffffffu;

constexpr std::uint32_t requestWord (std::uint32_t ticket, Phase phase) noexcept { return (ticket << 2) | phase; }

// The one request in flight. The handler runs on the sampled thread and may interrupt it anywhere
// (inside malloc, holding any lock), so everything it touches lives here, filled in before the
// signal is sent; it only loads registers and stack words and stores them into this record.
struct Request
{
    std::atomic<std::uint32_t> word { idle };
    pthread_t target {};
    std::uint64_t stackLow = 0, stackHigh = 0;
    Stack stack;
};

static_assert (std::atomic<std::uint32_t>::is_always_lock_free, "the signal handler needs a lock-free word");

Request request;
std::mutex requestLock;       // two traces in one process take turns with the single slot
std::uint32_t nextTicket = 0; // guarded by requestLock

// Reads the frame chain of the interrupted code. Every word read lies between the interrupted
// stack pointer and the top of the thread's stack, which is live, mapped memory: the region
// below the stack pointer (of the main thread especially) may not be mapped at all. The
// sanitizers are kept out because these are the stack slots of other functions' frames.
__attribute__ ((no_sanitize ("address", "undefined"))) void
walkFrames (std::uint64_t ip, std::uint64_t fp, std::uint64_t sp, std::uint64_t low, std::uint64_t high, Stack& stack) noexcept
{
    int count = 0;
    stack.frames[count++] = ip & kAddressMask;

    // On an alternate signal stack or a foreign stack the bounds say nothing about the chain.
    if (sp >= low && sp < high)
    {
        while (count < Stack::maxFrames)
        {
            if (fp % 8 != 0 || fp < sp || fp > high - 16)
                break;

            const auto* slot = reinterpret_cast<const std::uint64_t*> (fp);
            const auto returnAddress = slot[1];

            if (returnAddress == 0)
                break;

            const auto next = slot[0];
            stack.frames[count++] = returnAddress & kAddressMask;

            if (next <= fp)
                break;

            fp = next;
        }
    }

    stack.count = count;
}

void onSampleSignal (int, siginfo_t* info, void* context)
{
    if (info == nullptr || context == nullptr || info->si_code != SI_QUEUE || info->si_pid != getpid())
        return;

    const int savedErrno = errno; // the interrupted code may be about to read it

    const auto ticket = static_cast<std::uint32_t> (info->si_value.sival_int) & kTicketMask;
    auto expected = requestWord (ticket, armed);

    if (! request.word.compare_exchange_strong (expected, requestWord (ticket, capturing), std::memory_order_acquire))
        return;

    // The signal went to whichever kernel thread the handle's descriptor named at the time; if
    // that is not the thread the stack bounds were read for, the bounds mean nothing here.
    if (pthread_equal (pthread_self(), request.target))
    {
        const auto& registers = static_cast<const ucontext_t*> (context)->uc_mcontext.gregs;
        walkFrames (static_cast<std::uint64_t> (registers[REG_RIP]), static_cast<std::uint64_t> (registers[REG_RBP]),
                    static_cast<std::uint64_t> (registers[REG_RSP]), request.stackLow, request.stackHigh, request.stack);
    }

    request.word.store (requestWord (ticket, done), std::memory_order_release);
    errno = savedErrno;
}

// The sampling signal is the highest real-time signal that has its default disposition when the
// first snapshot is wanted: nothing in the process handles it then (a default real-time signal
// would terminate the process), and libraries that claim real-time signals count up from
// SIGRTMIN. It is installed only when a watchdog first takes a snapshot, so a run without the
// trace switched on never touches any signal.
struct Installation
{
    int signal = 0;

    Installation()
    {
        for (int candidate = SIGRTMAX; candidate >= SIGRTMIN; --candidate)
        {
            struct sigaction current
            {
            };

            if (sigaction (candidate, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
                || current.sa_handler != SIG_DFL)
                continue;

            struct sigaction ours
            {
            };
            ours.sa_sigaction = onSampleSignal;
            ours.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
            sigfillset (&ours.sa_mask);

            if (sigaction (candidate, &ours, nullptr) == 0)
            {
                signal = candidate;
                break;
            }
        }
    }

    ~Installation()
    {
        // A signal still queued for a thread that had it blocked must not run a handler in code
        // that is unmapped once this library is unloaded; ignored, it is discarded.
        if (signal != 0)
        {
            struct sigaction ignore
            {
            };
            ignore.sa_handler = SIG_IGN;
            sigaction (signal, &ignore, nullptr);
        }
    }

    JUCE_DECLARE_NON_COPYABLE (Installation)
};

int samplingSignal()
{
    static Installation installation;
    return installation.signal;
}

// A handle can outlive its thread (the audio thread of a closed device): once the thread is
// joined, its descriptor may be unmapped, and reading it would crash. The descriptor is over
// 2 KiB, so both ends of that span are mapped whenever it is.
bool descriptorIsMapped (pthread_t thread)
{
    constexpr std::uintptr_t span = 2048;
    const auto page = static_cast<std::uintptr_t> (sysconf (_SC_PAGESIZE));
    const auto address = static_cast<std::uintptr_t> (thread);
    const auto first = address & ~(page - 1);
    const auto last = (address + span - 1) & ~(page - 1);
    unsigned char residency[2] {};
    return mincore (reinterpret_cast<void*> (first), last + page - first, residency) == 0;
}

bool stackBounds (pthread_t thread, std::uint64_t& low, std::uint64_t& high)
{
    pthread_attr_t attributes;

    if (pthread_getattr_np (thread, &attributes) != 0)
        return false;

    void* base = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack (&attributes, &base, &size) == 0 && base != nullptr && size > 16;
    pthread_attr_destroy (&attributes);

    low = reinterpret_cast<std::uintptr_t> (base);
    high = low + size;
    return ok;
}

bool sampleOnce (pthread_t thread, Stack& result)
{
    const int signal = samplingSignal();

    if (signal == 0 || ! descriptorIsMapped (thread))
        return false;

    std::uint64_t low = 0, high = 0;

    if (! stackBounds (thread, low, high))
        return false;

    const std::lock_guard<std::mutex> hold (requestLock);
    const auto ticket = nextTicket++ & kTicketMask;
    request.target = thread;
    request.stackLow = low;
    request.stackHigh = high;
    request.stack.count = 0;
    request.word.store (requestWord (ticket, armed), std::memory_order_release);

    sigval value {};
    value.sival_int = static_cast<int> (ticket);

    if (pthread_sigqueue (thread, signal, value) != 0)
    {
        request.word.store (idle, std::memory_order_relaxed);
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;

    for (;;)
    {
        if (request.word.load (std::memory_order_acquire) == requestWord (ticket, done))
            break;

        if (std::chrono::steady_clock::now() >= deadline)
        {
            // Withdraw the request; if the handler has already claimed it, it is a few stack
            // reads from done, so keep waiting for that.
            auto expected = requestWord (ticket, armed);

            if (request.word.compare_exchange_strong (expected, idle, std::memory_order_acq_rel))
                return false;
        }

        std::this_thread::sleep_for (kAnswerPoll);
    }

    // The thread has left the handler's critical part; only now may anything allocate.
    result = request.stack;
    request.word.store (idle, std::memory_order_relaxed);
    return result.count > 0;
}

#else

// Other platforms have no way of sampling yet: every pass comes back empty.
bool sampleOnce (pthread_t, Stack&) { return false; }

#endif
} // namespace

juce::String describeAddress (std::uint64_t address)
{
    Dl_info info {};

    if (address >= 2 && dladdr (reinterpret_cast<const void*> (address - 1), &info) != 0 && info.dli_fname != nullptr
        && info.dli_fname[0] != 0)
    {
        const auto module = juce::String::fromUTF8 (info.dli_fname).fromLastOccurrenceOf ("/", false, false);

        if (info.dli_sname != nullptr && info.dli_saddr != nullptr)
            return module + "  " + juce::String::fromUTF8 (info.dli_sname) + " +"
                   + juce::String (address - reinterpret_cast<std::uintptr_t> (info.dli_saddr));

        return module + " +0x"
               + juce::String::toHexString (
                   static_cast<juce::int64> (address - reinterpret_cast<std::uintptr_t> (info.dli_fbase)));
    }

    return "0x" + juce::String::toHexString (static_cast<juce::int64> (address));
}

juce::StringArray describe (pthread_t thread, int snapshots, int pauseMs, const juce::String& threadLabel,
                            const std::function<bool()>& shouldStop)
{
    const auto stopRequested = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };
    const bool sampleable = thread != pthread_t {} && ! pthread_equal (thread, pthread_self());

    std::vector<Stack> taken;
    taken.reserve (static_cast<size_t> (std::max (snapshots, 0)));

    for (int pass = 0; pass < snapshots; ++pass)
    {
        if (stopRequested())
            return {};

        if (sampleable)
        {
            Stack stack;

            if (sampleOnce (thread, stack))
                taken.push_back (stack);
        }

        if (pass + 1 < snapshots)
            juce::Thread::sleep (pauseMs);
    }

    std::vector<std::pair<int, Stack>> groups;

    for (const auto& stack : taken)
    {
        const auto match = std::find_if (groups.begin(), groups.end(), [&stack] (const auto& g) { return g.second == stack; });

        if (match != groups.end())
            ++match->first;
        else
            groups.emplace_back (1, stack);
    }

    juce::StringArray lines;
    lines.add (threadLabel + ": " + juce::String (taken.size()) + " snapshot(s), " + juce::String (groups.size()) + " different");

    for (const auto& [seen, stack] : groups)
    {
        if (stopRequested())
        {
            lines.add ("    (cut short: plug-in closing)");
            break;
        }

        lines.add ("    seen " + juce::String (seen) + "x:");

        for (int i = 0; i < stack.count; ++i)
            lines.add ("      " + juce::String (i).paddedLeft (' ', 2) + "  " + describeAddress (stack.frames[i]));
    }

    return lines;
}

} // namespace norlstall
