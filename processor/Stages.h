#pragma once

// The audio path's stages before and after the engines: the input conditioned to mono, the wet
// signal limited and mixed with the dry, one sample at a time and over runs of samples.

#include <Simd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norl
{
// The input's soft clip starts at kInputKnee and approaches kInputKnee + kInputRange; it is then
// quantised to kInputSteps steps either side of zero. The output limiter starts at kOutputKnee
// and approaches kOutputKnee + kOutputRange.
inline constexpr float kInputKnee = 0.944f, kInputRange = 0.056f, kInputSteps = 32767.0f;
inline constexpr float kOutputKnee = 0.891f, kOutputRange = 0.109f;

/** Input soft clip above 0.944 and 16-bit quantisation, rounding halves away from zero.
    A non-finite sample becomes 0: it would pass the clip (every comparison with NaN is false)
    and then circulate in the feedback networks for good. */
inline float conditionInput (float x) noexcept
{
    constexpr float knee = kInputKnee, range = kInputRange, steps = kInputSteps;

    if (! std::isfinite (x))
        return 0.0f;

    const float magnitude = std::abs (x);
    if (magnitude > knee)
        x = std::copysign (knee + range * std::tanh ((magnitude - knee) / range), x);

    return std::round (x * steps) / steps;
}

/** Output limiter: unchanged up to 0.891, then a soft approach to 1.0 that never reaches it. */
inline float limitOutput (float w) noexcept
{
    constexpr float knee = kOutputKnee, range = kOutputRange;

    const float magnitude = std::abs (w);
    if (magnitude <= knee)
        return w;

    const float k = (magnitude - knee) / range;
    return std::copysign (knee + range * k / (1.0f + k), w);
}

// The audio path's per-sample steps before and after the engines, run over a run of samples at
// once. Each gives, sample for sample and bit for bit, what conditionInput, limitOutput and the
// mix give one sample at a time; four lanes at a time where SSE2 is there.

#if defined(__SSE2__)
/** The largest of the four lanes (std::max's choice where they compare equal). */
inline float largestLane (__m128 x) noexcept
{
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, x);
    return std::max ({ lanes[0], lanes[1], lanes[2], lanes[3] });
}
#endif

// Each stage is a function of its own, not inlined into the caller: there the compiler ran short
// of registers and kept the running peak in memory, so every group of four waited on the last
// one's store.
#if defined(__GNUC__)
#define NORL_STAGE __attribute__ ((noinline))
#else
#define NORL_STAGE
#endif

#if NORL_DSP_WIDE
#define NORL_WIDE_STAGE __attribute__ ((target ("avx2")))

/** The largest of the eight lanes, as largestLane gives it for the four of each half. */
NORL_WIDE_STAGE inline float largestLane (__m256 x) noexcept
{
    return largestLane (_mm_max_ps (_mm256_castps256_ps128 (x), _mm256_extractf128_ps (x, 1)));
}

/** conditionInputs over whole groups of eight, the same arithmetic in eight lanes: returns how
    many samples it took, with `peak` raised by theirs. */
NORL_WIDE_STAGE inline int conditionEights (const float* left, const float* right, float* q, int n, float& peak) noexcept
{
    const __m256 half = _mm256_set1_ps (0.5f), steps = _mm256_set1_ps (kInputSteps), one = _mm256_set1_ps (1.0f);
    const __m256 knee = _mm256_set1_ps (kInputKnee);
    const __m256 magnitudeBits = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const __m256 signBit = _mm256_castsi256_ps (_mm256_set1_epi32 (static_cast<int> (0x80000000u)));
    __m256 vPeak = _mm256_set1_ps (peak);

    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 l = _mm256_loadu_ps (left + i);
        const __m256 x = right != nullptr ? _mm256_mul_ps (_mm256_add_ps (l, _mm256_loadu_ps (right + i)), half) : l;
        const __m256 magnitude = _mm256_and_ps (x, magnitudeBits);

        if (_mm256_movemask_ps (_mm256_cmp_ps (magnitude, knee, _CMP_LE_OQ)) != 0xff)
        {
            alignas (32) float lanes[8];
            _mm256_store_ps (lanes, x);
            for (int k = 0; k < 8; ++k)
                q[i + k] = conditionInput (lanes[k]);
            vPeak = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (q + i), magnitudeBits), vPeak);
            continue;
        }

        const __m256 y = _mm256_mul_ps (x, steps);
        const __m256 a = _mm256_and_ps (y, magnitudeBits);
        const __m256 whole = _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (a));
        const __m256 rounded =
            _mm256_add_ps (whole, _mm256_and_ps (_mm256_cmp_ps (_mm256_sub_ps (a, whole), half, _CMP_GE_OQ), one));
        const __m256 c = _mm256_div_ps (_mm256_or_ps (rounded, _mm256_and_ps (y, signBit)), steps);
        _mm256_storeu_ps (q + i, c);
        vPeak = _mm256_max_ps (_mm256_and_ps (c, magnitudeBits), vPeak);
    }

    peak = largestLane (vPeak);
    return i;
}

