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

    /** n samples with steady controls, exactly as n calls of the one-sample form. */
    void process (const float* u, float ltimeMs, float rtimeMs, float feedback, float* left, float* right, int n) noexcept;

    /** The echo memory's length in samples. */
    int getMemoryLength() const noexcept { return memoryLength; }

    /** The rate of the last prepare. */
    double getSampleRate() const noexcept { return sampleRate; }

private:
    // Set only by prepare, which sizes every buffer for it.
    double sampleRate = 48000.0;
    /** The four taps' delays and the feedback gains, as the controls set them. */
    struct Taps
    {
        simd::I4 whole;
        simd::F4 fraction;
        float gShort, gLong;
    };

    Taps taps (float ltimeMs, float rtimeMs, float feedback) const noexcept;

    /** One sample of the echo loop: x is the low-passed input. */
    void echo (float x, const Taps& t, float& left, float& right) noexcept;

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

// Defined here so that the caller's loops can inline them: the call and the outputs passed
// through memory cost as much as the taps themselves.
inline SlapEngine::Taps SlapEngine::taps (float ltimeMs, float rtimeMs, float feedback) const noexcept
{
    using namespace simd;

    // The four taps { right, left, long feedback, short feedback } side by side, each clamped to
    // [1, memoryLength - 3]; a NaN falls to the minimum instead of becoming an index.
    const F4 scaled =
        lanes (rtimeMs, ltimeMs, ltimeMs, ltimeMs) * lanes (slap::kRightScale, 1.0f, 2.0f * slap::kLoopScale, slap::kLoopScale)
        + lanes (0.0f, 0.0f, slap::kLongPathExtraMs, 0.0f);
    const F4 d = lesser (greater (scaled * broadcast (samplesPerMs), broadcast (1.0f)), broadcast (maxDelay));
    const I4 whole = truncate (d);

    const float g = std::clamp (feedback, 0.0f, slap::kMaxFeedback);
    return { whole, d - toFloat (whole), std::min (slap::kShortGainScale * g, slap::kShortGainMax),
             std::min (slap::kLongGainScale * g, slap::kLongGainMax) };
}

inline void SlapEngine::echo (float x, const Taps& t, float& left, float& right) noexcept
{
    using namespace simd;

    // All four taps are read before this sample is written, so each returns x[n - 1 - d]: a repeat
    // is heard d + 1 samples after its sample entered the memory.
    const std::int32_t c = counter;
    alignas (16) std::int32_t at[4];
    storeInt (at, (broadcastInt (c - 1) - t.whole) & broadcastInt (mask));
    const float* const data = ring.data();
    const F4 lo = pairs (data + at[0], data + at[1]);
    const F4 hi = pairs (data + at[2], data + at[3]);
    const F4 older = evenLanes (lo, hi), newer = oddLanes (lo, hi);
    alignas (16) float echoes[4];
    store (echoes, newer + t.fraction * (older - newer));

    x = x + t.gShort * echoes[3] + t.gLong * echoes[2];
    const std::int32_t i = c & mask;
    ring[static_cast<std::size_t> (i) + 1] = x;
    if (i == mask)
        ring[0] = x;
    counter = (c + 1) & mask;

    left = slap::kLeftGain * echoes[1];
    right = slap::kRightGain * echoes[0];
}

inline void SlapEngine::process (float u, float ltimeMs, float rtimeMs, float feedback, float& left, float& right) noexcept
{
    echo (lowpass.process (u), taps (ltimeMs, rtimeMs, feedback), left, right);
}

inline void SlapEngine::process (const float* u, float ltimeMs, float rtimeMs, float feedback, float* left, float* right,
                                 int n) noexcept
{
    // The low-pass is outside the feedback loop, so each sample goes on to the echoes as it comes
    // out of the filter's run form, and the taps hold still while the controls do.
    const Taps t = taps (ltimeMs, rtimeMs, feedback);
    lowpass.process (u, n, [&] (int i, float x) { echo (x, t, left[i], right[i]); });
}
} // namespace norl::dsp
