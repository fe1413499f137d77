#pragma once

#include <cstdint>
#include <cstring>

// SSE2 is part of every x86-64 processor, so it needs no run-time check; elsewhere the same
// operations run lane by lane in plain C++. Every operation is the IEEE operation of its lanes, so
// both paths give the same results bit for bit.
#if defined(__SSE2__) || defined(_M_X64)
#define NORL_DSP_SSE2 1
#include <emmintrin.h>
#else
#define NORL_DSP_SSE2 0
#endif

// AVX2 is not: the widest loops have a form for it, taken only where the processor has it.
#if NORL_DSP_SSE2 && defined(__GNUC__) && defined(__x86_64__)
#define NORL_DSP_WIDE 1
#include <immintrin.h>
#else
#define NORL_DSP_WIDE 0
#endif

namespace norl::dsp::simd
{
/** Whether this processor runs the AVX2 forms. */
inline bool hasWide() noexcept
{
#if NORL_DSP_WIDE
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}

#if NORL_DSP_SSE2

/** Four floats. */
struct F4
{
    __m128 v;
};

/** Four 32-bit integers. */
struct I4
{
    __m128i v;
};

/** Two doubles. */
struct D2
{
    __m128d v;
};

inline F4 load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
inline void store (float* p, F4 a) noexcept { _mm_storeu_ps (p, a.v); }
inline F4 broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
inline F4 zero() noexcept { return { _mm_setzero_ps() }; }
inline F4 operator+ (F4 a, F4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline F4 operator- (F4 a, F4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline F4 operator* (F4 a, F4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }

/** Lanes 0 and 1 of a, then lanes 0 and 1 of b (two adjacent floats from each pointer). */
inline F4 pairs (const float* a, const float* b) noexcept
{
    // Loads declared for unaligned 64-bit data: the floats are only 4-byte aligned.
    const __m128 low = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (a)));
    return { _mm_loadh_pi (low, reinterpret_cast<const __m64*> (b)) };
}

/** Lanes 0 and 2 of a, then lanes 0 and 2 of b. */
inline F4 evenLanes (F4 a, F4 b) noexcept { return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (2, 0, 2, 0)) }; }

/** Lanes 1 and 3 of a, then lanes 1 and 3 of b. */
inline F4 oddLanes (F4 a, F4 b) noexcept { return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (3, 1, 3, 1)) }; }

/** Lane i of a, in order. */
inline float lane0 (F4 a) noexcept { return _mm_cvtss_f32 (a.v); }

/** a in the lanes whose mask is all ones, b in those whose mask is zero. */
inline F4 choose (I4 mask, F4 a, F4 b) noexcept
{
    const __m128 m = _mm_castsi128_ps (mask.v);
    return { _mm_or_ps (_mm_and_ps (m, a.v), _mm_andnot_ps (m, b.v)) };
}

/** a > b ? a : b in each lane, so b where either is a NaN. */
inline F4 greater (F4 a, F4 b) noexcept { return { _mm_max_ps (a.v, b.v) }; }

/** a < b ? a : b in each lane, so b where either is a NaN. */
inline F4 lesser (F4 a, F4 b) noexcept { return { _mm_min_ps (a.v, b.v) }; }

/** { a, b, c, d }, built in registers: a vector load of floats just stored one by one would wait
    for the stores to reach memory. */
inline F4 lanes (float a, float b, float c, float d) noexcept { return { _mm_set_ps (d, c, b, a) }; }

/** acc plus lanes 2 and 3 of x in its lanes 0 and 1 (and plus lanes 2 and 3 again above). */
inline F4 plusHighHalf (F4 acc, F4 x) noexcept { return { _mm_add_ps (acc.v, _mm_movehl_ps (x.v, x.v)) }; }

/** { a0, b0, a1, b1 } and { a2, b2, a3, b3 }. */
inline F4 interleaveLow (F4 a, F4 b) noexcept { return { _mm_unpacklo_ps (a.v, b.v) }; }
inline F4 interleaveHigh (F4 a, F4 b) noexcept { return { _mm_unpackhi_ps (a.v, b.v) }; }

/** { a0, a1, a0, a1 } and { a2, a3, a2, a3 }. */
inline F4 lowHalfTwice (F4 a) noexcept { return { _mm_movelh_ps (a.v, a.v) }; }
inline F4 highHalfTwice (F4 a) noexcept { return { _mm_movehl_ps (a.v, a.v) }; }

/** Lane 1. */
inline float lane1 (F4 a) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (1, 1, 1, 1))); }

