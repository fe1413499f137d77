#include "SymphonyEngine.h"

#include "Simd.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>

namespace norl::dsp
{
namespace
{
constexpr float kMinSpeedHz = 0.01f;
constexpr float kFastScale = 0.94f;   // the fast modulator runs at 0.94 × "speed"
constexpr float kSlowDivisor = 10.8f; // and the slow one 10.8 times slower
constexpr float kCentreMs = 4.25f;
constexpr float kMinDelayMs = 0.2f, kMaxDelayMs = 8.38f;
constexpr double kFastAmplitudeMs = 1.55, kSlowAmplitudeMs = 2.63;
constexpr float kLeftGain = 2.1f, kRightGain = 2.48f;

/** Phase offsets in radians of the fast and slow modulators for each voice. */
struct VoiceOffsets
{
    double fast;
    double slow;
};

constexpr VoiceOffsets kVoiceOffsets[SymphonyEngine::numVoices] = {
    { 2.1118493, 1.7104234 }, // shared by both sides
    { 6.0213885, 5.6374159 }, // left
    { 4.4505916, 4.0666189 }, // right
};

/** A voice's excursion a·sin(P + φ) + b·sin(S + ψ) as a weighted sum of sin P, cos P, sin S and
    cos S, so that the three voices share one sine and cosine per modulator instead of taking six
    sines. */
struct VoiceWeights
{
    double sinFast, cosFast, sinSlow, cosSlow;
};

VoiceWeights weightsFor (const VoiceOffsets& offsets) noexcept
{
    return { kFastAmplitudeMs * std::cos (offsets.fast), kFastAmplitudeMs * std::sin (offsets.fast),
             kSlowAmplitudeMs * std::cos (offsets.slow), kSlowAmplitudeMs * std::sin (offsets.slow) };
}

const VoiceWeights kVoiceWeights[SymphonyEngine::numVoices] = { weightsFor (kVoiceOffsets[0]), weightsFor (kVoiceOffsets[1]),
                                                                weightsFor (kVoiceOffsets[2]) };

#if ! NORL_DSP_SSE2
// Sine and cosine of 2π·phase together, in double, for a phase in 2^-32 cycles. The phase in
// quarter waves and its reduction to the nearest quarter wave are exact, and the Taylor series on
// [-π/4, π/4] are good to about 1e-11, so the voice delays round to float as the plain formula's
// do.
void sinCosCycles (std::uint32_t phase, double& sine, double& cosine) noexcept
{
    const double quarters = static_cast<double> (phase) * 0x1p-30;
    const double nearest = std::floor (quarters + 0.5);
    const double r = (quarters - nearest) * 1.5707963267948966192313216916398;
    const double r2 = r * r;

    // Taylor coefficients of sin r / r and of cos r, in powers of r².
    constexpr double sinTerms[] = { 1.0, -1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0, -1.0 / 39916800.0 };
    constexpr double cosTerms[] = {
        1.0, -1.0 / 2.0, 1.0 / 24.0, -1.0 / 720.0, 1.0 / 40320.0, -1.0 / 3628800.0, 1.0 / 479001600.0
    };
    double s = 0.0, c = 0.0;
    for (auto i = std::size (sinTerms); i-- > 0;)
        s = s * r2 + sinTerms[i];
    for (auto i = std::size (cosTerms); i-- > 0;)
        c = c * r2 + cosTerms[i];
    s *= r;

    switch (static_cast<int> (nearest) & 3)
    {
        case 0:
            sine = s;
            cosine = c;
            break;
        case 1:
            sine = c;
            cosine = -s;
            break;
        case 2:
            sine = -s;
            cosine = -c;
            break;
        default:
            sine = -c;
            cosine = s;
            break;
    }
}

#endif

#if NORL_DSP_SSE2
/** sinCosCycles of `count` samples' modulator phases, the fast one in lane 0 and the slow one in
    lane 1, with the samples' steps interleaved so that their chains of dependent steps overlap:
    the same arithmetic in each lane, so the same results bit for bit. */
template <std::size_t count>
void sinCosCycles (const std::uint32_t* fastPhase, const std::uint32_t* slowPhase, double (*sine)[2],
                   double (*cosine)[2]) noexcept
{
    constexpr double sinTerms[] = { 1.0, -1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0, -1.0 / 39916800.0 };
    constexpr double cosTerms[] = {
        1.0, -1.0 / 2.0, 1.0 / 24.0, -1.0 / 720.0, 1.0 / 40320.0, -1.0 / 3628800.0, 1.0 / 479001600.0
    };
    __m128i whole[count];
    __m128d r[count], r2[count], s[count], c[count];
    for (std::size_t k = 0; k < count; ++k)
    {
        // The phases less 2^31 as signed integers, which convert to double, then 2^31 added back:
        // each step exact, so the quarters are those of the scalar form.
        const __m128i offset = _mm_set1_epi32 (std::numeric_limits<std::int32_t>::min());
        const __m128i biased = _mm_xor_si128 (
            _mm_set_epi32 (0, 0, static_cast<std::int32_t> (slowPhase[k]), static_cast<std::int32_t> (fastPhase[k])), offset);
        const __m128d quarters =
            _mm_mul_pd (_mm_add_pd (_mm_cvtepi32_pd (biased), _mm_set1_pd (2147483648.0)), _mm_set1_pd (0x1p-30));
        // quarters + 0.5 is positive, so truncation is the floor.
        whole[k] = _mm_cvttpd_epi32 (_mm_add_pd (quarters, _mm_set1_pd (0.5)));
        const __m128d nearest = _mm_cvtepi32_pd (whole[k]);
        r[k] = _mm_mul_pd (_mm_sub_pd (quarters, nearest), _mm_set1_pd (1.5707963267948966192313216916398));
        r2[k] = _mm_mul_pd (r[k], r[k]);
        s[k] = _mm_set1_pd (sinTerms[std::size (sinTerms) - 1]);
        c[k] = _mm_set1_pd (cosTerms[std::size (cosTerms) - 1]);
    }
    for (auto i = std::size (cosTerms) - 1; i-- > 0;)
        for (std::size_t k = 0; k < count; ++k)
        {
            if (i < std::size (sinTerms) - 1)
                s[k] = _mm_add_pd (_mm_mul_pd (s[k], r2[k]), _mm_set1_pd (sinTerms[i]));
            c[k] = _mm_add_pd (_mm_mul_pd (c[k], r2[k]), _mm_set1_pd (cosTerms[i]));
        }

    for (std::size_t k = 0; k < count; ++k)
    {
        const __m128d sk = _mm_mul_pd (s[k], r[k]);

        // Quadrant n: sine is s, c, -s, -c and cosine c, -s, -c, s for n = 0, 1, 2, 3.
        const __m128i n = _mm_shuffle_epi32 (whole[k], _MM_SHUFFLE (1, 1, 0, 0)); // each int in both halves of its lane
        const __m128i one = _mm_set1_epi32 (1), two = _mm_set1_epi32 (2);
        const __m128d odd = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (n, one), one));
        const __m128d upper = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (n, two), two));
        const __m128d signBit = _mm_set1_pd (-0.0);
        const __m128d sineRaw = _mm_or_pd (_mm_and_pd (odd, c[k]), _mm_andnot_pd (odd, sk));
        const __m128d cosineRaw = _mm_or_pd (_mm_and_pd (odd, sk), _mm_andnot_pd (odd, c[k]));
        const __m128d sineFlip = _mm_and_pd (upper, signBit);
        const __m128d cosineFlip = _mm_and_pd (_mm_xor_pd (upper, odd), signBit);
        _mm_storeu_pd (sine[k], _mm_xor_pd (sineRaw, sineFlip));
        _mm_storeu_pd (cosine[k], _mm_xor_pd (cosineRaw, cosineFlip));
    }
}
#endif

