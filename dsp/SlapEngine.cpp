#include "SlapEngine.h"

#include "Simd.h"

#include <algorithm>
#include <cmath>

namespace norl::dsp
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

} // namespace

void SlapEngine::prepare (double fs)
{
    sampleRate = fs;
    memoryLength = static_cast<int> (std::ceil (fs * kMemorySeconds)) + 8;
    int n = 1;
    while (n < memoryLength)
        n *= 2;
    ring.assign (static_cast<std::size_t> (n) + 1, 0.0f);
    mask = n - 1;
    counter = 0;
    lowpass.prepare (fs);

    samplesPerMs = static_cast<float> (sampleRate) * 0.001f;
    maxDelay = static_cast<float> (memoryLength - 3);
}

void SlapEngine::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    counter = 0;
    lowpass.clear();
}

void SlapEngine::process (float u, float ltimeMs, float rtimeMs, float feedback, float& left, float& right) noexcept
{
    using namespace simd;

    // The four taps { right, left, long feedback, short feedback } side by side, each clamped to
    // [1, memoryLength - 3]; a NaN falls to the minimum instead of becoming an index.
    const F4 scaled = lanes (rtimeMs, ltimeMs, ltimeMs, ltimeMs) * lanes (kRightScale, 1.0f, 2.0f * kLoopScale, kLoopScale)
                      + lanes (0.0f, 0.0f, kLongPathExtraMs, 0.0f);
    const F4 d = lesser (greater (scaled * broadcast (samplesPerMs), broadcast (1.0f)), broadcast (maxDelay));
    const I4 whole = truncate (d);
    const F4 fraction = d - toFloat (whole);

    // All four taps are read before this sample is written, so each returns x[n - 1 - d]: a repeat
    // is heard d + 1 samples after its sample entered the memory.
    const std::int32_t c = counter;
    alignas (16) std::int32_t at[4];
    storeInt (at, (broadcastInt (c - 1) - whole) & broadcastInt (mask));
    const float* const data = ring.data();
    const F4 lo = pairs (data + at[0], data + at[1]);
    const F4 hi = pairs (data + at[2], data + at[3]);
    const F4 older = evenLanes (lo, hi), newer = oddLanes (lo, hi);
    alignas (16) float echo[4];
    store (echo, newer + fraction * (older - newer));

    const float g = std::clamp (feedback, 0.0f, kMaxFeedback);
    const float gShort = std::min (kShortGainScale * g, kShortGainMax);
    const float gLong = std::min (kLongGainScale * g, kLongGainMax);

    const float x = lowpass.process (u) + gShort * echo[3] + gLong * echo[2];
    const std::int32_t i = c & mask;
    ring[static_cast<std::size_t> (i) + 1] = x;
    if (i == mask)
        ring[0] = x;
    counter = (c + 1) & mask;

    left = kLeftGain * echo[1];
    right = kRightGain * echo[0];
}
} // namespace norl::dsp
