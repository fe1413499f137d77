// The kernels on eight lanes: this unit alone is compiled with AVX2 (-mavx2, and no FMA and no
// contraction of a product and a sum into one rounding: every lane rounds as the four-lane form
// does). Everything it compiles is in its own namespace, its vocabulary included.

#include "Simd.h"

#if NORL_DSP_WIDE
#include "DoubleEngine.h"
#include "Kernels.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <math.h>

namespace norl::dsp::avx2
{
#include "simd/Four.h"

// After Four.h, whose F4 its halves are.
#include "simd/Eight.h"

#include "kernels/LineGains.h"

int lineGainSeries (double shift, const double* coefficient, const double* anchor, double margin, float* gains) noexcept
{
    return lineGainSeries<D4> (shift, coefficient, anchor, margin, gains);
}

#if 1
// Ring.h first: the reverb kernel stores through it.
#include "kernels/Ring.h"

#include "kernels/DoubleTaps.h"
#include "kernels/PathSteps.h"
#include "kernels/ReverbGroup.h"
#include "kernels/RunStages.h"

void reverbGroup (reverb::GroupState& state, const float* in, float* wetPairs, float* earlyPairs, const reverb::FourDecays& first,
                  const reverb::FourDecays& second) noexcept
{
    reverbGroup<F8> (state, in, wetPairs, earlyPairs, first, second);
}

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
#endif
} // namespace norl::dsp::avx2
#endif
