#include <StackSnapshots.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// The places a helper thread parks in. Exported (the test program is linked with its symbols
// visible to the dynamic loader) and kept out of line, so that their frames can be named.
extern "C" __attribute__ ((visibility ("default"), noinline)) void tellaneTestBlockOnPipe (int fd);
extern "C" __attribute__ ((visibility ("default"), noinline)) void tellaneTestParkedThread (int fd, int depth);

namespace
{
std::atomic<int> returnsSeen { 0 };

// Not exported: the loader knows its module but not its name.
__attribute__ ((noinline)) int fileLocalFunction (int x) { return x * 3 + returnsSeen.load(); }
} // namespace

void tellaneTestBlockOnPipe (int fd)
{
    // The raw system call leaves the frame pointer register alone (the C library's read()
    // wrapper may not), and the kernel restarts the read after the sampling handler, so the
    // thread is found at the same place by every snapshot.
    char byte = 0;

    while (syscall (SYS_read, fd, &byte, 1) < 0 && errno == EINTR)
    {
    }

    ++returnsSeen;
}

void tellaneTestParkedThread (int fd, int depth)
{
    if (depth > 0)
        tellaneTestParkedThread (fd, depth - 1);
    else
        tellaneTestBlockOnPipe (fd);

    ++returnsSeen; // work after the call, so that it is not a tail call and this frame stays
}

namespace
{
/** A helper thread parked in tellaneTestParkedThread at the given depths, one after the other:
    advance() moves it on to the next depth. */
class ParkedThread
{
public:
    explicit ParkedThread (std::vector<int> depths, bool blockSignals = false)
    {
        EXPECT_EQ (pipe (fds), 0);

        worker = std::thread ([this, depths, blockSignals] {
            if (blockSignals)
            {
                sigset_t all;
                sigfillset (&all);
                pthread_sigmask (SIG_BLOCK, &all, nullptr);
            }

            tid = static_cast<pid_t> (syscall (SYS_gettid));

            for (const int depth : depths)
            {
                ++placesReached;
                tellaneTestParkedThread (fds[0], depth);
            }

            if (blockSignals)
            {
                // Signals queued while blocked (requests long given up) arrive now.
                sigset_t all;
                sigfillset (&all);
                pthread_sigmask (SIG_UNBLOCK, &all, nullptr);
            }
        });

        waitUntilParked (1);
    }

    ~ParkedThread()
    {
        close (fds[1]); // every read from here on returns at once: the thread runs to its end
        worker.join();
        close (fds[0]);
    }

    pthread_t handle() { return worker.native_handle(); }

    /** Lets the thread go on to its next place and waits until it sleeps there. */
    void advance()
    {
        const int reached = placesReached;
        const char byte = 1;
        EXPECT_EQ (write (fds[1], &byte, 1), 1);
        waitUntilParked (reached + 1);
    }

private:
    void waitUntilParked (int place)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        while (std::chrono::steady_clock::now() < deadline)
        {
            if (placesReached >= place && isSleeping())
                return;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ADD_FAILURE() << "the helper thread did not park";
    }

    bool isSleeping() const
    {
        std::ifstream stat ("/proc/self/task/" + std::to_string (tid.load()) + "/stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
        const auto afterName = text.rfind (')');
        return afterName != std::string::npos && afterName + 2 < text.size() && text[afterName + 2] == 'S';
    }

    int fds[2] {};
    std::atomic<pid_t> tid { 0 };
    std::atomic<int> placesReached { 0 };
    std::thread worker;
};

juce::StringArray describeFourTimes (pthread_t thread, const std::function<bool()>& shouldStop = {})
{
    return norlstall::describe (thread, 4, 15, "helper", shouldStop);
}

int frameLinesOf (const juce::StringArray& lines, int from)
{
    int count = 0;

    for (int i = from; i < lines.size() && lines[i].startsWith ("      "); ++i)
        ++count;

    return count;
}
} // namespace

//==============================================================================
TEST (Snapshot, ThreadParkedInOnePlaceGivesOneStackNamingTheFunction)
{
    ParkedThread helper ({ 0 });
    const auto lines = describeFourTimes (helper.handle());

    ASSERT_GE (lines.size(), 4) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], "helper: 4 snapshot(s), 1 different");
    EXPECT_EQ (lines[1], "    seen 4x:");
    EXPECT_EQ (frameLinesOf (lines, 2), lines.size() - 2);
    EXPECT_TRUE (lines[2].startsWith ("       0  ")) << lines[2];
    EXPECT_TRUE (lines[3].startsWith ("       1  tellane_tests  tellaneTestParkedThread +")) << lines.joinIntoString ("\n");
}