inline I4 broadcastInt (std::int32_t x) noexcept { return { _mm_set1_epi32 (x) }; }
inline I4 loadInt (const std::int32_t* p) noexcept { return { _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)) }; }
inline void storeInt (std::int32_t* p, I4 a) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), a.v); }
inline I4 operator+ (I4 a, I4 b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
inline I4 operator- (I4 a, I4 b) noexcept { return { _mm_sub_epi32 (a.v, b.v) }; }
inline I4 operator& (I4 a, I4 b) noexcept { return { _mm_and_si128 (a.v, b.v) }; }

/** Unsigned 32-bit integers, loaded and stored as they are: the vector adds wrap as theirs do. */
inline I4 loadInt (const std::uint32_t* p) noexcept { return { _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)) }; }
inline void storeInt (std::uint32_t* p, I4 a) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), a.v); }

/** Each lane shifted right by `bits`, zeros coming in at the top: unsigned division by 2^bits. */
inline I4 shiftRight (I4 a, int bits) noexcept { return { _mm_srli_epi32 (a.v, bits) }; }

/** Truncation toward zero, as static_cast<int>. */
inline I4 truncate (F4 a) noexcept { return { _mm_cvttps_epi32 (a.v) }; }
inline F4 toFloat (I4 a) noexcept { return { _mm_cvtepi32_ps (a.v) }; }

inline D2 broadcastDouble (double x) noexcept { return { _mm_set1_pd (x) }; }
inline D2 loadDouble (const double* p) noexcept { return { _mm_loadu_pd (p) }; }

