// The kernels on four lanes, with the build's own flags (SSE2 on x86-64).

#include "Kernels.h"

#if NORL_DSP_SSE2

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <math.h>

namespace norl::dsp::sse2
{
#include "simd/Four.h"

#include "kernels/DoubleTaps.h"
#include "kernels/PathSteps.h"
#include "kernels/RunStages.h"

// Samples per vector here, so conditionGroups and mixGroups leave up to three at the end to the
// caller: from 0 with n = 10 they return 8.
const int kGroup = F4::size;

int conditionGroups (const float* left, const float* right, float* q, int i, int n, float& peak) noexcept
{
    // The explicit F4 picks the template; without it this function would call itself.
    return conditionGroups<F4> (left, right, q, i, n, peak);
}

// With 16 groups, five over the knee (4 × 5 > 16) limit every group, four do not.
int mixGroups (const float* in, const float* wet, float* out, int i, int n, float s, float mix, float gain, float& peak) noexcept
{
    return mixGroups<F4> (in, wet, out, i, n, s, mix, gain, peak);
}

void sideTaps (const float* const (&positions)[2], float extra, float gain, const DelayLine::Tap* gridPositions,
               float lastGridPoint, const float* origin, const std::int32_t* newestAt, float* out, int n) noexcept
{
    sideTaps<F4> (positions, extra, gain, gridPositions, lastGridPoint, origin, newestAt, out, n);
}

// Runs are 16 samples here: a nonzero at 20 returns 16, from 0.
int skipZeros (const float* left, const float* right, int i, int end) noexcept { return skipZeros<F4> (left, right, i, end); }
} // namespace norl::dsp::sse2

#endif
