// ReverbEngine's output filters in its run forms.

#include "ReverbEngine.h"

namespace norl::dsp
{
#if NORL_DSP_SSE2
// The output pipe works out highpass (lowpassB (lowpassA (shelf (wet) + early))) of both sides, as
// the one-sample form does, with the eight section states in two vectors: { shelf, lowpassA } and
// { lowpassB, highpass }, left and right side by side. Each section is a sample behind the one
// before it and takes that one's previous output as its input, so a sample costs one section's
// chain of dependent steps instead of four. Each lane does its section's arithmetic in the
// one-sample form's order, so the results are the same bit for bit.
ReverbEngine::OutputPipe ReverbEngine::openPipe() const noexcept
{
    OutputPipe pipe;
    const auto packBoth = [&] (__m128 (&x)[2], simd::F4 simd::BiquadLanes::*m) {
        x[0] = _mm_movelh_ps ((shelf.*m).v, (lowpassA.*m).v);
        x[1] = _mm_movelh_ps ((lowpassB.*m).v, (highpass.*m).v);
    };
    packBoth (pipe.b0, &simd::BiquadLanes::b0);
    packBoth (pipe.b1, &simd::BiquadLanes::b1);
    packBoth (pipe.b2, &simd::BiquadLanes::b2);
    packBoth (pipe.a1, &simd::BiquadLanes::a1);
    packBoth (pipe.a2, &simd::BiquadLanes::a2);
    packBoth (pipe.s1, &simd::BiquadLanes::s1);
    packBoth (pipe.s2, &simd::BiquadLanes::s2);
    pipe.y[0] = pipe.y[1] = _mm_setzero_ps();
    return pipe;
}

void ReverbEngine::closePipe (const OutputPipe& pipe) noexcept
{
    // Back into the sections' left and right lanes; their other two lanes are left as they were.
    const auto unpack = [] (simd::BiquadLanes& a, simd::BiquadLanes& b, simd::F4 simd::BiquadLanes::*m, __m128 x) {
        (a.*m).v = _mm_shuffle_ps (x, (a.*m).v, _MM_SHUFFLE (3, 2, 1, 0));
        (b.*m).v = _mm_shuffle_ps (x, (b.*m).v, _MM_SHUFFLE (3, 2, 3, 2));
    };
    unpack (shelf, lowpassA, &simd::BiquadLanes::s1, pipe.s1[0]);
    unpack (shelf, lowpassA, &simd::BiquadLanes::s2, pipe.s2[0]);
    unpack (lowpassB, highpass, &simd::BiquadLanes::s1, pipe.s1[1]);
    unpack (lowpassB, highpass, &simd::BiquadLanes::s2, pipe.s2[1]);
}

void ReverbEngine::pipeSteps (OutputPipe& pipe, const float* wetPairs, const float* earlyPairs, float* outPairs, int from, int to,
                              int n) noexcept
{
    // Step t: the shelf works on sample t of the stretch of n, lowpassA on t - 1, lowpassB on
    // t - 2 and the highpass on t - 3, whose output it leaves at outPairs[2 (t - 3)]. In the first
    // and last three steps a section works only while its sample lies in the stretch.
    const auto pairAt = [] (const float* pairs, int t) {
        return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (pairs + 2 * t));
    };
    const __m128i stages[2] = { _mm_setr_epi32 (0, 0, 1, 1), _mm_setr_epi32 (2, 2, 3, 3) };

    __m128 s1[2] = { pipe.s1[0], pipe.s1[1] }, s2[2] = { pipe.s2[0], pipe.s2[1] }, y[2] = { pipe.y[0], pipe.y[1] };
    for (int t = from; t < to; ++t)
    {
        const bool edge = t < 3 || t >= n;
        const __m128 wet = t < n ? pairAt (wetPairs, t) : _mm_setzero_ps();
        const __m128 early = t >= 1 && t <= n ? pairAt (earlyPairs, t - 1) : _mm_setzero_ps();
        const __m128 x[2] = { _mm_movelh_ps (wet, _mm_add_ps (y[0], early)),
                              _mm_shuffle_ps (y[0], y[1], _MM_SHUFFLE (1, 0, 3, 2)) };
        for (int v = 0; v < 2; ++v)
        {
            y[v] = _mm_add_ps (_mm_mul_ps (pipe.b0[v], x[v]), s1[v]);
            const __m128 next1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (pipe.b1[v], x[v]), _mm_mul_ps (pipe.a1[v], y[v])), s2[v]);
            const __m128 next2 = _mm_sub_ps (_mm_mul_ps (pipe.b2[v], x[v]), _mm_mul_ps (pipe.a2[v], y[v]));
            if (edge)
            {
                const __m128i sample = _mm_sub_epi32 (_mm_set1_epi32 (t), stages[v]);
                const __m128 working = _mm_castsi128_ps (_mm_andnot_si128 (_mm_cmplt_epi32 (sample, _mm_setzero_si128()),
                                                                           _mm_cmplt_epi32 (sample, _mm_set1_epi32 (n))));
                s1[v] = _mm_or_ps (_mm_and_ps (working, next1), _mm_andnot_ps (working, s1[v]));
                s2[v] = _mm_or_ps (_mm_and_ps (working, next2), _mm_andnot_ps (working, s2[v]));
            }
            else
            {
                s1[v] = next1;
                s2[v] = next2;
            }
        }
        if (t >= 3)
            _mm_storeh_pi (reinterpret_cast<__m64*> (outPairs + 2 * (t - 3)), y[1]);
    }
    for (int v = 0; v < 2; ++v)
    {
        pipe.s1[v] = s1[v];
        pipe.s2[v] = s2[v];
        pipe.y[v] = y[v];
    }
}
#endif
} // namespace norl::dsp
