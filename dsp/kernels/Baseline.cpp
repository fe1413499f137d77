// The kernels on four lanes, with the build's own flags: SSE2 on x86-64. Where the build has no
// SSE2, or asks for the plain path, only the line gains are built here, in plain C++; the run forms
// then take the one-sample forms.

#include "DoubleEngine.h"
#include "Kernels.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <math.h>

namespace norl::dsp::baseline
{
#include "simd/Four.h"

#include "kernels/LineGains.h"

int lineGainSeries (double shift, const double* coefficient, const double* anchor, double margin, float* gains) noexcept
{
    return lineGainSeries<D2Pair> (shift, coefficient, anchor, margin, gains);
}

#if NORL_DSP_SSE2
// Ring.h first: the reverb kernel stores through it.
#include "kernels/Ring.h"

#include "kernels/DoubleTaps.h"
#include "kernels/PathSteps.h"
#include "kernels/ReverbGroup.h"
#include "kernels/RunStages.h"

void reverbGroup (reverb::GroupState& state, const float* in, float* wetPairs, float* earlyPairs, const reverb::FourDecays& first,
                  const reverb::FourDecays& second) noexcept
{
    reverbGroup<F4> (state, in, wetPairs, earlyPairs, first, second);
}

int conditionGroups (const float* left, const float* right, float* q, int i, int n, float& peak) noexcept
{
    return conditionGroups<F4> (left, right, q, i, n, peak);
}

int mixGroups (const float* in, const float* wet, float* out, int i, int n, float s, float mix, float gain, float& peak) noexcept
{
    return mixGroups<F4> (in, wet, out, i, n, s, mix, gain, peak);
}

void sideTaps (const float* const (&positions)[2], float extra, float gain, const DelayLine::Tap* gridPositions,
               float lastGridPoint, const float* origin, const std::int32_t* newestAt, float* out, int n) noexcept
{
    sideTaps<F4> (positions, extra, gain, gridPositions, lastGridPoint, origin, newestAt, out, n);
}

int skipZeros (const float* left, const float* right, int i, int end) noexcept { return skipZeros<F4> (left, right, i, end); }
#endif
} // namespace norl::dsp::baseline
