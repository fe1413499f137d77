#pragma once

#include "Clock.h"

#include <juce_core/juce_core.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace norldiag
{
/** The plug-in's diagnostics: a time-stamped line log, the audio callback's health stamps and
    the watchdog thread that reads them.

    Every processor owns one, created before and destroyed after everything else it owns. It
    starts silent: lines are dropped and the thread is not started until a stream is attached
    and the watchdog started, which only the developer switch does (see attachFromEnvironment).
*/
class StartupTrace final : public juce::Thread
{
public:
    /** The environment variable that switches the trace on by naming a log file. */
    static constexpr const char* environmentVariable = "TELLANE_TRACE";

    /** A silent trace: no stream, thread not started. Times come from the given clock, which
        must outlive the trace and any heartbeat call it posted. */
    explicit StartupTrace (const Clock& clockToUse = Clock::system());

    /** Stops the watchdog (at most 2 s), writes the "trace end" line and closes the stream. */
    ~StartupTrace() override;

    /** The processor's trace: silent, unless the developer switch is on (attachFromEnvironment). */
    static std::unique_ptr<StartupTrace> createForProcessor();

    //==============================================================================
    /** Writes one line: elapsed milliseconds, one decimal, padded to 8 characters, " ms  ",
        the text. Callable from any thread except the audio thread; does nothing without a stream. */
    void mark (const juce::String& text);

    /** The developer switch. When TELLANE_TRACE names a file, opens it for appending, attaches
        it and starts the watchdog; returns true if so. Unset, empty or unwritable: returns
        false and nothing is attached or started. */
    bool attachFromEnvironment();

    /** Opens the file for appending (created if missing, never truncated) and attaches it.
        Returns false, attaching nothing, when it cannot be opened. */
    bool attachFile (const char* path);

    /** Replaces the output stream; null makes the trace silent again. */
    void attachStream (std::unique_ptr<juce::OutputStream> newStream);

    /** Starts the watchdog thread if it is not running. */
    void startWatchdog();

    //==============================================================================
    /** The audio callback's first call of a block, before anything else: the block's start tick. */
    juce::int64 blockStart() const noexcept { return clock.getTicks(); }

    /** The audio callback's last call of a block: records how long the block took, how late it
        started after the previous one and which thread ran it, then stores the block's start in
        lastBlockStart (the caller's, 0 before the first block). A block of no samples or a rate
        of 0 leaves everything unchanged. Lock-free, allocation-free. */
    void stampBlock (juce::int64 blockStartTicks, juce::int64& lastBlockStart, int numSamples, double sampleRate) noexcept;

    /** What the audio thread recorded since the previous call; each value is taken (exchanged
        with 0), so consecutive calls see consecutive windows. */
    struct WindowStamps
    {
        float maxProcessUs = 0.0f; ///< longest block processing time
        float maxLateUs = 0.0f;    ///< largest lateness of a block start
        int slowBlocks = 0;        ///< blocks that took more than half their own duration
        int blocks = 0;            ///< blocks processed
    };

    WindowStamps takeWindowStamps() noexcept;

    /** Clock milliseconds at the end of the latest block; 0 before the first. */
    double getLastBlockMs() const noexcept { return lastBlockMs.load (std::memory_order_relaxed); }

    /** Nominal duration of the latest block in ms. */
    float getBlockMs() const noexcept { return blockMs.load (std::memory_order_relaxed); }

    /** The thread that ran the latest block; 0 before the first. */
    pthread_t getAudioThread() const noexcept { return audioThread.load (std::memory_order_relaxed); }

    /** The message thread as seen by the latest answered watchdog ping; 0 before the first. */
    pthread_t getMessageThread() const noexcept { return link->messageThread.load(); }

    /** Milliseconds since the trace was created, on its clock. */
    double getElapsedMs() const noexcept { return clock.getMilliseconds() - startMs; }

    /** The watchdog loop. */
    void run() override;

private:
    friend class Watchdog;

    // What a posted heartbeat call may touch. Shared with every call in the message queue, so
    // that a call running after the trace is gone (or while it is destroyed on another thread)
    // finds `alive` false in memory that still exists.
    struct MessageLink
    {
        std::atomic<bool> alive { true };
        std::atomic<pthread_t> messageThread {};
    };

    void writeBlock (const juce::StringArray& lines);
    juce::String linePrefix() const;

    const Clock& clock;
    juce::CriticalSection lock;
    std::unique_ptr<juce::OutputStream> stream;
    const double startMs;
    const std::shared_ptr<MessageLink> link;

    // Written by the audio thread only, relaxed: the watchdog needs no ordering between them.
    std::atomic<float> maxProcessUs { 0.0f }, maxLateUs { 0.0f };
    std::atomic<std::int32_t> slowBlocks { 0 }, blocks { 0 };
    std::atomic<pthread_t> audioThread {};
    std::atomic<double> lastBlockMs { 0.0 };
    std::atomic<float> blockMs { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StartupTrace)
};

} // namespace norldiag