/** sinCosCycles of the two modulator phases at once, the fast one in lane 0 and the slow one in
    lane 1: the same arithmetic in each lane, so the same results bit for bit. */
void sinCosCycles (std::uint32_t fastPhase, std::uint32_t slowPhase, double (&sine)[2], double (&cosine)[2]) noexcept
{
#if NORL_DSP_SSE2
    double sines[1][2], cosines[1][2];
    sinCosCycles<1> (&fastPhase, &slowPhase, sines, cosines);
    sine[0] = sines[0][0];
    sine[1] = sines[0][1];
    cosine[0] = cosines[0][0];
    cosine[1] = cosines[0][1];
#else
    sinCosCycles (fastPhase, sine[0], cosine[0]);
    sinCosCycles (slowPhase, sine[1], cosine[1]);
#endif
}
} // namespace

void SymphonyEngine::prepare (double fs)
{
    sampleRate = fs;
    line.resize (static_cast<int> (std::ceil (fs * kMemorySeconds)) + 8);
    lowpass.prepare (fs);

    samplesPerMs = static_cast<float> (sampleRate) * 0.001f;
    lastSpeed = std::numeric_limits<float>::quiet_NaN();
    clear();
}

void SymphonyEngine::clear() noexcept
{
    silence();
    phase[0] = phase[1] = 0;
}

