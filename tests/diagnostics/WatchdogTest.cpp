/*
 * Checks a watchdog by reading back the lines it leaves in a trace and the threads it asks to have
 * sampled. In the window and stall tests, ticks on a manual clock drive it from one thread that
 * acts as both audio and message thread, so switching a flag imitates a stall and times can be
 * compared exactly. Text goes from the trace through a CaptureStream into a shared Capture, which
 * the tests search by line. The final test uses real threads and real time instead, so it matches
 * wording and order, not exact times.
 */
#include "TraceTestSupport.h"

#include <StartupTrace.h>
#include <Watchdog.h>

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using tracetest::Capture;
using tracetest::CaptureStream;
using tracetest::ManualClock;

namespace juce
{
// The framework's own step of its message loop (its Linux plug-in wrappers call it the same way);
// modal loops are switched off in this build, so this is how a test lets posted calls run.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Must run on the message thread, since the posted calls execute inside it. It drains whatever is
// queued, including calls left over from an earlier test.
void answerPings()
{
    // Passing true makes the dispatch return false on an empty queue instead of waiting, which is
    // what ends the loop.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** The text of a line after its time. */
juce::String textOf (const juce::String& line) { return line.fromFirstOccurrenceOf (" ms  ", false, false); }

// The time is cut off before comparing, so start is matched against the message itself. Gives -1
// when nothing matches; callers assert on that before using the index.
int indexOfLineStarting (const juce::StringArray& lines, const juce::String& start, int from = 0)
{
    for (int i = from; i < lines.size(); ++i)
        if (textOf (lines[i]).startsWith (start))
            return i;

    return -1;
}

// The prefix "STALL" counts both a report ("STALL 1: ...") and its end ("STALL 1 over ..."), so
// one finished stall counts as two.
int countLinesStarting (const juce::StringArray& lines, const juce::String& start)
{
    int count = 0;

    for (const auto& line : lines)
        if (textOf (line).startsWith (start))
            ++count;

    return count;
}

/** A watchdog driven tick by tick on a clock the test moves, with audio blocks stamped by this
    thread and pings answered by this (the message) thread unless told otherwise. Snapshots are
    replaced by one line naming the thread asked for. */
struct DrivenWatchdog
{
    DrivenWatchdog() { trace.attachStream (std::make_unique<CaptureStream> (capture)); }

    // Plays 10 ms of plug-in life. The order fixes the expected numbers: block and poll happen
    // before the rest of the time passes, and pings are answered only after the poll, so a poll
    // can notice an answer from the previous tick at the earliest.
    void tick (double processMs = 0.0)
    {
        if (audioRunning)
        {
            const auto start = trace.blockStart();
            clock.advanceMs (processMs);
            trace.stampBlock (start, lastBlockStart, samplesPerBlock, 48000.0);
        }

        watchdog.poll();

        if (messageThreadAnswers)
            answerPings();

        // Adds only what the block left over, so blocks start 10 ms apart even when one is slow: 6
        // ms of work leaves 4 ms. A processMs above 10 would turn the clock back.
        clock.advanceMs (10.0 - processMs);
        watchdog.closeWindowIfDue();
    }

    void ticks (int count)
    {
        for (int i = 0; i < count; ++i)
            tick();
    }

    juce::StringArray lines() { return capture->lines(); }

    // Declaration order matters: trace is built on clock, and watchdog on trace and on lambdas
    // that reach exitRequested and sampled. Keeping watchdog last means it is built after them and
    // destroyed before them.
    ManualClock clock;
    std::shared_ptr<Capture> capture = std::make_shared<Capture>();
    norldiag::StartupTrace trace { clock };
    juce::int64 lastBlockStart = 0;
    // At 48 kHz, 480 samples last 10 ms, exactly one tick. Setting 240 makes 5 ms blocks that
    // still arrive every 10 ms.
    int samplesPerBlock = 480;
    bool audioRunning = true;
    bool messageThreadAnswers = true;
    bool exitRequested = false;
    std::vector<std::pair<pthread_t, juce::String>> sampled;

    norldiag::Watchdog watchdog { trace, [this] { return exitRequested; },
                                  [this] (pthread_t thread, const juce::String& label, const std::function<bool()>&) {
                                      // Records the request even if the returned line never
                                      // reaches the trace, so a test can tell "not sampled" from
                                      // "sampled but not written".
                                      sampled.emplace_back (thread, label);
                                      return juce::StringArray (label + ": sampled");
                                  } };
};

// Keeps the padding in front of the number, so trim before parsing. A line without the separator
// comes back whole.
juce::String timeOf (const juce::String& line) { return line.upToFirstOccurrenceOf (" ms  ", false, false); }
} // namespace

//==============================================================================
TEST (WatchdogWindows, FirstWindowOfASingleTickHasNoMessageAnswerYet)
{
    // The clock jumps 100 ms before the only tick, so the window is due at 110 ms having seen a
    // single poll. With audio off, no block is counted.
    DrivenWatchdog w;
    w.audioRunning = false;
    w.clock.advanceMs (100.0);
    w.tick();
    EXPECT_EQ (w.lines().joinIntoString ("\n"), "   110.0 ms  S audio_ms 0.000 late 0 gap_ms 0.00 msg_ms - blocks 0");
}

TEST (WatchdogWindows, EveryWindowForTwentySecondsThenOnlyAHeartbeatEveryTenSeconds)
{
    DrivenWatchdog w;
    // 2000 ticks are 20 s; at ten ticks to a 100 ms window that gives 200 lines of 10 blocks each.
    w.ticks (2000);
    auto all = w.lines();
    EXPECT_EQ (countLinesStarting (all, "S "), 200);
    EXPECT_EQ (all[all.size() - 1], " 20000.0 ms  S audio_ms 0.000 late 0 gap_ms 0.00 msg_ms 0.0 blocks 10");

    // Another 25 s ends at 45 s, so just three lines are added: the announcement and the
    // heartbeats at 30 s and 40 s. The announcement still reads 20000.0 because the next tick
    // polls before it moves the clock.
    w.ticks (2500);
    all = w.lines();
    ASSERT_EQ (all.size(), 203) << all.joinIntoString ("\n");
    EXPECT_EQ (all[200], " 20000.0 ms  from here on: a line only when something is slow, plus a heartbeat every 10 s");
    EXPECT_TRUE (all[201].startsWith (" 30000.0 ms  S audio_ms ")) << all[201];
    EXPECT_TRUE (all[202].startsWith (" 40000.0 ms  S audio_ms ")) << all[202];
}

TEST (WatchdogWindows, ASlowBlockMarksItsWindow)
{
    struct Case
    {
        int ticksBefore;
        const char* line;
    };

    // 6 ms of a 10 ms block, before and after the announcement at 20 s.
    const Case cases[] = {
        { 500, "S audio_ms 6.000 late 1 gap_ms 0.00 msg_ms 0.0 blocks 10" },
        { 2100, "SLOW audio_ms 6.000 late 1 gap_ms 0.00 msg_ms 0.0 blocks 10" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        DrivenWatchdog w;
        // Both tick counts are multiples of ten, so the slow block opens a fresh window and the
        // nine ticks after it complete that window, adding exactly one line.
        w.ticks (c.ticksBefore);
        const int before = w.lines().size();
        w.tick (6.0);
        w.ticks (9);

        const auto all = w.lines();
        ASSERT_EQ (all.size(), before + 1);
        EXPECT_EQ (textOf (all[before]), c.line);
    }
}

//==============================================================================
TEST (WatchdogStalls, PausedAudioIsReportedWithItsThreadUntilItIsBack)
{
    struct Case
    {
        int samples;
        const char* report;
        bool overAtOnce; // blocks under 20 ms: a silence below 40 ms ends where it is reported
    };

    const Case cases[] = {
        { 480, "STALL 1: audio stopped 40 ms ago, message thread answering. Snapshots:", false },
        { 240, "STALL 1: audio stopped 30 ms ago, message thread answering. Snapshots:", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.report);
        DrivenWatchdog w;
        w.samplesPerBlock = c.samples;
        // The 20th block is stamped at 190 ms. Silent polls follow at 200, 210, 220, 230 and 240
        // ms, so "30 ms ago" is reported at 220 and "40 ms ago" at 230; audio returns at 250.
        w.ticks (20);
        w.audioRunning = false;
        w.ticks (5);
        w.audioRunning = true;
        w.ticks (1);

        const auto all = w.lines();
        const int report = indexOfLineStarting (all, "STALL 1:");
        ASSERT_GE (report, 0) << all.joinIntoString ("\n");
        EXPECT_EQ (textOf (all[report]), c.report);
        EXPECT_EQ (textOf (all[report + 1]), "audio thread (last to run the plug-in): sampled");
        ASSERT_EQ (w.sampled.size(), 1u);
        // This thread stamped the blocks, so it is the one the watchdog must name as the audio
        // thread.
        EXPECT_TRUE (pthread_equal (w.sampled[0].first, pthread_self()));

        const int over = indexOfLineStarting (all, "STALL 1 over (audio is back)");
        ASSERT_GT (over, report + 1);
        EXPECT_EQ (timeOf (all[over]) == timeOf (all[report]), c.overAtOnce);
        EXPECT_EQ (countLinesStarting (all, "STALL"), 2);
    }
}

TEST (WatchdogStalls, AudioSilentForTwoSecondsIsAStoppedDeviceNotAStall)
{
    DrivenWatchdog w;
    w.ticks (20);
    w.audioRunning = false;
    // The last block was at 190 ms, so the final poll of these, at 2190 ms, sees exactly 2000 ms
    // of silence.
    w.ticks (200);

    const auto all = w.lines();
    const int reports = countLinesStarting (all, "STALL");
    ASSERT_GE (reports, 1);

    for (const auto& line : all)
    {
        if (textOf (line).startsWith ("STALL"))
        {
            // An "over" line has no "stopped " in it, so it parses as 0 and passes; only the
            // reports are really bounded here.
            EXPECT_LT (textOf (line).fromFirstOccurrenceOf ("stopped ", false, false).getIntValue(), 2000) << line;
        }
    }

    // Three more silent seconds must add neither a report nor an "over" line.
    w.ticks (300);
    EXPECT_EQ (countLinesStarting (w.lines(), "STALL"), reports);
}

TEST (WatchdogStalls, BlockedMessageThreadIsReportedWithItsSnapshotUnlessTheTraceCloses)
{
    for (const bool closing : { false, true })
    {
        SCOPED_TRACE (closing);
        DrivenWatchdog w;
        w.ticks (20);
        w.messageThreadAnswers = false;
        w.exitRequested = closing;
        w.ticks (20);
        w.messageThreadAnswers = true;
        w.exitRequested = false;
        // Two ticks are needed: the first answers the pings only after its poll, so the second is
        // the first whose poll can see the answer.
        w.ticks (2);

        const auto all = w.lines();
        const int report = indexOfLineStarting (all, "STALL 1:");
        ASSERT_GE (report, 0) << all.joinIntoString ("\n");
        EXPECT_EQ (textOf (all[report]), "STALL 1: audio flowing, message thread not answering for 30 ms. Snapshots:");

        ASSERT_EQ (w.sampled.size(), 1u);
        EXPECT_TRUE (pthread_equal (w.sampled[0].first, pthread_self()));
        EXPECT_EQ (w.sampled[0].second, "main (message) thread");
        // While closing, the sampler is still called once, but its line must not follow the
        // report.
        EXPECT_EQ (textOf (all[report + 1]) == "main (message) thread: sampled", ! closing);
        EXPECT_GT (indexOfLineStarting (all, "STALL 1 over (message thread answering again)"), report);
    }
}

TEST (WatchdogStalls, AtMostThirtyReports)
{
    DrivenWatchdog w;
    w.messageThreadAnswers = false;
    w.ticks (2000);

    const auto all = w.lines();
    // The message thread never answers, so no "over" line can occur and the count is of reports
    // alone.
    EXPECT_EQ (countLinesStarting (all, "STALL"), 30);
    EXPECT_GE (indexOfLineStarting (all, "STALL 30: audio flowing, message thread not answering for "), 0);
}

TEST (WatchdogPing, AnAnswerArrivingAfterTheTraceIsGoneDoesNothing)
{
    {
        ManualClock clock;
        auto trace = std::make_unique<norldiag::StartupTrace> (clock);
        norldiag::Watchdog dog (*trace, [] { return false; });
        dog.poll(); // posts a ping that is still queued when both are gone
        // The trace goes first while the watchdog still exists, so the queued ping is answered
        // with its trace already destroyed. The second drain, outside the scope, runs after the
        // watchdog has gone too.
        trace.reset();
        answerPings();
    }

    answerPings();
    SUCCEED();
}

//==============================================================================
TEST (WatchdogRealTime, MessageThreadBlockedFor200MsIsReportedAndRecovers)
{
    using namespace std::chrono;
    // Shared with the stream, so the text can still be read after the trace and its stream are
    // destroyed.
    auto capture = std::make_shared<Capture>();
    auto trace = std::make_unique<norldiag::StartupTrace>();
    trace->attachStream (std::make_unique<CaptureStream> (capture));

    // Blocks of 100 ms every 10 ms: audio flows, and no scheduling delay reads as an audio stall.
    std::atomic<bool> audioOn { true };
    std::thread audio ([&] {
        juce::int64 last = 0;

        while (audioOn)
        {
            trace->stampBlock (trace->blockStart(), last, 4800, 48000.0);
            std::this_thread::sleep_for (milliseconds (10));
        }
    });

    // The deadline keeps a condition that never comes true from hanging the test; the assertions
    // at the end then report the failure.
    const auto pumpUntil = [] (steady_clock::time_point end, const std::function<bool()>& done) {
        while (steady_clock::now() < end && ! done())
        {
            answerPings();
            std::this_thread::sleep_for (milliseconds (1));
        }
    };

    // Answer pings until the watchdog knows the message thread and no report of a chance delay
    // (this machine may be busy) is recent enough to hold back the next one.
    const auto quietLongEnough = [&] {
        const auto all = capture->lines();

        // Searches backwards, so the newest STALL line decides: it must be over 600 ms old. With
        // no such line the trace counts as quiet.
        for (int i = all.size(); --i >= 0;)
            if (textOf (all[i]).startsWith ("STALL"))
                return trace->getElapsedMs() - timeOf (all[i]).trim().getDoubleValue() > 600.0;

        return true;
    };

    trace->startWatchdog();
    const auto earliest = steady_clock::now() + milliseconds (300);
    pumpUntil (steady_clock::now() + seconds (60),
               [&] { return steady_clock::now() >= earliest && trace->getMessageThread() != pthread_t {} && quietLongEnough(); });
    std::this_thread::sleep_for (milliseconds (200)); // the message thread is stuck
    pumpUntil (steady_clock::now() + seconds (60), [&] { return capture->contains ("over (message thread answering again)"); });

    audioOn = false;
    // The audio thread uses trace on every pass, so it has to be joined before trace is reset.
    audio.join();
    trace.reset();

    const auto all = capture->lines();
    int report = -1;

    // Keeps the last match, because a busy machine may have caused earlier reports of the same
    // kind.
    for (int i = 0; i < all.size(); ++i)
        if (textOf (all[i]).contains (": audio flowing, message thread not answering for "))
            report = i;

    ASSERT_GE (report, 0) << all.joinIntoString ("\n");
    ASSERT_LT (report + 2, all.size());
    const auto header = textOf (all[report + 1]);
    EXPECT_TRUE (header.startsWith ("main (message) thread: ")) << header;
    EXPECT_FALSE (header.contains (": 0 snapshot(s)")) << header;
    EXPECT_TRUE (textOf (all[report + 2]).startsWith ("    seen ")) << all[report + 2];

    // Yields for instance "STALL 3", so the ending looked for belongs to this very report and not
    // to another stall.
    const auto number = textOf (all[report]).upToFirstOccurrenceOf (":", false, false);
    EXPECT_GT (indexOfLineStarting (all, number + " over (message thread answering again)", report), report)
        << all.joinIntoString ("\n");
}
