#include "SlapEngine.h"

#include <algorithm>
#include <cmath>

namespace norl::reference
{
namespace
{
constexpr float kRightScale = 0.999f; // the right repeat comes just short of "rtime"
constexpr float kLoopScale = 0.998f;  // each trip round the feedback loop is slightly short of "ltime"
constexpr float kLongPathExtraMs = 0.06f;
constexpr float kMaxFeedback = 0.99f;
constexpr float kShortGainScale = 1.1f, kShortGainMax = 0.58f;
constexpr float kLongGainScale = 0.95f, kLongGainMax = 0.4f;
constexpr float kLeftGain = 1.2f, kRightGain = 1.47f;

// Keeps a delay inside the memory; a NaN falls to the minimum instead of becoming an index.
float clampDelay (float d, float maxDelay) noexcept { return d > 1.0f ? (d < maxDelay ? d : maxDelay) : 1.0f; }
} // namespace

void SlapEngine::prepare (double fs)
{
    sampleRate = fs;
    line.resize (static_cast<int> (std::ceil (fs * kMemorySeconds)) + 8);
    lowpass.prepare (fs);

    samplesPerMs = static_cast<float> (sampleRate) * 0.001f;
    maxDelay = static_cast<float> (line.size() - 3);
}

void SlapEngine::clear() noexcept
{
    line.clear();
    lowpass.clear();
}

void SlapEngine::process (float u, float ltimeMs, float rtimeMs, float feedback, float& left, float& right) noexcept
{
    const float k = samplesPerMs;
    const float dR = clampDelay (kRightScale * rtimeMs * k, maxDelay);
    const float dL = clampDelay (ltimeMs * k, maxDelay);
    const float d1 = clampDelay ((2.0f * kLoopScale * ltimeMs + kLongPathExtraMs) * k, maxDelay);
    const float d2 = clampDelay (kLoopScale * ltimeMs * k, maxDelay);

    // All four taps are read before this sample is written, so each returns x[n - 1 - d]: a repeat
    // is heard d + 1 samples after its sample entered the memory.
    const float echoR = line.read (dR);
    const float echoL = line.read (dL);
    const float echo1 = line.read (d1);
    const float echo2 = line.read (d2);

    const float g = std::clamp (feedback, 0.0f, kMaxFeedback);
    const float gShort = std::min (kShortGainScale * g, kShortGainMax);
    const float gLong = std::min (kLongGainScale * g, kLongGainMax);

    line.write (lowpass.process (u) + gShort * echo2 + gLong * echo1);

    left = kLeftGain * echoL;
    right = kRightGain * echoR;
}
} // namespace norl::reference
