// The four-lane vocabulary: F4 (four floats), I4 (four 32-bit integers), D2 (two doubles) and the
// operations of their lanes, on SSE2 or lane by lane in plain C++. Every operation is the IEEE
// operation of its lanes, so both forms give the same results bit for bit.
//
// No include guard, and no namespace of its own: Simd.h includes it inside norl::dsp::simd for the
// engines, and each instruction set's kernel unit includes it again inside its own namespace, so
// that no inline function compiled with that unit's flags shares a name with one compiled with
// another's. The includer includes <cstdint>, <cstring> and the intrinsics first (see Simd.h).

#if NORL_DSP_SSE2

struct I4;
struct F4Pair;

/** Four floats. */
struct F4
{
    __m128 v;

    static constexpr int size = 4;
    using Int = I4;
    using Lanes8 = F4Pair; // eight lanes of one sample

    static F4 load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    /** p 16-byte aligned. */
    static F4 loadAligned (const float* p) noexcept { return { _mm_load_ps (p) }; }
    static F4 broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
    /** A value kept as four copies (16-byte aligned), in every lane: a load, where a broadcast
        would take a shuffle. */
    static F4 spread (const float (&four)[4]) noexcept { return loadAligned (four); }
    static F4 zero() noexcept { return { _mm_setzero_ps() }; }
    /** Every bit of each lane set to `bits`' (a magnitude mask, a sign mask). */
    static F4 bits (std::uint32_t bits) noexcept { return { _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (bits))) }; }

    /** Lane k: column[4 × ((first + k) & mask)], lane `column` of consecutive rows of four. */
    static F4 gatherRows (const float* column, std::int32_t first, std::int32_t mask) noexcept
    {
        const auto at = [&] (int k) { return column[4 * ((first + k) & mask)]; };
        return { _mm_set_ps (at (3), at (2), at (1), at (0)) };
    }

    /** The four floats at `first` (16-byte aligned): the four-lane share of two groups of four. */
    static F4 joinGroups (const float* first, const float*) noexcept { return loadAligned (first); }
};

/** Four 32-bit integers. */
struct I4
{
    __m128i v;

    static I4 broadcast (std::int32_t x) noexcept { return { _mm_set1_epi32 (x) }; }
    static I4 load (const std::int32_t* p) noexcept { return { _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)) }; }
    /** Four floats' bits. */
    static I4 loadBits (const float* p) noexcept { return { _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)) }; }
};

/** Two doubles. */
struct D2
{
    __m128d v;

    static D2 broadcast (double x) noexcept { return { _mm_set1_pd (x) }; }
    static D2 load (const double* p) noexcept { return { _mm_loadu_pd (p) }; }
};

inline F4 load (const float* p) noexcept { return F4::load (p); }
inline void store (float* p, F4 a) noexcept { _mm_storeu_ps (p, a.v); }
/** p 16-byte aligned. */
inline void storeAligned (float* p, F4 a) noexcept { _mm_store_ps (p, a.v); }
inline F4 broadcast (float x) noexcept { return F4::broadcast (x); }
inline F4 zero() noexcept { return F4::zero(); }
inline F4 operator+ (F4 a, F4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline F4 operator- (F4 a, F4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline F4 operator* (F4 a, F4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
inline F4 operator/ (F4 a, F4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }

/** { a[0], a[1], b[0], b[1] }: two adjacent floats from each pointer. */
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

/** Lane 0 of a. */
inline float lane0 (F4 a) noexcept { return _mm_cvtss_f32 (a.v); }

/** Lane 1 of a. */
inline float lane1 (F4 a) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (1, 1, 1, 1))); }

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

/** { acc0 + x2, acc1 + x3, acc2 + x2, acc3 + x3 }: lanes 2 and 3 of x added to lanes 0 and 1 of
    acc, and again to its lanes 2 and 3, which the callers ignore. */
inline F4 plusHighHalf (F4 acc, F4 x) noexcept { return { _mm_add_ps (acc.v, _mm_movehl_ps (x.v, x.v)) }; }

/** { a0, b0, a1, b1 } and { a2, b2, a3, b3 }. */
inline F4 interleaveLow (F4 a, F4 b) noexcept { return { _mm_unpacklo_ps (a.v, b.v) }; }
inline F4 interleaveHigh (F4 a, F4 b) noexcept { return { _mm_unpackhi_ps (a.v, b.v) }; }

