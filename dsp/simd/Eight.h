// The eight-lane vocabulary on AVX2: F8, I8 and D4 with the operations that Four.h gives F4, I4
// and D2 (those the kernels use), and the width-specific steps (transposes, gathers) as functions
// of the type. Included only by the AVX2 kernel unit, inside its namespace, after Four.h; like it,
// without an include guard.

struct I8;

/** Eight floats. */
struct F8
{
    __m256 v;

    static constexpr int size = 8;
    using Int = I8;
    using Lanes8 = F8; // eight lanes of one sample

    static F8 load (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
    static F8 loadAligned (const float* p) noexcept { return { _mm256_load_ps (p) }; }
    static F8 broadcast (float x) noexcept { return { _mm256_set1_ps (x) }; }
    /** A value kept as four copies, in every lane. */
    static F8 spread (const float (&four)[4]) noexcept { return { _mm256_broadcast_ss (four) }; }
    static F8 zero() noexcept { return { _mm256_setzero_ps() }; }
    static F8 bits (std::uint32_t bits) noexcept { return { _mm256_castsi256_ps (_mm256_set1_epi32 (static_cast<int> (bits))) }; }

    /** Lane k: column[4 × ((first + k) & mask)], gathered. */
    static F8 gatherRows (const float* column, std::int32_t first, std::int32_t mask) noexcept
    {
        const __m256i ahead = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i row = _mm256_and_si256 (_mm256_add_epi32 (_mm256_set1_epi32 (first), ahead), _mm256_set1_epi32 (mask));
        return { _mm256_i32gather_ps (column, _mm256_slli_epi32 (row, 2), 4) };
    }

    /** The four floats at first, then the four at second (each 16-byte aligned). */
    static F8 joinGroups (const float* first, const float* second) noexcept
    {
        return { _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_load_ps (first)), _mm_load_ps (second), 1) };
    }
};

/** Eight 32-bit integers. */
struct I8
{
    __m256i v;

    static I8 broadcast (std::int32_t x) noexcept { return { _mm256_set1_epi32 (x) }; }
    static I8 load (const std::int32_t* p) noexcept { return { _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)) }; }
    static I8 loadBits (const float* p) noexcept { return { _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)) }; }
};

/** Four doubles. */
struct D4
{
    __m256d v;

    static D4 broadcast (double x) noexcept { return { _mm256_set1_pd (x) }; }
    static D4 load (const double* p) noexcept { return { _mm256_loadu_pd (p) }; }
};

inline void store (float* p, F8 a) noexcept { _mm256_storeu_ps (p, a.v); }
inline void storeAligned (float* p, F8 a) noexcept { _mm256_store_ps (p, a.v); }
inline F8 operator+ (F8 a, F8 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
inline F8 operator- (F8 a, F8 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
inline F8 operator* (F8 a, F8 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
inline F8 operator/ (F8 a, F8 b) noexcept { return { _mm256_div_ps (a.v, b.v) }; }
inline F8 operator& (F8 a, F8 b) noexcept { return { _mm256_and_ps (a.v, b.v) }; }
inline F8 operator| (F8 a, F8 b) noexcept { return { _mm256_or_ps (a.v, b.v) }; }
inline F8 operator^ (F8 a, F8 b) noexcept { return { _mm256_xor_ps (a.v, b.v) }; }

/** a where mask is set, b elsewhere. */
inline F8 select (F8 mask, F8 a, F8 b) noexcept { return { _mm256_blendv_ps (b.v, a.v, mask.v) }; }

inline F8 atLeast (F8 a, F8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_GE_OQ) }; }
inline F8 above (F8 a, F8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_GT_OQ) }; }
inline F8 atMost (F8 a, F8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LE_OQ) }; }
inline F8 notAtMost (F8 a, F8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_NLE_UQ) }; }
inline F8 differs (F8 a, F8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_NEQ_UQ) }; }

inline int laneBits (F8 mask) noexcept { return _mm256_movemask_ps (mask.v); }

