#pragma once

#include "AntiAliasLowpass.h"
#include "DelayLine.h"
#include "Simd.h"

#include <algorithm>

#include <cstdint>
#include <vector>

namespace norl::dsp
{
/** SLAP: a stereo slap-back echo whose left repeats feed back.

    The right side is a single repeat just short of "rtime". The left side repeats every "ltime",
    fed back through a short path (0.998 × "ltime") and a weaker long path at twice that interval,
    with a loop gain that stays below 0.98.
*/
class SlapEngine final
{
public:
    /** Length of the echo memory: the long feedback tap at the longest left time lies at 1996.06 ms. */
    static constexpr double kMemorySeconds = 2.1;

    /** Sizes the echo memory for the rate, sets the anti-alias low-pass and clears everything. */
    void prepare (double fs);

    /** Zeroes the memory and the filter states without allocating. */
    void clear() noexcept;

    /** One sample: u is the faded conditioned input; times in ms, feedback 0..0.99. */
    void process (float u, float ltimeMs, float rtimeMs, float feedback, float& left, float& right) noexcept;

    /** The echo memory's length in samples. */
    int getMemoryLength() const noexcept { return memoryLength; }

    double sampleRate = 48000.0;

private:
    // The memory as a ring of a power-of-two length M at least memoryLength, indexed by a
    // free-running counter: ring index i is stored at 1 + i and ring index M - 1 also at 0, so a
    // read finds both of its samples side by side in one load. Delays stay within memoryLength.
    std::vector<float> ring;
    std::int32_t mask = 0, counter = 0;
    int memoryLength = 1;
    AntiAliasLowpass lowpass;

    // Taken from the rate once, rather than per sample.
    float samplesPerMs = 48.0f;
    float maxDelay = 1.0f;
};

namespace slap
{
inline constexpr float kRightScale = 0.999f; // the right repeat comes just short of "rtime"
inline constexpr float kLoopScale = 0.998f;  // each trip round the feedback loop is slightly short of "ltime"
inline constexpr float kLongPathExtraMs = 0.06f;
inline constexpr float kMaxFeedback = 0.99f;
inline constexpr float kShortGainScale = 1.1f, kShortGainMax = 0.58f;
inline constexpr float kLongGainScale = 0.95f, kLongGainMax = 0.4f;
inline constexpr float kLeftGain = 1.2f, kRightGain = 1.47f;
} // namespace slap

// Defined here so that the caller's per-sample loop can inline it: the call and the outputs
// passed through memory cost as much as the taps themselves.
inline void SlapEngine::process (float u, float ltimeMs, float rtimeMs, float feedback, float& left, float& right) noexcept
{
    using namespace simd;

    // The four taps { right, left, long feedback, short feedback } side by side, each clamped to
    // [1, memoryLength - 3]; a NaN falls to the minimum instead of becoming an index.
    const F4 scaled = lanes (rtimeMs, ltimeMs, ltimeMs, ltimeMs) * lanes (slap::kRightScale, 1.0f, 2.0f * slap::kLoopScale, slap::kLoopScale)
                      + lanes (0.0f, 0.0f, slap::kLongPathExtraMs, 0.0f);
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

    const float g = std::clamp (feedback, 0.0f, slap::kMaxFeedback);
    const float gShort = std::min (slap::kShortGainScale * g, slap::kShortGainMax);
    const float gLong = std::min (slap::kLongGainScale * g, slap::kLongGainMax);

    const float x = lowpass.process (u) + gShort * echo[3] + gLong * echo[2];
    const std::int32_t i = c & mask;
    ring[static_cast<std::size_t> (i) + 1] = x;
    if (i == mask)
        ring[0] = x;
    counter = (c + 1) & mask;

    left = slap::kLeftGain * echo[1];
    right = slap::kRightGain * echo[0];
}
} // namespace norl::dsp
