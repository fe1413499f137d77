/*
 * Tests the startup trace through the text it writes, the environment variable that turns it on
 * and the stamps it keeps for audio blocks. Where exact times matter, the trace runs on a clock
 * the test advances by hand and writes into memory. The tests that need the watchdog thread run in
 * real time and poll for its status line, with a limit on the wait. The heartbeat tests carry the
 * previous block's start from call to call in a variable of their own, and each reading of the
 * stamps closes one window and opens the next.
 */
#include "TraceTestSupport.h"

#include <StartupTrace.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using tracetest::Capture;
using tracetest::CaptureStream;
using tracetest::ManualClock;

namespace
{
/** A trace on a clock the test moves, writing into memory. */
struct CapturedTrace
{
    CapturedTrace()
    {
        trace = std::make_unique<norldiag::StartupTrace> (clock);
        trace->attachStream (std::make_unique<CaptureStream> (capture));
    }

    // Members are destroyed in reverse order, so the trace goes first, while its clock and capture
    // still exist.
    ManualClock clock;
    // Shared with the stream, so the text can still be read after the trace has let go of its
    // stream or been destroyed.
    std::shared_ptr<Capture> capture = std::make_shared<Capture>();
    std::unique_ptr<norldiag::StartupTrace> trace;
};

/** Sets an environment variable for one scope and puts the previous value back. */
class ScopedEnvironment
{
public:
    // A null value removes the variable, while an empty string leaves it set but empty; the switch
    // test needs both cases. The name is kept as a bare pointer and must outlive this object.
    ScopedEnvironment (const char* variableName, const char* value) : name (variableName)
    {
        // Copied into a string, because the pointer getenv returns may no longer hold the old
        // value once the variable is changed.
        if (const char* old = std::getenv (name))
            previous = old;

        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        // Tests whether there was a value, not whether it had any text: a variable that was set
        // but empty is put back as empty, not removed.
        if (previous)
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};
} // namespace

//==============================================================================
TEST (TraceLines, ElapsedTimeHasOneDecimalPaddedToEightCharacters)
{
    struct Case
    {
        double afterMs;
        const char* line;
    };

    // 0.04 rounds down to 0.0 and 999.96 rounds up to 1000.0, which still fits in eight characters
    // with two spaces before it. 1234567.9 already takes nine.
    const Case cases[] = {
        { 12.0, "    12.0 ms  processor: constructed" },         { 0.04, "     0.0 ms  processor: constructed" },
        { 999.96, "  1000.0 ms  processor: constructed" },       { 1234567.89, "1234567.9 ms  processor: constructed" },
        { 12345678.9, "12345678.9 ms  processor: constructed" }, // wider than 8: nothing cut
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        CapturedTrace t;
        t.clock.advanceMs (c.afterMs);
        t.trace->mark ("processor: constructed");
        // Compares the whole capture, so an extra line or a missing line end fails too.
        EXPECT_EQ (t.capture->raw(), std::string (c.line) + "\n");
    }
}

TEST (TraceLines, NothingIsWrittenWithoutAStream)
{
    CapturedTrace t;
    t.trace->attachStream (nullptr);
    t.trace->mark ("closing: processor destructor starts");
    EXPECT_FALSE (t.trace->isThreadRunning());

    t.trace->attachStream (std::make_unique<CaptureStream> (t.capture));
    t.clock.advanceMs (5.0);
    t.trace->mark ("editor: creating");
    t.trace->attachStream (nullptr);
    t.trace->mark ("editor: closed");
    // Destroyed here, with no stream attached, so that the check below also covers what the
    // destructor would write.
    t.trace.reset();

    // Lines are not held back for a stream attached later, and the trace end goes nowhere.
    EXPECT_EQ (t.capture->raw(), "     5.0 ms  editor: creating\n");
}

TEST (TraceLines, TraceEndIsTheLastLineAndTheStreamIsClosed)
{
    auto capture = std::make_shared<Capture>();
    // Built without the manual clock, since the watchdog has to run in real time here.
    auto trace = std::make_unique<norldiag::StartupTrace>();
    trace->attachStream (std::make_unique<CaptureStream> (capture));
    trace->startWatchdog();
    // Stops the test at once if there is no thread; the loop below would otherwise poll for its
    // full 6000 x 10 ms, about a minute.
    ASSERT_TRUE (trace->isThreadRunning());

    // The trace is closed while its thread is at work: after its first status line.
    for (int i = 0; i < 6000 && ! capture->contains (" ms  S audio_ms "); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (capture->contains (" ms  S audio_ms ")) << capture->raw();

    trace->mark ("closing: processor destructor starts");
    trace.reset();

    EXPECT_TRUE (capture->closed);
    const auto lines = capture->lines();
    ASSERT_FALSE (lines.isEmpty());
    const auto last = lines[lines.size() - 1];
    // Drops the elapsed time, which varies from run to run. The two spaces after "ms" matter: the
    // later " ms to stop" has only one.
    const auto end = last.fromFirstOccurrenceOf (" ms  ", false, false);
    EXPECT_TRUE (end.startsWith ("trace end (plug-in closed; trace thread took ")) << last;
    EXPECT_TRUE (end.endsWith (" ms to stop)")) << last;

    const auto took = end.fromFirstOccurrenceOf ("took ", false, false).upToFirstOccurrenceOf (" ms", false, false);
    // Exactly one character may follow the point: "0.3" matches, "0.25" does not.
    EXPECT_TRUE (took.matchesWildcard ("*.?", false)) << took;
    EXPECT_LT (took.getDoubleValue(), 2000.0);
}

//==============================================================================
TEST (TraceSwitch, OffUnlessTheVariableNamesAWritableFile)
{
    const auto directory = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
    // Kept in a named string because the case table holds only raw pointers into it and into the
    // directory's path.
    const auto missingFolder = directory + "/tellane-no-such-folder/trace.log";

    struct Case
    {
        const char* what;
        const char* value;
    };

    const Case cases[] = {
        { "unset", nullptr },
        { "empty", "" },
        { "in a missing folder", missingFolder.toRawUTF8() },
        { "a folder", directory.toRawUTF8() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ScopedEnvironment variable (norldiag::StartupTrace::environmentVariable, c.value);
        // Even with tracing off this returns an object, so callers can mark lines without checking
        // for null.
        auto trace = norldiag::StartupTrace::createForProcessor();
        EXPECT_FALSE (trace->isThreadRunning());
        trace->mark ("processor: constructed"); // goes nowhere, harmlessly

        norldiag::StartupTrace other;
        EXPECT_FALSE (other.attachFromEnvironment());
        EXPECT_FALSE (other.isThreadRunning());
    }

    // The failed attempts must not have created the missing path either.
    EXPECT_FALSE (juce::File (missingFolder).exists());
}

TEST (TraceSwitch, AppendsToTheNamedFileAndStartsTheWatchdog)
{
    const juce::TemporaryFile temporary (".log");
    const auto& file = temporary.getFile();
    ASSERT_TRUE (file.replaceWithText ("previous run\n"));

    {
        // The inner scope ends the trace before the file is read, so its last line is already
        // there. The trace, declared second, is destroyed before the variable is restored.
        const ScopedEnvironment variable (norldiag::StartupTrace::environmentVariable, file.getFullPathName().toRawUTF8());
        auto trace = norldiag::StartupTrace::createForProcessor();
        EXPECT_TRUE (trace->isThreadRunning());
        trace->mark ("processor: constructed");

        // The watchdog's first status line comes after 100 ms.
        for (int i = 0; i < 6000 && ! file.loadFileAsString().contains (" ms  S audio_ms "); ++i)
            juce::Thread::sleep (10);
    }

    const auto lines = juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
    // The earlier run's line, the mark, at least one status line and the trace end.
    ASSERT_GE (lines.size(), 4);
    EXPECT_EQ (lines[0], "previous run");
    EXPECT_TRUE (lines[1].endsWith (" ms  processor: constructed")) << lines[1];
    EXPECT_TRUE (lines.joinIntoString ("\n").contains (" ms  S audio_ms "));
    EXPECT_TRUE (lines[lines.size() - 1].contains (" ms  trace end (plug-in closed; ")) << lines[lines.size() - 1];
}

//==============================================================================
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480; // 10 ms at 48 kHz

/** Runs one block on the trace's clock: starts it, lets processMs pass, stamps it. */
void runBlock (CapturedTrace& t, juce::int64& lastBlockStart, double processMs, int numSamples = kBlock, double rate = kRate)
{
    // Read before the clock moves, so that the stamp sees processMs as the time the block took.
    const auto start = t.trace->blockStart();
    t.clock.advanceMs (processMs);
    t.trace->stampBlock (start, lastBlockStart, numSamples, rate);
}
} // namespace

TEST (TraceHeartbeat, BlocksTakingMoreThanHalfTheirDurationAreSlow)
{
    struct Case
    {
        double processMs;
        int slow;
    };

    // Half of a 10 ms block is 5 ms, and exactly 5 ms does not yet count as slow.
    const Case cases[] = { { 4.0, 0 }, { 5.0, 0 }, { 6.0, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.processMs);
        CapturedTrace t;
        juce::int64 lastBlockStart = 0;
        runBlock (t, lastBlockStart, c.processMs);

        const auto stamps = t.trace->takeWindowStamps();
        EXPECT_FLOAT_EQ (stamps.maxProcessUs, static_cast<float> (c.processMs * 1000.0));
        EXPECT_EQ (stamps.slowBlocks, c.slow);
        EXPECT_EQ (stamps.blocks, 1);
        EXPECT_EQ (stamps.maxLateUs, 0.0f); // the first block has no previous start
        EXPECT_FLOAT_EQ (t.trace->getBlockMs(), 10.0f);
        // The time kept is that of the block's end, not its start.
        EXPECT_DOUBLE_EQ (t.trace->getLastBlockMs(), t.clock.getMilliseconds());
        EXPECT_TRUE (pthread_equal (t.trace->getAudioThread(), pthread_self()));
    }
}

TEST (TraceHeartbeat, LatenessIsTheStartGapBeyondOneBlockAndEachWindowStartsAfresh)
{
    CapturedTrace t;
    juce::int64 lastBlockStart = 0;
    runBlock (t, lastBlockStart, 1.0);
    t.clock.advanceMs (12.0); // starts 13 ms after the previous start: 3 ms late
    runBlock (t, lastBlockStart, 2.0);

    auto stamps = t.trace->takeWindowStamps();
    // The starts lie 1 + 12 = 13 ms apart; less one block of 10 ms, that leaves 3 ms, or 3000
    // microseconds.
    EXPECT_FLOAT_EQ (stamps.maxLateUs, 3000.0f);
    EXPECT_FLOAT_EQ (stamps.maxProcessUs, 2000.0f);
    EXPECT_EQ (stamps.blocks, 2);

    t.clock.advanceMs (7.0); // 9 ms after the previous start: early, which raises nothing
    runBlock (t, lastBlockStart, 1.0);
    stamps = t.trace->takeWindowStamps();
    EXPECT_EQ (stamps.maxLateUs, 0.0f);
    // Not the 2000 of the window before: the maximum starts again too.
    EXPECT_FLOAT_EQ (stamps.maxProcessUs, 1000.0f);
    EXPECT_EQ (stamps.blocks, 1);
}

TEST (TraceHeartbeat, BlocksWithoutSamplesOrRateLeaveTheStampsAlone)
{
    CapturedTrace t;
    juce::int64 lastBlockStart = 0;
    runBlock (t, lastBlockStart, 1.0);
    // Discards the valid block's window, so the counts below can come only from the two blocks
    // that follow.
    t.trace->takeWindowStamps();
    const auto start = lastBlockStart;
    const auto lastMs = t.trace->getLastBlockMs();

    // At 9 ms, either block would raise the maximum and move the last block time if it were
    // stamped.
    runBlock (t, lastBlockStart, 9.0, 0);
    runBlock (t, lastBlockStart, 9.0, kBlock, 0.0);

    const auto stamps = t.trace->takeWindowStamps();
    EXPECT_EQ (stamps.blocks, 0);
    EXPECT_EQ (stamps.slowBlocks, 0);
    EXPECT_EQ (stamps.maxProcessUs, 0.0f);
    EXPECT_EQ (lastBlockStart, start);
    EXPECT_EQ (t.trace->getLastBlockMs(), lastMs);
    EXPECT_FLOAT_EQ (t.trace->getBlockMs(), 10.0f);
}