/** a > b ? a : b and a < b ? a : b in each lane, as greater and lesser of F4. */
inline F8 greater (F8 a, F8 b) noexcept { return { _mm256_max_ps (a.v, b.v) }; }
inline F8 lesser (F8 a, F8 b) noexcept { return { _mm256_min_ps (a.v, b.v) }; }

/** The four lanes of each half. */
inline F4 lowHalf (F8 a) noexcept { return { _mm256_castps256_ps128 (a.v) }; }
inline F4 highHalf (F8 a) noexcept { return { _mm256_extractf128_ps (a.v, 1) }; }
inline F8 join (F4 low, F4 high) noexcept { return { _mm256_insertf128_ps (_mm256_castps128_ps256 (low.v), high.v, 1) }; }

/** The largest of the eight lanes, as largestLane gives it for the four of each half. */
inline float largestLane (F8 x) noexcept { return largestLane (greater (lowHalf (x), highHalf (x))); }

inline I8 truncateToInt (F8 a) noexcept { return { _mm256_cvttps_epi32 (a.v) }; }
inline F8 toFloat (I8 a) noexcept { return { _mm256_cvtepi32_ps (a.v) }; }
inline I8 bitsOf (F8 a) noexcept { return { _mm256_castps_si256 (a.v) }; }
inline F8 floatsOf (I8 a) noexcept { return { _mm256_castsi256_ps (a.v) }; }
inline I8 operator+ (I8 a, I8 b) noexcept { return { _mm256_add_epi32 (a.v, b.v) }; }
inline I8 operator- (I8 a, I8 b) noexcept { return { _mm256_sub_epi32 (a.v, b.v) }; }
inline I8 operator& (I8 a, I8 b) noexcept { return { _mm256_and_si256 (a.v, b.v) }; }
inline I8 operator| (I8 a, I8 b) noexcept { return { _mm256_or_si256 (a.v, b.v) }; }
inline I8 shiftLeft (I8 a, int bits) noexcept { return { _mm256_slli_epi32 (a.v, bits) }; }
inline bool allZero (I8 a) noexcept { return _mm256_testz_si256 (a.v, a.v) != 0; }

/** The 4 × 4 transposes of both halves at once: row k of the low half takes lane k of the four
    vectors' low halves, and likewise for the high half. */
__attribute__ ((always_inline)) inline void transposeHalves (F8& r0, F8& r1, F8& r2, F8& r3) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (r0.v, r1.v), t1 = _mm256_unpacklo_ps (r2.v, r3.v);
    const __m256 t2 = _mm256_unpackhi_ps (r0.v, r1.v), t3 = _mm256_unpackhi_ps (r2.v, r3.v);
    r0.v = _mm256_shuffle_ps (t0, t1, _MM_SHUFFLE (1, 0, 1, 0));
    r1.v = _mm256_shuffle_ps (t0, t1, _MM_SHUFFLE (3, 2, 3, 2));
    r2.v = _mm256_shuffle_ps (t2, t3, _MM_SHUFFLE (1, 0, 1, 0));
    r3.v = _mm256_shuffle_ps (t2, t3, _MM_SHUFFLE (3, 2, 3, 2));
}

/** Eight vectors of eight: lane j of vector k becomes lane k of vector j. Always inlined: as a
    call, its vectors would go through memory. */
__attribute__ ((always_inline)) inline void transposeEight (F8 (&r)[8]) noexcept
{
    transposeHalves (r[0], r[1], r[2], r[3]);
    transposeHalves (r[4], r[5], r[6], r[7]);
    for (int k = 0; k < 4; ++k)
    {
        const __m256 low = _mm256_permute2f128_ps (r[k].v, r[4 + k].v, 0x20);
        const __m256 high = _mm256_permute2f128_ps (r[k].v, r[4 + k].v, 0x31);
        r[k].v = low;
        r[4 + k].v = high;
    }
}

/** Row (first + k) & mask of a table of rows of four takes lane k of rows[0] to rows[3]. */
inline void storeRows (float* table, std::int32_t first, std::int32_t mask, F8 (&rows)[4]) noexcept
{
    transposeHalves (rows[0], rows[1], rows[2], rows[3]);
    for (int k = 0; k < 4; ++k)
    {
        _mm_storeu_ps (table + 4 * ((first + k) & mask), _mm256_castps256_ps128 (rows[k].v));
        _mm_storeu_ps (table + 4 * ((first + 4 + k) & mask), _mm256_extractf128_ps (rows[k].v, 1));
    }
}