/** mixOutputs over whole groups of eight, likewise. */
NORL_WIDE_STAGE inline int mixEights (const float* in, const float* wet, float* out, int n, float s, float mix, float gain,
                                      float& peak) noexcept
{
    const __m256 vS = _mm256_set1_ps (s), vDry = _mm256_set1_ps (1.0f - mix), vMix = _mm256_set1_ps (mix);
    const __m256 vGain = _mm256_set1_ps (gain);
    const __m256 knee = _mm256_set1_ps (kOutputKnee), range = _mm256_set1_ps (kOutputRange), one = _mm256_set1_ps (1.0f);
    const __m256 magnitudeBits = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const __m256 signBit = _mm256_castsi256_ps (_mm256_set1_epi32 (static_cast<int> (0x80000000u)));
    __m256 vPeak = _mm256_set1_ps (peak);

    // Where a quarter or more of the groups have a sample over the knee (a loud wet signal), a
    // branch on each group would often be mispredicted: the limiter is then worked out for every
    // group. A first pass counts them.
    int groupsOver = 0;
    for (int j = 0; j + 8 <= n; j += 8)
    {
        const __m256 magnitude = _mm256_and_ps (_mm256_mul_ps (_mm256_loadu_ps (wet + j), vS), magnitudeBits);
        groupsOver += _mm256_movemask_ps (_mm256_cmp_ps (magnitude, knee, _CMP_NLE_UQ)) != 0 ? 1 : 0;
    }
    const bool everyGroup = 4 * groupsOver > n / 8;

    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        __m256 w = _mm256_mul_ps (_mm256_loadu_ps (wet + i), vS);
        const __m256 magnitude = _mm256_and_ps (w, magnitudeBits);
        const __m256 over = _mm256_cmp_ps (magnitude, knee, _CMP_NLE_UQ); // NaN counts as over
        if (everyGroup || _mm256_movemask_ps (over) != 0)
        {
            const __m256 k = _mm256_div_ps (_mm256_sub_ps (magnitude, knee), range);
            const __m256 limited = _mm256_add_ps (knee, _mm256_div_ps (_mm256_mul_ps (range, k), _mm256_add_ps (one, k)));
            w = _mm256_blendv_ps (w, _mm256_or_ps (limited, _mm256_and_ps (w, signBit)), over);
        }

        const __m256 o =
            _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (in + i), vDry), _mm256_mul_ps (w, vMix)), vGain);
        _mm256_storeu_ps (out + i, o);
        vPeak = _mm256_max_ps (_mm256_and_ps (o, magnitudeBits), vPeak);
    }

    peak = largestLane (vPeak);
    return i;
}
#undef NORL_WIDE_STAGE
#endif

/** q[i] = conditionInput of the mono input: left[i], or (left[i] + right[i]) × 0.5 when right is
    given. Returns the largest |q[i]|, at least `peak`. With `wide`, eight samples at a time in
    AVX2 vectors: only where simd::hasWide() says so. */
