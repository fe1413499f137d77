#include "Watchdog.h"

#include "StackSnapshots.h"
#include "StartupTrace.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace norldiag
{
namespace
{
constexpr double kWindowMs = 100.0;
constexpr double kAnnounceAfterMs = 20000.0;
constexpr double kHeartbeatEveryMs = 10000.0;
constexpr double kMessageLateMs = 20.0; // a ping unanswered for longer is a stalled message thread
constexpr double kAudioGraceMs = 20.0;  // silence beyond one block plus this is an audio stall
constexpr double kAudioBackMs = 40.0;   // silence below this ends an audio stall
constexpr double kAudioGoneMs = 2000.0; // silence this long is a stopped device, not a stall
constexpr double kStallSpacingMs = 500.0;
constexpr int kMaxStallReports = 30;
constexpr double kSlowGapMs = 2.0;
constexpr int kSnapshots = 4;
constexpr int kSnapshotPauseMs = 15;

constexpr double kNoPingYet = -2.0;
constexpr double kPingOutstanding = -1.0;

juce::String roundedMs (double ms) { return juce::String (juce::roundToInt (ms)); }
} // namespace

juce::StringArray Watchdog::sampleThread (pthread_t thread, const juce::String& threadLabel,
                                          const std::function<bool()>& shouldStop)
{
    return norlstall::describe (thread, kSnapshots, kSnapshotPauseMs, threadLabel, shouldStop);
}

Watchdog::Watchdog (StartupTrace& traceToWatch, std::function<bool()> shouldExit, Sampler sampler)
    : trace (traceToWatch),
      exitRequested (std::move (shouldExit)),
      sample (std::move (sampler)),
      pong (std::make_shared<std::atomic<double>> (kNoPingYet))
{
}

void Watchdog::postPing()
{
    pong = std::make_shared<std::atomic<double>> (kPingOutstanding);

    // Refused when the application is quitting: the pong stays outstanding, which reads as a
    // message thread that does not answer.
    juce::MessageManager::callAsync ([link = trace.link, answer = pong, &clock = trace.clock] {
        if (link->alive.load())
        {
            link->messageThread.exchange (pthread_self());
            answer->exchange (clock.getMilliseconds());
        }
    });
}

void Watchdog::poll()
{
    const double now = trace.clock.getMilliseconds();
    const double elapsed = now - trace.startMs;

    if (elapsed >= kAnnounceAfterMs && ! announced)
    {
        trace.mark ("from here on: a line only when something is slow, plus a heartbeat every 10 s");
        announced = true;
        lastHeartbeat = elapsed;
    }

    // One ping outstanding at a time: while it is, measure how long it has waited; once
    // answered, count its answer time and send the next.
    if (const double answer = pong->load(); answer == kPingOutstanding)
    {
        const double wait = now - pingSentAt;
        msgStuck = msgStuck || wait > kMessageLateMs;
        maxMsgWait = std::max (maxMsgWait, wait);
    }
    else
    {
        if (answer >= 0.0)
            maxMsgWait = std::max (maxMsgWait, answer - pingSentAt);

        pingSentAt = now;
        postPing();
    }

    // Audio that was never running, or has been silent for 2 s (a closed device), is not
    // stalled; anything shorter than that after blocks were flowing is.
    const double lastBlockMs = trace.getLastBlockMs();
    const double silence = lastBlockMs > 0.0 ? now - lastBlockMs : 0.0;
    audioActive = lastBlockMs != prevLastBlockMs || (audioActive && prevSilence < kAudioGoneMs);
    prevLastBlockMs = lastBlockMs;
    prevSilence = silence;

    const bool audioStall = audioActive && silence > trace.getBlockMs() + kAudioGraceMs && silence < kAudioGoneMs;
    const double messageWait = pong->load() == kPingOutstanding ? now - pingSentAt : 0.0;
    const bool messageStall = messageWait > kMessageLateMs;
    bool reported = false;

    if ((messageStall || audioStall) && stallCount < kMaxStallReports && elapsed - lastStallAt > kStallSpacingMs)
    {
        ++stallCount;
        trace.mark ("STALL " + juce::String (stallCount) + ": "
                    + (audioStall ? "audio stopped " + roundedMs (silence) + " ms ago" : juce::String ("audio flowing"))
                    + ", message thread "
                    + (messageStall ? "not answering for " + roundedMs (messageWait) + " ms" : juce::String ("answering"))
                    + ". Snapshots:");

        juce::StringArray lines;

        if (const auto thread = trace.getMessageThread(); messageStall && thread != pthread_t {})
            lines.addArray (sample (thread, "main (message) thread", exitRequested));

        if (const auto thread = trace.getAudioThread(); audioStall && thread != pthread_t {})
            lines.addArray (sample (thread, "audio thread (last to run the plug-in)", exitRequested));

        // Snapshots cut short by the trace closing are not worth a partial block.
        if (! exitRequested())
            trace.writeBlock (lines);

        lastStallAt = elapsed;
        stallKind = audioStall ? StallKind::audio : StallKind::message;
        reported = true;
    }

    if (reported || inStall)
    {
        const bool audio = stallKind == StallKind::audio;
        const bool over = audio ? silence < kAudioBackMs : messageWait == 0.0;

        if (over)
            trace.mark ("STALL " + juce::String (stallCount) + " over ("
                        + (audio ? "audio is back" : "message thread answering again") + ")");

        inStall = ! over;
    }
}

void Watchdog::closeWindowIfDue()
{
    const double elapsed = trace.getElapsedMs();

    if (elapsed - windowStart < kWindowMs)
        return;

    windowStart = elapsed;
    const auto stamps = trace.takeWindowStamps();
    const double lateMs = static_cast<double> (stamps.maxLateUs) / 1000.0;
    const bool slow = stamps.slowBlocks > 0 || lateMs > kSlowGapMs || maxMsgWait > kMessageLateMs || msgStuck;
    const double sinceHeartbeat = elapsed - lastHeartbeat;

    if (! announced || slow || sinceHeartbeat >= kHeartbeatEveryMs)
    {
        if (announced && sinceHeartbeat >= kHeartbeatEveryMs)
            lastHeartbeat = elapsed;

        trace.mark (juce::String (announced && slow ? "SLOW " : "S ") + "audio_ms "
                    + juce::String (static_cast<double> (stamps.maxProcessUs) / 1000.0, 3) + " late "
                    + juce::String (stamps.slowBlocks) + " gap_ms " + juce::String (lateMs, 2) + " msg_ms "
                    + (maxMsgWait < 0.0 ? juce::String ("-") : juce::String (maxMsgWait, 1)) + " blocks "
                    + juce::String (stamps.blocks));
    }

    msgStuck = false;
    maxMsgWait = -1.0;
}

} // namespace norldiag
