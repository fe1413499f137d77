#pragma once

#include <juce_core/juce_core.h>

#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>

namespace norldiag
{
class StartupTrace;

/** The state and work of the trace's watchdog loop, one tick at a time.

    Every 100 ms window writes a status line during the first 20 s and afterwards only when
    something was slow, plus a heartbeat line every 10 s. Every tick pings the message thread
    and checks that audio blocks keep coming; a stall of either is reported with snapshots of
    the stalled thread (at most 30 reports, 500 ms apart) and followed by an "over" line.

    The trace's thread runs poll(), sleeps 10 ms, then closeWindowIfDue(). The times all come
    from the trace's clock, so a test drives the same steps with a clock of its own.
*/
class Watchdog final
{
public:
    /** Describes where a thread is: returns the lines of a snapshot block. */
    using Sampler = std::function<juce::StringArray (pthread_t thread, const juce::String& threadLabel,
                                                     const std::function<bool()>& shouldStop)>;

    /** The watchdog's sampler: four snapshots, 15 ms apart. */
    static juce::StringArray sampleThread (pthread_t thread, const juce::String& threadLabel,
                                           const std::function<bool()>& shouldStop);

    /** shouldExit tells whether the loop has been asked to end; it also cuts snapshots short. */
    Watchdog (StartupTrace& traceToWatch, std::function<bool()> shouldExit, Sampler sampler = sampleThread);

    /** The part of a tick before the sleep: the announcement, the message-thread ping, the
        audio check, a due stall report and the end of a stall. */
    void poll();

    /** The part of a tick after the sleep: once 100 ms have passed, ends the window and writes
        its line if one is due. */
    void closeWindowIfDue();

private:
    enum class StallKind
    {
        audio,
        message
    };

    void postPing();

    StartupTrace& trace;
    const std::function<bool()> exitRequested;
    const Sampler sample;

    // The latest ping's answer: -2 before the first ping, -1 while one is outstanding, else the
    // clock time of the answer. A new one per ping, shared with the call in the message queue.
    std::shared_ptr<std::atomic<double>> pong;
    double pingSentAt = 0.0;
    double maxMsgWait = -1.0;
    bool msgStuck = false;

    bool announced = false;
    double lastHeartbeat = 0.0;
    double windowStart = 0.0;

    int stallCount = 0;
    double lastStallAt = -1.0e9;
    bool inStall = false;
    StallKind stallKind = StallKind::audio;

    bool audioActive = false;
    double prevLastBlockMs = 0.0;
    double prevSilence = 0.0;

    JUCE_DECLARE_NON_COPYABLE (Watchdog)
};

} // namespace norldiag