/** { a0, a1, a0, a1 } and { a2, a3, a2, a3 }. */
inline F4 lowHalfTwice (F4 a) noexcept { return { _mm_movelh_ps (a.v, a.v) }; }
inline F4 highHalfTwice (F4 a) noexcept { return { _mm_movehl_ps (a.v, a.v) }; }

inline I4 broadcastInt (std::int32_t x) noexcept { return I4::broadcast (x); }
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

inline D2 broadcastDouble (double x) noexcept { return D2::broadcast (x); }
inline D2 loadDouble (const double* p) noexcept { return D2::load (p); }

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

/** Lanes 0 and 1 of a, widened; and lanes 2 and 3. */
inline D2 lowToDouble (F4 a) noexcept { return { _mm_cvtps_pd (a.v) }; }
inline D2 highToDouble (F4 a) noexcept { return { _mm_cvtps_pd (_mm_movehl_ps (a.v, a.v)) }; }

/** { low0, low1, high0, high1 }, each rounded to float. */
inline F4 toFloats (D2 low, D2 high) noexcept { return { _mm_movelh_ps (_mm_cvtpd_ps (low.v), _mm_cvtpd_ps (high.v)) }; }

// What the kernels written for either width use besides the above (see kernels/): masks are
// vectors whose lanes have every bit set or none, as the comparisons give them.

inline F4 operator& (F4 a, F4 b) noexcept { return { _mm_and_ps (a.v, b.v) }; }
inline F4 operator| (F4 a, F4 b) noexcept { return { _mm_or_ps (a.v, b.v) }; }
inline F4 operator^ (F4 a, F4 b) noexcept { return { _mm_xor_ps (a.v, b.v) }; }

/** a where mask is set, b elsewhere. */
inline F4 select (F4 mask, F4 a, F4 b) noexcept { return { _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)) }; }

/** Lane masks of a >= b, a > b and a <= b (false where either is a NaN), of !(a <= b) and
    a != b (true where either is a NaN). */
