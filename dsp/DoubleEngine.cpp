#include "DoubleEngine.h"

#include "Simd.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>

namespace norl::dsp
{
void DoubleEngine::prepare (double fs)
{
    sampleRate = fs;
    line.resize (static_cast<int> (std::ceil (fs * kMemorySeconds)) + 8);
    lowpass.prepare (fs);

    floatRate = static_cast<float> (sampleRate);

    // Host position of every grid point, i × fs / 31250 clamped to [1, N - 3], up to the first
    // point that reaches N - 3; reads beyond it stay at that point.
    const auto maxPosition = static_cast<float> (line.size() - 3);
    gridPositions.clear();
    for (int i = 0;; ++i)
    {
        const float q = static_cast<float> (i) * floatRate / kGridRate;
        gridPositions.push_back (DelayLine::tap (std::clamp (q, 1.0f, maxPosition)));
        if (q >= maxPosition)
            break;
    }
    lastGridPoint = static_cast<float> (gridPositions.size() - 1);
    gridPositions.push_back (DelayLine::tap (maxPosition));

    lastCents[0] = lastCents[1] = std::numeric_limits<float>::quiet_NaN();
    wide = wideAllowed && simd::hasWide();
    clear();
}

void DoubleEngine::clear() noexcept
{
    silence();
    phase[0] = startCount (0);
    phase[1] = startCount (1);
}

void DoubleEngine::silence() noexcept
{
    line.clear();
    lowpass.clear();
}

void DoubleEngine::skip (int n, float leftCents, float rightCents) noexcept
{
    updateSweep (0, leftCents);
    updateSweep (1, rightCents);
    for (int side = 0; side < 2; ++side)
        phase[side] -= sweepStep[side] * static_cast<std::uint32_t> (n); // n steps back, exactly
}

void DoubleEngine::process (const float* u, float leftCents, float rightCents, float leftDelayMs, float rightDelayMs, float* left,
                            float* right, int n) noexcept
{
    assert (n <= kMaxRun);

#if NORL_DSP_SSE2
    // The whole run's input goes into the memory first: every tap reaches at least 12.1 ms back,
    // and the memory holds far more than the longest tap plus a run, so a later sample's write
    // never lands where an earlier sample's taps read. The sweep positions of both sides' taps
    // move on as each sample comes out of the low-pass, as side() moves them, in locals: as
    // members, every step would wait for the last one's store. The positions are rounded up to
    // whole groups of eight with a position at which a tap is not heard.
    const float* newest[kMaxRun];
    alignas (32) Positions positions[2][2];
    updateSweep (0, leftCents);
    updateSweep (1, rightCents);
    std::uint32_t count[2] = { phase[0], phase[1] };
    const std::uint32_t steps[2] = { sweepStep[0], sweepStep[1] };
    lowpass.process (u, n, [&] (int i, float y) {
        line.write (y);
        newest[i] = line.newest();
        for (int side = 0; side < 2; ++side)
        {
            count[side] -= steps[side];
            const float p = positionOf (count[side]);
            float pB = p + kTapOffset;
            if (pB >= kWindow)
                pB -= kWindow;
            positions[side][0][i] = p;
            positions[side][1][i] = pB;
        }
    });

    for (int side = 0; side < 2; ++side)
    {
        phase[side] = count[side];
        for (int i = n; i % 8 != 0; ++i)
            positions[side][0][i] = positions[side][1][i] = 0.0f;
    }

#if NORL_DSP_WIDE
    if (wide)
    {
        // Every sample's newest memory slot as an offset from the run's first, so that both sides
        // can gather by index; the padded lanes are never heard.
        const float* const origin = n > 0 ? newest[0] : nullptr;
        alignas (32) std::int32_t newestAt[kMaxRun + 8];
        for (int i = 0; i < n; ++i)
            newestAt[i] = static_cast<std::int32_t> (newest[i] - origin);
        for (int i = n; i % 8 != 0; ++i)
            newestAt[i] = 0;

        sideRunWide (positions[0], leftDelayMs, doubler::kLeftGain, origin, newestAt, left, n);
        sideRunWide (positions[1], rightDelayMs, doubler::kRightGain, origin, newestAt, right, n);
        return;
    }
#endif
    sideRun (positions[0], leftDelayMs, doubler::kLeftGain, newest, left, n);
    sideRun (positions[1], rightDelayMs, doubler::kRightGain, newest, right, n);
#else
    for (int i = 0; i < n; ++i)
        process (u[i], leftCents, rightCents, leftDelayMs, rightDelayMs, left[i], right[i]);
#endif
}

#if NORL_DSP_SSE2
void DoubleEngine::sideRun (const Positions* positions, float delayMs, float gain, const float* const* newest, float* out,
                            int n) const noexcept
{
    const float extra = std::max (delayMs - doubler::kMinDelayMs, 0.0f) * 0.001f;

    const __m128 minDelay = _mm_set1_ps (kMinDelay), windowEnd = _mm_set1_ps (kWindowEnd), fade = _mm_set1_ps (kFade);
    const __m128 one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps(), gridRate = _mm_set1_ps (kGridRate);
    const __m128 vExtra = _mm_set1_ps (extra), last = _mm_set1_ps (lastGridPoint);
    const DelayLine::Tap* const grid = gridPositions.data();

    // Each tap's output over the run; an unheard one is exactly +0, as tap() returns it.
    alignas (16) float heardTap[2][kMaxRun + 4];
    for (int t = 0; t < 2; ++t)
    {
        for (int i = 0; i < n; i += 4)
        {
            // tap() for four samples: the window gain, then the grid point and its neighbour,
            // each read from the memory as it stood after that sample's write.
            const __m128 d = _mm_add_ps (_mm_load_ps (positions[t] + i), minDelay);
            const __m128 rise = _mm_sub_ps (d, minDelay);
            const __m128 fall = _mm_sub_ps (windowEnd, d);
            const __m128 riseGain = _mm_or_ps (_mm_and_ps (_mm_cmpge_ps (rise, fade), one),
                                               _mm_andnot_ps (_mm_cmpge_ps (rise, fade), _mm_div_ps (rise, fade)));
            const __m128 fallGain = _mm_or_ps (_mm_and_ps (_mm_cmpge_ps (fall, fade), one),
                                               _mm_andnot_ps (_mm_cmpge_ps (fall, fade), _mm_div_ps (fall, fade)));
            const __m128 windowGain = _mm_mul_ps (riseGain, fallGain);
            const __m128 heard =
                _mm_and_ps (_mm_and_ps (_mm_cmpgt_ps (rise, zero), _mm_cmpgt_ps (fall, zero)), _mm_cmpneq_ps (windowGain, zero));
            const int heardLanes = _mm_movemask_ps (heard);

            _mm_store_ps (heardTap[t] + i, zero);
            if (heardLanes == 0)
                continue;

            // min returns its second operand for a NaN, as the comparison in tap() does.
            const __m128 position = _mm_min_ps (_mm_mul_ps (_mm_add_ps (d, vExtra), gridRate), last);
            const __m128i whole = _mm_cvttps_epi32 (position);
            alignas (16) std::int32_t at[4];
            alignas (16) float fraction[4], windowGains[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (at), whole);
            _mm_store_ps (fraction, _mm_sub_ps (position, _mm_cvtepi32_ps (whole)));
            _mm_store_ps (windowGains, windowGain);

            for (int lane = 0; lane < 4; ++lane)
            {
                if ((heardLanes & (1 << lane)) == 0)
                    continue;
                const float* const memory = newest[i + lane];
                const DelayLine::Tap a = grid[at[lane]], b = grid[at[lane] + 1];
                const float* const pa = memory - a.whole;
                const float* const pb = memory - b.whole;
                const float y1 = pb[0] + b.fraction * (pb[-1] - pb[0]);
                const float y0 = pa[0] + a.fraction * (pa[-1] - pa[0]);
                heardTap[t][i + lane] = windowGains[lane] * (y0 + fraction[lane] * (y1 - y0));
            }
        }
    }

    for (int i = 0; i < n; ++i)
        out[i] = gain * (heardTap[0][i] + heardTap[1][i]);
}
#endif

#if NORL_DSP_WIDE
#define NORL_DOUBLE_WIDE __attribute__ ((target ("avx2")))
namespace
{
struct Halves
{
    __m256 firsts, seconds;
};

// Eight 8-byte pairs from base + 4 × index, in the lanes where mask (one 64-bit mask per lane, in
// two halves) is set, split into their first and second floats; zeros elsewhere.
__attribute__ ((always_inline)) NORL_DOUBLE_WIDE inline Halves gatherPairs (const void* base, __m256i index,
                                                                            const __m256i (&mask)[2]) noexcept
{
    const __m256i zeros = _mm256_setzero_si256();
    const auto* const pairs = static_cast<const long long*> (base);
    const __m256 low =
        _mm256_castsi256_ps (_mm256_mask_i32gather_epi64 (zeros, pairs, _mm256_castsi256_si128 (index), mask[0], 4));
    const __m256 high =
        _mm256_castsi256_ps (_mm256_mask_i32gather_epi64 (zeros, pairs, _mm256_extracti128_si256 (index, 1), mask[1], 4));
    // The shuffles leave lanes 0, 1, 4, 5 in the low half and 2, 3, 6, 7 in the high half.
    const __m256i firsts = _mm256_castps_si256 (_mm256_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0)));
    const __m256i seconds = _mm256_castps_si256 (_mm256_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1)));
    return { _mm256_castsi256_ps (_mm256_permute4x64_epi64 (firsts, _MM_SHUFFLE (3, 1, 2, 0))),
             _mm256_castsi256_ps (_mm256_permute4x64_epi64 (seconds, _MM_SHUFFLE (3, 1, 2, 0))) };
}
} // namespace
// sideRun eight samples at a time: the same arithmetic lane for lane, with the grid points and
// the memory read by AVX2 gathers, only in the lanes where the tap is heard.
NORL_DOUBLE_WIDE void DoubleEngine::sideRunWide (const Positions* positions, float delayMs, float gain, const float* origin,
                                                 const std::int32_t* newestAt, float* out, int n) const noexcept
{
    const float extra = std::max (delayMs - doubler::kMinDelayMs, 0.0f) * 0.001f;

    const __m256 minDelay = _mm256_set1_ps (kMinDelay), windowEnd = _mm256_set1_ps (kWindowEnd), fade = _mm256_set1_ps (kFade);
    const __m256 one = _mm256_set1_ps (1.0f), zero = _mm256_setzero_ps(), gridRate = _mm256_set1_ps (kGridRate);
    const __m256 vExtra = _mm256_set1_ps (extra), last = _mm256_set1_ps (lastGridPoint);

    // The grid as pairs of { whole, fraction }, so that it can be gathered by index.
    const auto* const grid = reinterpret_cast<const int*> (gridPositions.data());
    static_assert (sizeof (DelayLine::Tap) == 2 * sizeof (int));

    alignas (32) float heardTap[2][kMaxRun + 8];
    for (int t = 0; t < 2; ++t)
    {
        for (int i = 0; i < n; i += 8)
        {
            const __m256 d = _mm256_add_ps (_mm256_load_ps (positions[t] + i), minDelay);
            const __m256 rise = _mm256_sub_ps (d, minDelay);
            const __m256 fall = _mm256_sub_ps (windowEnd, d);
            const __m256 riseFull = _mm256_cmp_ps (rise, fade, _CMP_GE_OQ), fallFull = _mm256_cmp_ps (fall, fade, _CMP_GE_OQ);
            const __m256 riseGain = _mm256_blendv_ps (_mm256_div_ps (rise, fade), one, riseFull);
            const __m256 fallGain = _mm256_blendv_ps (_mm256_div_ps (fall, fade), one, fallFull);
            const __m256 windowGain = _mm256_mul_ps (riseGain, fallGain);
            const __m256 heard =
                _mm256_and_ps (_mm256_and_ps (_mm256_cmp_ps (rise, zero, _CMP_GT_OQ), _mm256_cmp_ps (fall, zero, _CMP_GT_OQ)),
                               _mm256_cmp_ps (windowGain, zero, _CMP_NEQ_UQ));

            if (_mm256_movemask_ps (heard) == 0)
            {
                _mm256_store_ps (heardTap[t] + i, zero);
                continue;
            }

            // min returns its second operand for a NaN, as the comparison in tap() does.
            const __m256 position = _mm256_min_ps (_mm256_mul_ps (_mm256_add_ps (d, vExtra), gridRate), last);
            const __m256i whole = _mm256_cvttps_epi32 (position);
            const __m256 fraction = _mm256_sub_ps (position, _mm256_cvtepi32_ps (whole));

            // Each grid point's { whole, fraction } and each pair of neighbouring memory samples
            // come in one 8-byte read: gathers of four such pairs, then split into their halves.
            const __m256i heard64[2] = { _mm256_cvtepi32_epi64 (_mm256_castsi256_si128 (_mm256_castps_si256 (heard))),
                                         _mm256_cvtepi32_epi64 (_mm256_extracti128_si256 (_mm256_castps_si256 (heard), 1)) };
            const __m256i pair = _mm256_slli_epi32 (whole, 1);
            const auto [aWholes, aFraction] = gatherPairs (grid, pair, heard64);
            const auto [bWholes, bFraction] = gatherPairs (grid + 2, pair, heard64);
            const __m256i aWhole = _mm256_castps_si256 (aWholes), bWhole = _mm256_castps_si256 (bWholes);

            const __m256i at = _mm256_load_si256 (reinterpret_cast<const __m256i*> (newestAt + i));
            const __m256i aAt = _mm256_sub_epi32 (at, aWhole), bAt = _mm256_sub_epi32 (at, bWhole);
            const auto [a1, a0] = gatherPairs (origin - 1, aAt, heard64);
            const auto [b1, b0] = gatherPairs (origin - 1, bAt, heard64);

            const __m256 y1 = _mm256_add_ps (b0, _mm256_mul_ps (bFraction, _mm256_sub_ps (b1, b0)));
            const __m256 y0 = _mm256_add_ps (a0, _mm256_mul_ps (aFraction, _mm256_sub_ps (a1, a0)));
            const __m256 y = _mm256_mul_ps (windowGain, _mm256_add_ps (y0, _mm256_mul_ps (fraction, _mm256_sub_ps (y1, y0))));
            _mm256_store_ps (heardTap[t] + i, _mm256_and_ps (y, heard)); // an unheard tap is exactly +0
        }
    }

    for (int i = 0; i < n; ++i)
        out[i] = gain * (heardTap[0][i] + heardTap[1][i]);
}
#endif
} // namespace norl::dsp