/** True when every lane of a equals that of b. */
inline bool allEqual (F4 a, F4 b) noexcept { return _mm_movemask_ps (_mm_cmpeq_ps (a.v, b.v)) == 0xf; }
inline D2 operator+ (D2 a, D2 b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
inline D2 operator- (D2 a, D2 b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
inline D2 operator* (D2 a, D2 b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }

/** b where a > limit, else a. */
inline D2 replaceAbove (D2 a, D2 limit, D2 b) noexcept
{
    const __m128d above = _mm_cmpgt_pd (a.v, limit.v);
    return { _mm_or_pd (_mm_and_pd (above, b.v), _mm_andnot_pd (above, a.v)) };
}

/** Lanes 0 and 1, then lanes 2 and 3, of a, widened. */
inline D2 lowToDouble (F4 a) noexcept { return { _mm_cvtps_pd (a.v) }; }
inline D2 highToDouble (F4 a) noexcept { return { _mm_cvtps_pd (_mm_movehl_ps (a.v, a.v)) }; }

/** { low0, low1, high0, high1 }, each rounded to float. */
inline F4 toFloats (D2 low, D2 high) noexcept { return { _mm_movelh_ps (_mm_cvtpd_ps (low.v), _mm_cvtpd_ps (high.v)) }; }

#else

struct F4
{
    float v[4];
};

struct I4
{
    std::int32_t v[4];
};

struct D2
{
    double v[2];
};

template <typename V, typename Op>
inline V lanewise (V a, V b, Op op) noexcept
{
    V r;
    for (int i = 0; i < static_cast<int> (sizeof (a.v) / sizeof (a.v[0])); ++i)
        r.v[i] = op (a.v[i], b.v[i]);
    return r;
}

inline F4 load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
inline void store (float* p, F4 a) noexcept { std::memcpy (p, a.v, sizeof (a.v)); }
inline F4 broadcast (float x) noexcept { return { { x, x, x, x } }; }
inline F4 zero() noexcept { return broadcast (0.0f); }
inline F4 operator+ (F4 a, F4 b) noexcept
{
    return lanewise (a, b, [] (float x, float y) { return x + y; });
}
inline F4 operator- (F4 a, F4 b) noexcept
{
    return lanewise (a, b, [] (float x, float y) { return x - y; });
}
inline F4 operator* (F4 a, F4 b) noexcept
{
    return lanewise (a, b, [] (float x, float y) { return x * y; });
}

inline F4 pairs (const float* a, const float* b) noexcept { return { { a[0], a[1], b[0], b[1] } }; }
inline F4 evenLanes (F4 a, F4 b) noexcept { return { { a.v[0], a.v[2], b.v[0], b.v[2] } }; }
inline F4 oddLanes (F4 a, F4 b) noexcept { return { { a.v[1], a.v[3], b.v[1], b.v[3] } }; }
inline float lane0 (F4 a) noexcept { return a.v[0]; }
inline float lane1 (F4 a) noexcept { return a.v[1]; }

inline F4 greater (F4 a, F4 b) noexcept
{
    F4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = a.v[i] > b.v[i] ? a.v[i] : b.v[i];
    return r;
}

inline F4 lesser (F4 a, F4 b) noexcept
{
    F4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = a.v[i] < b.v[i] ? a.v[i] : b.v[i];
    return r;
}

inline F4 lanes (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }

inline F4 choose (I4 mask, F4 a, F4 b) noexcept
{
    F4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = mask.v[i] != 0 ? a.v[i] : b.v[i];
    return r;
}
inline F4 plusHighHalf (F4 acc, F4 x) noexcept
{
    return { { acc.v[0] + x.v[2], acc.v[1] + x.v[3], acc.v[2] + x.v[2], acc.v[3] + x.v[3] } };
}
inline F4 interleaveLow (F4 a, F4 b) noexcept { return { { a.v[0], b.v[0], a.v[1], b.v[1] } }; }
inline F4 interleaveHigh (F4 a, F4 b) noexcept { return { { a.v[2], b.v[2], a.v[3], b.v[3] } }; }
inline F4 lowHalfTwice (F4 a) noexcept { return { { a.v[0], a.v[1], a.v[0], a.v[1] } }; }
inline F4 highHalfTwice (F4 a) noexcept { return { { a.v[2], a.v[3], a.v[2], a.v[3] } }; }

inline I4 broadcastInt (std::int32_t x) noexcept { return { { x, x, x, x } }; }
inline I4 loadInt (const std::int32_t* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
inline void storeInt (std::int32_t* p, I4 a) noexcept { std::memcpy (p, a.v, sizeof (a.v)); }
inline I4 operator+ (I4 a, I4 b) noexcept
{
    // Wrapping, as the vector instruction does.
    return lanewise (a, b, [] (std::int32_t x, std::int32_t y) {
        return static_cast<std::int32_t> (static_cast<std::uint32_t> (x) + static_cast<std::uint32_t> (y));
    });
}
inline I4 operator- (I4 a, I4 b) noexcept
{
    return lanewise (a, b, [] (std::int32_t x, std::int32_t y) {
        return static_cast<std::int32_t> (static_cast<std::uint32_t> (x) - static_cast<std::uint32_t> (y));
    });
}
inline I4 operator& (I4 a, I4 b) noexcept
{
    return lanewise (a, b, [] (std::int32_t x, std::int32_t y) { return x & y; });
}

inline I4 loadInt (const std::uint32_t* p) noexcept
{
    I4 r;
    std::memcpy (r.v, p, sizeof (r.v));
    return r;
}
inline void storeInt (std::uint32_t* p, I4 a) noexcept { std::memcpy (p, a.v, sizeof (a.v)); }

inline I4 shiftRight (I4 a, int bits) noexcept
{
    I4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = static_cast<std::int32_t> (static_cast<std::uint32_t> (a.v[i]) >> bits);
    return r;
}

inline I4 truncate (F4 a) noexcept
{
    return { { static_cast<std::int32_t> (a.v[0]), static_cast<std::int32_t> (a.v[1]), static_cast<std::int32_t> (a.v[2]),
               static_cast<std::int32_t> (a.v[3]) } };
}

inline F4 toFloat (I4 a) noexcept
{
    return { { static_cast<float> (a.v[0]), static_cast<float> (a.v[1]), static_cast<float> (a.v[2]),
               static_cast<float> (a.v[3]) } };
}

inline D2 broadcastDouble (double x) noexcept { return { { x, x } }; }
inline D2 loadDouble (const double* p) noexcept { return { { p[0], p[1] } }; }

inline bool allEqual (F4 a, F4 b) noexcept
{
    return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2] && a.v[3] == b.v[3];
}
inline D2 operator+ (D2 a, D2 b) noexcept
{
    return lanewise (a, b, [] (double x, double y) { return x + y; });
}
inline D2 operator- (D2 a, D2 b) noexcept
{
    return lanewise (a, b, [] (double x, double y) { return x - y; });
}
inline D2 operator* (D2 a, D2 b) noexcept
{
    return lanewise (a, b, [] (double x, double y) { return x * y; });
}

inline D2 replaceAbove (D2 a, D2 limit, D2 b) noexcept
{
    return { { a.v[0] > limit.v[0] ? b.v[0] : a.v[0], a.v[1] > limit.v[1] ? b.v[1] : a.v[1] } };
}

inline D2 lowToDouble (F4 a) noexcept { return { { static_cast<double> (a.v[0]), static_cast<double> (a.v[1]) } }; }
inline D2 highToDouble (F4 a) noexcept { return { { static_cast<double> (a.v[2]), static_cast<double> (a.v[3]) } }; }

inline F4 toFloats (D2 low, D2 high) noexcept
{
    return { { static_cast<float> (low.v[0]), static_cast<float> (low.v[1]), static_cast<float> (high.v[0]),
               static_cast<float> (high.v[1]) } };
}

#endif

/** A second-order section run on several independent channels at once, one per lane, with the
    arithmetic of Biquad::process in each lane. */
struct BiquadLanes
{
    F4 b0 = broadcast (1.0f), b1 = zero(), b2 = zero(), a1 = zero(), a2 = zero();
    F4 s1 = zero(), s2 = zero();

    F4 process (F4 x) noexcept
    {
        const F4 y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { s1 = s2 = zero(); }
};
} // namespace norl::dsp::simd
