/*
 * Stamps text lines with elapsed time and appends them to a log file, while lock-free counters
 * carry timing from the audio callback to a polling thread. Text from other threads passes through
 * one lock to the stream, and with no stream attached it is dropped. The audio side never takes
 * that lock: it raises maxima and counts in atomics, which the polling thread takes and resets
 * window by window. Teardown runs in a fixed order: heartbeat calls are disabled, the thread is
 * stopped, the last line is written, then the stream is closed.
 */
#include "StartupTrace.h"

#include "Watchdog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace norldiag
{
namespace
{
static_assert (std::atomic<float>::is_always_lock_free && std::atomic<double>::is_always_lock_free
                   && std::atomic<std::int32_t>::is_always_lock_free && std::atomic<pthread_t>::is_always_lock_free,
               "the audio thread's stamps must be lock-free");

constexpr int kStopTimeoutMs = 2000;
constexpr int kTickMs = 10;

// A log file that is only ever appended to. Each flush is one write() on a descriptor opened
// with O_APPEND, so a line lands whole at the end of the file even when several processors (in
// one host or in several) trace into the same file.
class AppendFileStream final : public juce::OutputStream
{
public:
    explicit AppendFileStream (int descriptor) : fd (descriptor) {}

    ~AppendFileStream() override
    {
        // Text still pending goes out while the descriptor is open; the base class destructor
        // could no longer reach this buffer.
        AppendFileStream::flush();
        ::close (fd);
    }

    static std::unique_ptr<AppendFileStream> openForAppending (const char* path)
    {
        // O_NONBLOCK: a named pipe without a reader fails here instead of hanging the processor.
        const int descriptor = ::open (path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
        return descriptor < 0 ? nullptr : std::make_unique<AppendFileStream> (descriptor);
    }

    void flush() override
    {
        const char* data = pending.data();
        size_t left = pending.size();

        while (left > 0)
        {
            const auto written = ::write (fd, data, left);

            if (written < 0 && errno == EINTR)
                continue;

            // A full pipe also ends up here, because the non-blocking descriptor returns an error
            // instead of waiting.
            if (written <= 0)
                break; // a full disk or a closed pipe loses the line, never the plug-in

            // write() may accept only part: if 30 of 80 bytes went out, the next pass sends the
            // other 50.
            data += written;
            left -= static_cast<size_t> (written);
        }

        // Cleared after a failure too, so a dead target cannot make the buffer grow with every
        // line.
        pending.clear();
    }

    // Counts the bytes handed to write() since opening, not the offset in the file, which may have
    // had content before.
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }

    bool write (const void* data, size_t numBytes) override
    {
        pending.append (static_cast<const char*> (data), numBytes);
        position += static_cast<juce::int64> (numBytes);
        return true;
    }

private:
    const int fd;
    std::string pending;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (AppendFileStream)
};

void raiseTo (std::atomic<float>& stored, float value) noexcept
{
    auto current = stored.load (std::memory_order_relaxed);

    // A failed exchange reloads current, so the loop ends once the value is stored or another at
    // least as large is there.
    while (value > current && ! stored.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}
} // namespace

//==============================================================================
StartupTrace::StartupTrace (const Clock& clockToUse)
    : juce::Thread ("TL-01 startup trace"),
      clock (clockToUse),
      startMs (clockToUse.getMilliseconds()),
      link (std::make_shared<MessageLink>())
{
}

StartupTrace::~StartupTrace()
{
    // Comes first, so that a heartbeat call which starts from now on finds the flag down and
    // leaves the clock alone.
    link->alive.store (false);
    signalThreadShouldExit();
    // Cuts the loop's current wait short, so stopping need not sit out the tick.
    notify();

    const auto stopStartMs = clock.getMilliseconds();
    stopThread (kStopTimeoutMs);
    mark ("trace end (plug-in closed; trace thread took " + juce::String (clock.getMilliseconds() - stopStartMs, 1)
          + " ms to stop)");

    const juce::ScopedLock hold (lock);
    stream.reset();
}

std::unique_ptr<StartupTrace> StartupTrace::createForProcessor()
{
    auto trace = std::make_unique<StartupTrace>();
    trace->attachFromEnvironment();
    return trace;
}

//==============================================================================
juce::String StartupTrace::linePrefix() const { return juce::String (getElapsedMs(), 1).paddedLeft (' ', 8) + " ms  "; }

void StartupTrace::mark (const juce::String& text)
{
    // The time is read under the lock as well, so lines from different threads reach the stream in
    // time order.
    const juce::ScopedLock hold (lock);

    if (stream == nullptr)
        return;

    const auto line = linePrefix() + text + "\n";
    stream->write (line.toRawUTF8(), line.getNumBytesAsUTF8());
    stream->flush();
}

// Holds the lock across the whole block, so no mark() from another thread can land between its
// lines, and flushes once at the end.
void StartupTrace::writeBlock (const juce::StringArray& lines)
{
    const juce::ScopedLock hold (lock);

    if (stream == nullptr || lines.isEmpty())
        return;

    // One time for the whole block, which reads as one event.
    const auto prefix = linePrefix();

    for (const auto& line : lines)
    {
        const auto text = prefix + line + "\n";
        stream->write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    stream->flush();
}

//==============================================================================
bool StartupTrace::attachFromEnvironment()
{
    const char* path = std::getenv (environmentVariable);

    if (path == nullptr || path[0] == 0 || ! attachFile (path))
        return false;

    startWatchdog();
    return true;
}

bool StartupTrace::attachFile (const char* path)
{
    // Opened before the current stream is touched: a failure leaves whatever was attached in
    // place.
    auto file = AppendFileStream::openForAppending (path);

    if (file == nullptr)
        return false;

    attachStream (std::move (file));
    return true;
}

void StartupTrace::attachStream (std::unique_ptr<juce::OutputStream> newStream)
{
    const juce::ScopedLock hold (lock);
    stream = std::move (newStream);
}

void StartupTrace::startWatchdog()
{
    // Normal priority: the loop mostly sleeps, and above normal it would compete with the
    // audio device's own threads that it is there to observe.
    if (! isThreadRunning())
        startThread (Priority::normal);
}

//==============================================================================
void StartupTrace::stampBlock (juce::int64 blockStartTicks, juce::int64& lastBlockStart, int numSamples,
                               double sampleRate) noexcept
{
    // Written as a negated comparison so that a NaN rate is rejected too.
    if (numSamples <= 0 || ! (sampleRate > 0.0))
        return;

    const auto endTicks = clock.getTicks();
    // 480 samples at 48000 Hz give 10000 us. A block that took 6000 us exceeds half of that and
    // counts as slow; one starting 12.5 ms after the previous start is 2500 us late.
    const double nominalUs = static_cast<double> (numSamples) * 1.0e6 / sampleRate;
    const double processUs = clock.ticksToMilliseconds (endTicks - blockStartTicks) * 1000.0;
    const double lateUs =
        lastBlockStart != 0 ? clock.ticksToMilliseconds (blockStartTicks - lastBlockStart) * 1000.0 - nominalUs : 0.0;

    raiseTo (maxProcessUs, static_cast<float> (processUs));
    // An early block gives a negative lateness, which never replaces the maximum because that
    // starts from 0.
    raiseTo (maxLateUs, static_cast<float> (lateUs));

    if (processUs > 0.5 * nominalUs)
        slowBlocks.fetch_add (1, std::memory_order_relaxed);

    blocks.fetch_add (1, std::memory_order_relaxed);
    audioThread.store (pthread_self(), std::memory_order_relaxed);
    lastBlockMs.store (clock.ticksToMilliseconds (endTicks), std::memory_order_relaxed);
    blockMs.store (static_cast<float> (nominalUs / 1000.0), std::memory_order_relaxed);
    lastBlockStart = blockStartTicks;
}

StartupTrace::WindowStamps StartupTrace::takeWindowStamps() noexcept
{
    // The four exchanges are separate, so a block stamped in between may have its peak in this
    // window and its count in the next; nothing is lost.
    WindowStamps stamps;
    stamps.maxProcessUs = maxProcessUs.exchange (0.0f);
    stamps.maxLateUs = maxLateUs.exchange (0.0f);
    stamps.slowBlocks = slowBlocks.exchange (0);
    stamps.blocks = blocks.exchange (0);
    return stamps;
}

//==============================================================================
void StartupTrace::run()
{
    // Lives on this thread's stack, so its state needs no lock; the callback lets a running
    // snapshot series end early on shutdown.
    Watchdog watchdog (*this, [this] { return threadShouldExit(); });

    while (! threadShouldExit())
    {
        watchdog.poll();
        wait (kTickMs);
        watchdog.closeWindowIfDue();
    }
}

} // namespace norldiag