TEST (Snapshot, StacksAreGroupedInOrderOfFirstAppearance)
{
    // Before each pass the stop test moves the thread: depth 0, 2, 0, 0.
    ParkedThread helper ({ 0, 2, 0 });
    int pass = 0;
    const auto lines = describeFourTimes (helper.handle(), [&] {
        if (pass == 1 || pass == 2)
            helper.advance();

        ++pass;
        return false;
    });

    ASSERT_GE (lines.size(), 2);
    EXPECT_EQ (lines[0], "helper: 4 snapshot(s), 2 different");
    EXPECT_EQ (lines[1], "    seen 3x:");
    const int shallow = frameLinesOf (lines, 2);
    ASSERT_EQ (lines[2 + shallow], "    seen 1x:");
    EXPECT_EQ (frameLinesOf (lines, 3 + shallow), shallow + 2);
}

TEST (Snapshot, ChainsAreCutAtFortyEightAddresses)
{
    ParkedThread helper ({ 60 });
    const auto lines = describeFourTimes (helper.handle());

    ASSERT_EQ (lines.size(), 2 + 48) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], "helper: 4 snapshot(s), 1 different");
    EXPECT_TRUE (lines[9].startsWith ("       7  ")) << lines[9];
    EXPECT_TRUE (lines[49].startsWith ("      47  tellane_tests  tellaneTestParkedThread +")) << lines[49];
}

TEST (Snapshot, NoThreadOrTheCallersOwnGivesTheHeaderAlone)
{
    for (const auto thread : { pthread_t {}, pthread_self() })
    {
        const auto lines = describeFourTimes (thread);
        EXPECT_EQ (lines.joinIntoString ("\n"), "helper: 0 snapshot(s), 0 different");
    }
}

TEST (Snapshot, ThreadsThatCannotAnswerCostTheirSnapshotsOnly)
{
    {
        // Ended but not joined: its handle is still valid, the thread is gone. The kernel drops
        // an ended thread's entry from the process's task list at once, joined or not.
        std::atomic<long> tid { 0 };
        std::thread gone ([&] { tid = syscall (SYS_gettid); });

        while (tid == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        const std::string task = "/proc/self/task/" + std::to_string (tid.load());
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (access (task.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_NE (access (task.c_str(), F_OK), 0) << "the thread did not end";

        EXPECT_EQ (describeFourTimes (gone.native_handle()).joinIntoString ("\n"), "helper: 0 snapshot(s), 0 different");
        gone.join();
    }

    {
        // Every signal blocked: each pass waits a bounded time, then gives up.
        ParkedThread deaf ({ 0 }, true);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ (describeFourTimes (deaf.handle()).joinIntoString ("\n"), "helper: 0 snapshot(s), 0 different");
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (20)); // bounded, not hung
    } // the thread unblocks its signals on the way out: the stale requests must be ignored

    ParkedThread helper ({ 0 });
    EXPECT_EQ (describeFourTimes (helper.handle())[0], "helper: 4 snapshot(s), 1 different");
}

TEST (Snapshot, StopRequestsEndTheListOrCutItShort)
{
    struct Case
    {
        int stopAtCall;
        const char* lines;
    };

    // Calls 0 to 3 come before the passes, call 4 before the first group.
    const Case cases[] = {
        { 0, "" },
        { 2, "" },
        { 4, "helper: 4 snapshot(s), 1 different\n    (cut short: plug-in closing)" },
    };

    ParkedThread helper ({ 0 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stopAtCall);
        int calls = 0;
        const auto lines = describeFourTimes (helper.handle(), [&] { return calls++ >= c.stopAtCall; });
        EXPECT_EQ (lines.joinIntoString ("\n"), c.lines);
    }
}

TEST (Snapshot, AddressesAreNamedByModuleAndSymbol)
{
    const auto exported = reinterpret_cast<std::uintptr_t> (&tellaneTestParkedThread);
    const auto local = reinterpret_cast<std::uintptr_t> (&fileLocalFunction);

    EXPECT_EQ (norlstall::describeAddress (exported + 1), "tellane_tests  tellaneTestParkedThread +1");
    EXPECT_EQ (norlstall::describeAddress (exported + 9), "tellane_tests  tellaneTestParkedThread +9");

    Dl_info info {};
    ASSERT_NE (dladdr (reinterpret_cast<const void*> (local), &info), 0);
    const auto offset = local + 1 - reinterpret_cast<std::uintptr_t> (info.dli_fbase);
    EXPECT_EQ (norlstall::describeAddress (local + 1),
               "tellane_tests +0x" + juce::String::toHexString (static_cast<juce::int64> (offset)));

    EXPECT_EQ (norlstall::describeAddress (0x10), "0x10");
    EXPECT_EQ (norlstall::describeAddress (1), "0x1");
    EXPECT_EQ (norlstall::describeAddress (0), "0x0");
}