NORL_STAGE inline float conditionInputs (const float* left, const float* right, float* q, int n, float peak,
                                         [[maybe_unused]] bool wide = false) noexcept
{
    int i = 0;
#if NORL_DSP_WIDE
    if (wide)
        i = conditionEights (left, right, q, n, peak);
#endif

#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps (0.5f), steps = _mm_set1_ps (kInputSteps), one = _mm_set1_ps (1.0f);
    const __m128 knee = _mm_set1_ps (kInputKnee);
    const __m128 magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 signBit = _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (0x80000000u)));
    __m128 vPeak = _mm_set1_ps (peak);

    for (; i + 4 <= n; i += 4)
    {
        const __m128 l = _mm_loadu_ps (left + i);
        const __m128 x = right != nullptr ? _mm_mul_ps (_mm_add_ps (l, _mm_loadu_ps (right + i)), half) : l;
        const __m128 magnitude = _mm_and_ps (x, magnitudeBits);

        // Above the knee, infinite or NaN (no comparison with NaN is true): one at a time below.
        if (_mm_movemask_ps (_mm_cmple_ps (magnitude, knee)) != 0xf)
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, x);
            for (int k = 0; k < 4; ++k)
                q[i + k] = conditionInput (lanes[k]);
            vPeak = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (q + i), magnitudeBits), vPeak);
            continue;
        }

        // Round half away from zero: the magnitude's whole part, plus one where the part cut off
        // is at least a half (exact: the fraction of a float is a float). The sign goes back on
        // afterwards, so -0.3 rounds to -0 as std::round gives it.
        const __m128 y = _mm_mul_ps (x, steps);
        const __m128 a = _mm_and_ps (y, magnitudeBits);
        const __m128 whole = _mm_cvtepi32_ps (_mm_cvttps_epi32 (a));
        const __m128 rounded = _mm_add_ps (whole, _mm_and_ps (_mm_cmpge_ps (_mm_sub_ps (a, whole), half), one));
        const __m128 c = _mm_div_ps (_mm_or_ps (rounded, _mm_and_ps (y, signBit)), steps);
        _mm_storeu_ps (q + i, c);
        vPeak = _mm_max_ps (_mm_and_ps (c, magnitudeBits), vPeak);
    }

    peak = largestLane (vPeak);
#endif

    for (; i < n; ++i)
    {
        q[i] = conditionInput (right != nullptr ? (left[i] + right[i]) * 0.5f : left[i]);
        peak = std::max (peak, std::abs (q[i]));
    }
    return peak;
}

/** u[i] = fade × q[i]: the engines' input over a run. */
inline void fadeRun (const float* q, float* u, int n, float fade) noexcept
{
    for (int i = 0; i < n; ++i)
        u[i] = fade * q[i];
}

/** The output of one side: out[i] = (in[i] × (1 - mix) + limitOutput (wet[i] × s) × mix) × gain,
    written over `in` (out may be in). Returns the largest |out[i]|, at least `peak`; a NaN output
    leaves the peak alone. `wide` as for conditionInputs. */
NORL_STAGE inline float mixOutputs (const float* in, const float* wet, float* out, int n, float s, float mix, float gain,
                                    float peak, [[maybe_unused]] bool wide = false) noexcept
{
    const float dry = 1.0f - mix;
    int i = 0;
#if NORL_DSP_WIDE
    if (wide)
        i = mixEights (in, wet, out, n, s, mix, gain, peak);
#endif

#if defined(__SSE2__)
    const __m128 vS = _mm_set1_ps (s), vDry = _mm_set1_ps (dry), vMix = _mm_set1_ps (mix), vGain = _mm_set1_ps (gain);
    const __m128 knee = _mm_set1_ps (kOutputKnee), range = _mm_set1_ps (kOutputRange), one = _mm_set1_ps (1.0f);
    const __m128 magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 signBit = _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (0x80000000u)));
    __m128 vPeak = _mm_set1_ps (peak);

    for (; i + 4 <= n; i += 4)
    {
        __m128 w = _mm_mul_ps (_mm_loadu_ps (wet + i), vS);
        const __m128 magnitude = _mm_and_ps (w, magnitudeBits);
        const __m128 over = _mm_cmpnle_ps (magnitude, knee); // NaN counts as over, as in limitOutput
        if (_mm_movemask_ps (over) != 0)
        {
            const __m128 k = _mm_div_ps (_mm_sub_ps (magnitude, knee), range);
            const __m128 limited = _mm_add_ps (knee, _mm_div_ps (_mm_mul_ps (range, k), _mm_add_ps (one, k)));
            const __m128 signedLimited = _mm_or_ps (limited, _mm_and_ps (w, signBit));
            w = _mm_or_ps (_mm_and_ps (over, signedLimited), _mm_andnot_ps (over, w));
        }

        const __m128 o = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_loadu_ps (in + i), vDry), _mm_mul_ps (w, vMix)), vGain);
        _mm_storeu_ps (out + i, o);
        vPeak = _mm_max_ps (_mm_and_ps (o, magnitudeBits), vPeak);
    }

    peak = largestLane (vPeak);
#endif

    for (; i < n; ++i)
    {
        const float o = (in[i] * dry + limitOutput (wet[i] * s) * mix) * gain;
        out[i] = o;
        peak = std::max (peak, std::abs (o));
    }
    return peak;
}
} // namespace norl
