#pragma once

#include "Biquad.h"
#include "Simd.h"

#include <algorithm>

namespace norl::dsp
{
/** Eighth-order Butterworth low-pass at min(0.49·fs, 12500) Hz: four low-pass sections in series.

    Every short-delay program feeds its input through one, so that its interpolated, moving or
    resampled reads have little above 12.5 kHz to fold back.
*/
struct AntiAliasLowpass
{
    static constexpr int numSections = 4;
    static constexpr double kCutoffHz = 12500.0;

    /** The divisor 2Q of each section in processing order (Butterworth Q 0.5098, 0.6013, 0.9, 2.5629). */
    static constexpr double kTwoQ[numSections] = { 1.0196, 1.2026, 1.8, 5.1258 };

    /** Sets the coefficients for the rate and zeroes the states. */
    void prepare (double fs) noexcept
    {
        const double cutoff = std::min (0.49 * fs, kCutoffHz);
        for (int i = 0; i < numSections; ++i)
            sections[i].setLowpass (fs, cutoff, kTwoQ[i]);
        clear();
    }

    /** Zeroes the section states; the coefficients stay. */
    void clear() noexcept
    {
        for (auto& section : sections)
            section.clear();
    }

    float process (float x) noexcept
    {
        for (auto& section : sections)
            x = section.process (x);
        return x;
    }

    /** n samples, exactly as n calls of process (x): out may be in. */
    void process (const float* in, float* out, int n) noexcept
    {
        process (in, n, [out] (int i, float y) { out[i] = y; });
    }

    /** The same, handing each output to take (i, y) as it comes out, in order: a caller's work on
        the outputs then overlaps the filter's chain of dependent steps. */
    template <typename Take>
    void process (const float* in, int n, Take&& take) noexcept;

    Biquad sections[numSections];
};

template <typename Take>
inline void AntiAliasLowpass::process (const float* in, int n, Take&& take) noexcept
{
#if NORL_DSP_SSE2
    // The four sections side by side in the lanes of one vector, section k a sample behind
    // section k - 1, whose previous output it takes as its input. A sample then costs one
    // section's chain of dependent steps instead of four, and the states stay in registers. Each
    // lane does a section's arithmetic in its order, so the results are those of process (x).
    // The first and last three steps fill and empty the pipe: there a lane works only while its
    // sample lies in the run, and the others keep their states.
    static_assert (numSections == 4);
    const auto coefficients = [this] (float Biquad::*c) {
        return _mm_setr_ps (sections[0].*c, sections[1].*c, sections[2].*c, sections[3].*c);
    };
    const __m128 b0 = coefficients (&Biquad::b0), b1 = coefficients (&Biquad::b1), b2 = coefficients (&Biquad::b2);
    const __m128 a1 = coefficients (&Biquad::a1), a2 = coefficients (&Biquad::a2);
    __m128 s1 = coefficients (&Biquad::s1), s2 = coefficients (&Biquad::s2);
    __m128 y = _mm_setzero_ps();

    const auto step = [&] (float x) {
        const __m128 input = _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (y), 4)), _mm_set_ss (x));
        y = _mm_add_ps (_mm_mul_ps (b0, input), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, input), _mm_mul_ps (a1, y)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (b2, input), _mm_mul_ps (a2, y));
    };
    const __m128i laneNumbers = _mm_setr_epi32 (0, 1, 2, 3);
    const auto edgeStep = [&] (int t, float x) {
        // Lane k works on sample t - k: only while 0 <= t - k < n.
        const __m128i sample = _mm_sub_epi32 (_mm_set1_epi32 (t), laneNumbers);
        const __m128 working = _mm_castsi128_ps (
            _mm_andnot_si128 (_mm_cmplt_epi32 (sample, _mm_setzero_si128()), _mm_cmplt_epi32 (sample, _mm_set1_epi32 (n))));
        const __m128 keep1 = s1, keep2 = s2;
        step (x);
        s1 = _mm_or_ps (_mm_and_ps (working, s1), _mm_andnot_ps (working, keep1));
        s2 = _mm_or_ps (_mm_and_ps (working, s2), _mm_andnot_ps (working, keep2));
    };
    const auto lastLane = [&] { return _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 3, 3))); };

    const int filled = std::min (n, numSections - 1);
    int t = 0;
    for (; t < filled; ++t)
        edgeStep (t, in[t]);
    for (; t < n; ++t)
    {
        step (in[t]);
        take (t - (numSections - 1), lastLane());
    }
    for (; t < n + numSections - 1; ++t)
    {
        edgeStep (t, 0.0f);
        if (t >= numSections - 1)
            take (t - (numSections - 1), lastLane());
    }

    alignas (16) float lanes[2][4];
    _mm_store_ps (lanes[0], s1);
    _mm_store_ps (lanes[1], s2);
    for (int k = 0; k < numSections; ++k)
    {
        sections[k].s1 = lanes[0][k];
        sections[k].s2 = lanes[1][k];
    }
#else
    for (int i = 0; i < n; ++i)
        take (i, process (in[i]));
#endif
}
} // namespace norl::dsp