inline F4 atLeast (F4 a, F4 b) noexcept { return { _mm_cmpge_ps (a.v, b.v) }; }
inline F4 above (F4 a, F4 b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
inline F4 atMost (F4 a, F4 b) noexcept { return { _mm_cmple_ps (a.v, b.v) }; }
inline F4 notAtMost (F4 a, F4 b) noexcept { return { _mm_cmpnle_ps (a.v, b.v) }; }
inline F4 differs (F4 a, F4 b) noexcept { return { _mm_cmpneq_ps (a.v, b.v) }; }

/** Bit k set where lane k's sign bit is (a mask's lane is set). */
inline int laneBits (F4 mask) noexcept { return _mm_movemask_ps (mask.v); }

/** The largest lane (std::max's choice among them where they compare equal). */
inline float largestLane (F4 x) noexcept
{
    alignas (16) float v[4];
    _mm_store_ps (v, x.v);
    float m = v[0];
    for (int k = 1; k < 4; ++k)
        m = m < v[k] ? v[k] : m;
    return m;
}

/** Lane k of a, b, c and d into lanes 0 to 3 of the k-th of them: a 4 × 4 transpose. */
inline void transpose (F4& a, F4& b, F4& c, F4& d) noexcept { _MM_TRANSPOSE4_PS (a.v, b.v, c.v, d.v); }

inline I4 truncateToInt (F4 a) noexcept { return truncate (a); }

/** The lanes' bits, as stored in memory (I4) and as floats. */
inline I4 bitsOf (F4 a) noexcept { return { _mm_castps_si128 (a.v) }; }
inline F4 floatsOf (I4 a) noexcept { return { _mm_castsi128_ps (a.v) }; }

/** Each lane shifted left by `bits`. */
inline I4 shiftLeft (I4 a, int bits) noexcept { return { _mm_slli_epi32 (a.v, bits) }; }

/** True where every bit of every lane is zero. */
inline bool allZero (I4 a) noexcept { return _mm_movemask_epi8 (_mm_cmpeq_epi32 (a.v, _mm_setzero_si128())) == 0xffff; }

inline I4 operator| (I4 a, I4 b) noexcept { return { _mm_or_si128 (a.v, b.v) }; }

/** Row (first + k) & mask of a table of rows of four takes lane k of rows[0] to rows[3]. */
inline void storeRows (float* table, std::int32_t first, std::int32_t mask, F4 (&rows)[4]) noexcept
{
    transpose (rows[0], rows[1], rows[2], rows[3]);
    for (int k = 0; k < 4; ++k)
        _mm_storeu_ps (table + 4 * ((first + k) & mask), rows[k].v);
}

/** { left0, right0, left1, right1, ... } into pairs. */
inline void storePairs (float* pairs, F4 left, F4 right) noexcept
{
    _mm_storeu_ps (pairs, _mm_unpacklo_ps (left.v, right.v));
    _mm_storeu_ps (pairs + 4, _mm_unpackhi_ps (left.v, right.v));
}

/** Eight lanes of one sample as two four-lane halves: the four-lane form of an eight-lane vector. */
struct F4Pair
{
    F4 low, high;

    /** p 16-byte aligned. */
    static F4Pair load (const float* p) noexcept { return { F4::loadAligned (p), F4::loadAligned (p + 4) }; }
};

inline F4Pair operator+ (F4Pair a, F4Pair b) noexcept { return { a.low + b.low, a.high + b.high }; }
inline F4Pair operator- (F4Pair a, F4Pair b) noexcept { return { a.low - b.low, a.high - b.high }; }
inline F4Pair operator* (F4Pair a, F4Pair b) noexcept { return { a.low * b.low, a.high * b.high }; }
/** p 16-byte aligned. */
inline void store (float* p, F4Pair a) noexcept
{
    storeAligned (p, a.low);
    storeAligned (p + 4, a.high);
}

// The reverb's lines run as eight lanes, and a group's samples side by side in the vectors of
// each lane; its damping steps through the samples with all eight lanes of one. These turn the one
// arrangement into the other in place: eight vectors, each lane's in the line-major form, and each
// sample's (sampleOf) in the sample-major form.

/** Eight vectors of four samples (one per lane) into the samples' eight lanes, and back. */
inline void toSamples (F4 (&lanes)[8]) noexcept
{
    transpose (lanes[0], lanes[1], lanes[2], lanes[3]);
    transpose (lanes[4], lanes[5], lanes[6], lanes[7]);
}

inline void toLanes (F4 (&samples)[8]) noexcept { toSamples (samples); }

/** toSamples for lanes 0 to 3 alone: the samples' low halves. */
inline void lowToSamples (F4 (&lanes)[8]) noexcept { transpose (lanes[0], lanes[1], lanes[2], lanes[3]); }

/** Sample k's eight lanes after toSamples; after lowToSamples, with four floats (16-byte
    aligned) for the high half. */
inline F4Pair sampleOf (const F4 (&samples)[8], int k) noexcept { return { samples[k], samples[4 + k] }; }
inline F4Pair sampleWithHigh (const F4 (&samples)[8], int k, const float* high) noexcept
{
    return { samples[k], F4::loadAligned (high) };
}

/** Sets sample k's eight lanes, for toLanes. */
inline void setSample (F4 (&samples)[8], int k, F4Pair x) noexcept
{
    samples[k] = x.low;
    samples[4 + k] = x.high;
}

inline int pairMask (F4 mask) noexcept { return laneBits (mask); }

/** Two lanes' worth from each of four places. */
struct Pairs4
{
    F4 firsts, seconds;
};

/** The two floats (or integers) at base + 4 × index[k] bytes in lane k, split into the first and
    second of each pair. Every lane is read, so every lane's place must be readable; the mask, which
    says the lanes that matter, is there for the eight-lane form, which reads those alone. */
inline Pairs4 gatherPairs (const void* base, I4 index, int) noexcept
{
    alignas (16) std::int32_t at[4];
    storeInt (at, index);
    const auto* const p = static_cast<const float*> (base);
    const F4 low = pairs (p + at[0], p + at[1]), high = pairs (p + at[2], p + at[3]);
    return { evenLanes (low, high), oddLanes (low, high) };
}

/** Four doubles as two halves, for the kernels' four-double steps. */
struct D2Pair
{
    D2 low, high;

    static D2Pair broadcast (double x) noexcept { return { D2::broadcast (x), D2::broadcast (x) }; }
    static D2Pair load (const double* p) noexcept { return { D2::load (p), D2::load (p + 2) }; }
};

inline D2Pair operator+ (D2Pair a, D2Pair b) noexcept { return { a.low + b.low, a.high + b.high }; }
inline D2Pair operator* (D2Pair a, D2Pair b) noexcept { return { a.low * b.low, a.high * b.high }; }
inline F4 toFloats (D2Pair a) noexcept { return toFloats (a.low, a.high); }

#else
#include "simd/FourPlain.h"
#endif
