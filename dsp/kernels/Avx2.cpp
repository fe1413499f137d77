// The kernels on eight lanes: this unit alone is compiled with AVX2 (-mavx2, and no FMA and no
// contraction of a product and a sum into one rounding: every lane rounds as the four-lane form does).

#include "Kernels.h"

#if NORL_DSP_WIDE

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <math.h>

namespace norl::dsp::avx2
{
#include "simd/Four.h"

// After Four.h, whose F4 its halves are.
#include "simd/Eight.h"

#include "kernels/DoubleTaps.h"
#include "kernels/PathSteps.h"
#include "kernels/RunStages.h"

const int kGroup = F8::size;

int conditionGroups (const float* left, const float* right, float* q, int i, int n, float& peak) noexcept
{
    return conditionGroups<F8> (left, right, q, i, n, peak);
}

int mixGroups (const float* in, const float* wet, float* out, int i, int n, float s, float mix, float gain, float& peak) noexcept
{
    return mixGroups<F8> (in, wet, out, i, n, s, mix, gain, peak);
}

void sideTaps (const float* const (&positions)[2], float extra, float gain, const DelayLine::Tap* gridPositions,
               float lastGridPoint, const float* origin, const std::int32_t* newestAt, float* out, int n) noexcept
{
    sideTaps<F8> (positions, extra, gain, gridPositions, lastGridPoint, origin, newestAt, out, n);
}

int skipZeros (const float* left, const float* right, int i, int end) noexcept { return skipZeros<F8> (left, right, i, end); }
} // namespace norl::dsp::avx2

#endif
