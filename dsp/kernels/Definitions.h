// The kernels' entry points of one instruction set, defined on the unit's float vector type
// `Lanes`: included by each kernel unit inside its own namespace, after its vocabulary. No include
// guard.

// Ring.h first: the reverb kernel stores through it.
#include "kernels/Ring.h"

#include "kernels/DoubleTaps.h"
#include "kernels/PathSteps.h"
#include "kernels/ReverbGroup.h"
#include "kernels/RunStages.h"

void reverbGroup (reverb::GroupState& state, const float* in, float* wetPairs, float* earlyPairs, const reverb::FourDecays& first,
                  const reverb::FourDecays& second) noexcept
{
    reverbGroup<Lanes> (state, in, wetPairs, earlyPairs, first, second);
}

int conditionGroups (const float* left, const float* right, float* q, int i, int n, float& peak) noexcept
{
    return conditionGroups<Lanes> (left, right, q, i, n, peak);
}

int mixGroups (const float* in, const float* wet, float* out, int i, int n, float s, float mix, float gain, float& peak) noexcept
{
    return mixGroups<Lanes> (in, wet, out, i, n, s, mix, gain, peak);
}

void sideTaps (const float* const (&positions)[2], float extra, float gain, const DelayLine::Tap* gridPositions,
               float lastGridPoint, const float* origin, const std::int32_t* newestAt, float* out, int n) noexcept
{
    sideTaps<Lanes> (positions, extra, gain, gridPositions, lastGridPoint, origin, newestAt, out, n);
}

int skipZeros (const float* left, const float* right, int i, int end) noexcept { return skipZeros<Lanes> (left, right, i, end); }
