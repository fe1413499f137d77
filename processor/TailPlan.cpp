#include "TailPlan.h"

#include <algorithm>
#include <cmath>

namespace norl
{
namespace
{
// Past the longest delay, the tail must stay quiet this much longer before it ends.
constexpr double kQuietMarginSeconds = 0.5;

// The output can reach +6 dBFS (a limited wet signal at the highest output level), and the tail
// ends at -90 dBFS.
constexpr double kDecayRangeDb = 96.0;

// HALL and PLATE: the early reflections (up to 65 ms), the onset, the diffusers and the longest
// network line (36 ms) together stay below 0.1 s after the predelay.
constexpr double kReverbReachSeconds = 0.1;
// The reverb falls 60 dB in at most 1.05 times its time setting (PLATE's lines ring 5 % longer
// than the knob says); the margin covers the modulated lines and the output filters.
constexpr double kReverbTimeScale = 1.05;
constexpr double kReverbDecayMargin = 1.25;

// SLAP's two feedback paths keep 1.1 and 0.95 times the feedback setting of each trip, together
// never more than 0.98; the longer path takes twice the left time.
constexpr double kSlapLoopGainPerFeedback = 2.05;
constexpr double kSlapMaxLoopGain = 0.98;

// SYMPHONY's voices read at most 8.38 ms back; DOUBLE's pitch shifter adds at most 0.1 s to its
// delay settings.
constexpr double kSymphonyReachSeconds = 0.01;
constexpr double kDoubleReachSeconds = 0.1;
} // namespace

double longestDelaySeconds (const TailSettings& s) noexcept
{
    switch (s.program)
    {
        case norl::Program::hall:
        case norl::Program::plate:
            return s.predelayMs * 0.001 + kReverbReachSeconds;
        case norl::Program::slap:
        {
            const double longer = std::max (s.ltimeMs, s.rtimeMs) * 0.001;
            return s.feedback > 0.0 ? std::max (longer, 2.0 * s.ltimeMs * 0.001) : longer;
        }
        case norl::Program::symphony:
            return kSymphonyReachSeconds;
        case norl::Program::doubler:
            return std::max (s.ldelayMs, s.rdelayMs) * 0.001 + kDoubleReachSeconds;
    }
    return 0.0;
}

double decaySeconds (const TailSettings& s) noexcept
{
    switch (s.program)
    {
        case norl::Program::hall:
        case norl::Program::plate:
            return kDecayRangeDb / 60.0 * kReverbTimeScale * s.time * kReverbDecayMargin;
        case norl::Program::slap:
        {
            if (! (s.feedback > 0.0))
                return 0.0;

            // Taking every trip as long as the longer path overstates the decay time, never
            // understates it.
            const double loopGain = std::min (kSlapLoopGainPerFeedback * s.feedback, kSlapMaxLoopGain);
            const double lossPerTripDb = -20.0 * std::log10 (loopGain);
            return kDecayRangeDb / lossPerTripDb * 2.0 * s.ltimeMs * 0.001;
        }
        case norl::Program::symphony:
        case norl::Program::doubler:
            return 0.0;
    }
    return 0.0;
}

TailPlan planAutomaticTail (const TailSettings& settings) noexcept
{
    const double longest = longestDelaySeconds (settings);
    TailPlan plan;
    plan.quietSeconds = longest + kQuietMarginSeconds;
    plan.capSeconds = std::min (longest + decaySeconds (settings) + plan.quietSeconds, kMaxTailSeconds);
    return plan;
}
} // namespace norl