void SymphonyEngine::silence() noexcept
{
    line.clear();
    lowpass.clear();
}

void SymphonyEngine::skip (int n, float speedHz) noexcept
{
    updateSteps (speedHz);
    phase[0] = phaseCount::advance (phase[0], fastStep, n);
    phase[1] = phaseCount::advance (phase[1], slowStep, n);
}

void SymphonyEngine::updateSteps (float speedHz) noexcept
{
    if (speedHz != lastSpeed)
    {
        lastSpeed = speedHz;
        const float fast = std::max (speedHz, kMinSpeedHz) * kFastScale;
        const float slow = fast / kSlowDivisor;
        fastStep = phaseCount::countOf (static_cast<double> (fast) / sampleRate);
        slowStep = phaseCount::countOf (static_cast<double> (slow) / sampleRate);
    }
}

void SymphonyEngine::process (float u, float speedHz, float depthPercent, float& left, float& right) noexcept
{
    updateSteps (speedHz);
    phase[0] += fastStep;
    phase[1] += slowStep;

    double sine[2], cosine[2];
    sinCosCycles (phase[0], phase[1], sine, cosine);
    voices (lowpass.process (u), sine, cosine, depthPercent / 50.0f, left, right);
}

void SymphonyEngine::process (const float* u, float speedHz, float depthPercent, float* left, float* right, int n) noexcept
{
    // The phases move on in locals, so that each step need not wait for the last one's store, and
    // the sines and cosines of four samples at a time are worked out side by side. Each sample
    // then goes on to the voices as it comes out of the low-pass's run form.
    assert (n <= kMaxRun);
    updateSteps (speedHz);
    std::uint32_t fast[kMaxRun], slow[kMaxRun];
    std::uint32_t f = phase[0], s = phase[1];
    for (int i = 0; i < n; ++i)
    {
        fast[i] = f += fastStep;
        slow[i] = s += slowStep;
    }
    phase[0] = f;
    phase[1] = s;

    double sines[kMaxRun][2], cosines[kMaxRun][2];
    int i = 0;
#if NORL_DSP_SSE2
    for (; i + 4 <= n; i += 4)
        sinCosCycles<4> (fast + i, slow + i, sines + i, cosines + i);
#endif
    for (; i < n; ++i)
        sinCosCycles (fast[i], slow[i], sines[i], cosines[i]);

    const float m = depthPercent / 50.0f;
    lowpass.process (u, n, [&] (int k, float x) { voices (x, sines[k], cosines[k], m, left[k], right[k]); });
}

// Always inlined: called from inside the low-pass's run loop, a call would send the filter's state
// through memory on every sample.
#if defined(__GNUC__)
__attribute__ ((always_inline))
#endif
inline void
SymphonyEngine::voices (float x, const double (&sine)[2], const double (&cosine)[2], float m, float& left, float& right) noexcept
{
    line.write (x);

    // The weighted sums are taken in double, so the voice delays round to float once.
    const double sinFast = sine[0], cosFast = cosine[0], sinSlow = sine[1], cosSlow = cosine[1];
    float v[numVoices];
    for (int i = 0; i < numVoices; ++i)
    {
        const auto& w = kVoiceWeights[i];
        const double excursion = w.sinFast * sinFast + w.cosFast * cosFast + w.sinSlow * sinSlow + w.cosSlow * cosSlow;
        const auto ms = static_cast<float> (static_cast<double> (kCentreMs) + static_cast<double> (m) * excursion);

        // A NaN falls to the shortest delay instead of becoming an index.
        const float limited = ms > kMinDelayMs ? (ms < kMaxDelayMs ? ms : kMaxDelayMs) : kMinDelayMs;
        voiceDelay[i] = std::max (limited * samplesPerMs, 1.0f);

        // Read after this sample's write, so a delay of d returns x[n - d].
        v[i] = line.read (voiceDelay[i]);
    }

    left = kLeftGain * (v[0] + v[1]);
    right = kRightGain * (v[0] + v[2]);
}
} // namespace norl::dsp