/** { left0, right0, left1, right1, ... } into pairs. */
inline void storePairs (float* pairs, F8 left, F8 right) noexcept
{
    const __m256 low = _mm256_unpacklo_ps (left.v, right.v), high = _mm256_unpackhi_ps (left.v, right.v);
    _mm256_storeu_ps (pairs, _mm256_permute2f128_ps (low, high, 0x20));
    _mm256_storeu_ps (pairs + 8, _mm256_permute2f128_ps (low, high, 0x31));
}

/** The reverb's arrangements of eight lanes (see Four.h), eight samples to a vector. */
inline void toSamples (F8 (&lanes)[8]) noexcept { transposeEight (lanes); }
inline void toLanes (F8 (&samples)[8]) noexcept { transposeEight (samples); }
inline void lowToSamples (F8 (&lanes)[8]) noexcept { transposeHalves (lanes[0], lanes[1], lanes[2], lanes[3]); }
inline F8 sampleOf (const F8 (&samples)[8], int k) noexcept { return samples[k]; }

/** After lowToSamples, sample k's low half is lane k % 4 of the low or high half of the
    transposed lanes 0 to 3. */
inline F8 sampleWithHigh (const F8 (&samples)[8], int k, const float* high) noexcept
{
    const __m256 low = k < 4 ? samples[k].v : _mm256_castps128_ps256 (_mm256_extractf128_ps (samples[k - 4].v, 1));
    return { _mm256_insertf128_ps (low, _mm_load_ps (high), 1) };
}

inline void setSample (F8 (&samples)[8], int k, F8 x) noexcept { samples[k] = x; }

/** The lanes where a mask is set, as each 8-byte gather below wants them. */
struct PairMask8
{
    __m256i low, high;
};

inline PairMask8 pairMask (F8 mask) noexcept
{
    const __m256i m = _mm256_castps_si256 (mask.v);
    return { _mm256_cvtepi32_epi64 (_mm256_castsi256_si128 (m)), _mm256_cvtepi32_epi64 (_mm256_extracti128_si256 (m, 1)) };
}

/** Two lanes' worth from each of eight places. */
struct Pairs8
{
    F8 firsts, seconds;
};

/** The two floats (or integers) at base + 4 × index[k] bytes in lane k where mask is set, split into
    the first and second of each pair; zeros elsewhere. */
__attribute__ ((always_inline)) inline Pairs8 gatherPairs (const void* base, I8 index, const PairMask8& mask) noexcept
{
    const __m256i zeros = _mm256_setzero_si256();
    const auto* const pairs = static_cast<const long long*> (base);
    const __m256 low =
        _mm256_castsi256_ps (_mm256_mask_i32gather_epi64 (zeros, pairs, _mm256_castsi256_si128 (index.v), mask.low, 4));
    const __m256 high =
        _mm256_castsi256_ps (_mm256_mask_i32gather_epi64 (zeros, pairs, _mm256_extracti128_si256 (index.v, 1), mask.high, 4));
    // The shuffles leave lanes 0, 1, 4, 5 in the low half and 2, 3, 6, 7 in the high half.
    const __m256i firsts = _mm256_castps_si256 (_mm256_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0)));
    const __m256i seconds = _mm256_castps_si256 (_mm256_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1)));
    return { { _mm256_castsi256_ps (_mm256_permute4x64_epi64 (firsts, _MM_SHUFFLE (3, 1, 2, 0))) },
             { _mm256_castsi256_ps (_mm256_permute4x64_epi64 (seconds, _MM_SHUFFLE (3, 1, 2, 0))) } };
}

inline D4 operator+ (D4 a, D4 b) noexcept { return { _mm256_add_pd (a.v, b.v) }; }
inline D4 operator* (D4 a, D4 b) noexcept { return { _mm256_mul_pd (a.v, b.v) }; }
inline F4 toFloats (D4 a) noexcept { return { _mm256_cvtpd_ps (a.v) }; }
