#pragma once

// The audio path's stages before and after the engines: the input conditioned to mono, the wet
// signal limited and mixed with the dry, one sample at a time and over runs of samples.

#include <kernels/Kernels.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <math.h>

namespace norl
{
#include <kernels/PathSteps.h>

// The run forms give, sample for sample and bit for bit, what conditionInput, limitOutput and the
// mix give one sample at a time: the DSP's kernels take whole groups (eight lanes at a time with
// `wide`, only where simd::hasWide() says so, then four), the one-sample forms the rest.

/** q[i] = conditionInput of the mono input: left[i], or (left[i] + right[i]) × 0.5 when right is
    given. Returns the largest |q[i]|, at least `peak`. */
inline float conditionInputs (const float* left, const float* right, float* q, int n, float peak,
                              [[maybe_unused]] bool wide = false) noexcept
{
    int i = 0;
#if NORL_DSP_WIDE
    if (wide)
        i = dsp::avx2::conditionGroups (left, right, q, i, n, peak);
#endif
#if NORL_DSP_SSE2
    if (n - i >= 4) // after eight at a time, a group of four at most
        i = dsp::baseline::conditionGroups (left, right, q, i, n, peak);
#endif

    for (; i < n; ++i)
    {
        q[i] = conditionInput (right != nullptr ? (left[i] + right[i]) * 0.5f : left[i]);
        peak = std::max (peak, std::abs (q[i]));
    }
    return peak;
}

/** u[i] = fade × q[i]: the engines' input over a run. */
inline void fadeRun (const float* q, float* u, int n, float fade) noexcept
{
    for (int i = 0; i < n; ++i)
        u[i] = fade * q[i];
}

/** The output of one side: out[i] = (in[i] × (1 - mix) + limitOutput (wet[i] × s) × mix) × gain,
    written over `in` (out may be in). Returns the largest |out[i]|, at least `peak`; a NaN output
    leaves the peak alone. `wide` as for conditionInputs. */
inline float mixOutputs (const float* in, const float* wet, float* out, int n, float s, float mix, float gain, float peak,
                         [[maybe_unused]] bool wide = false) noexcept
{
    int i = 0;
#if NORL_DSP_WIDE
    if (wide)
        i = dsp::avx2::mixGroups (in, wet, out, i, n, s, mix, gain, peak);
#endif
#if NORL_DSP_SSE2
    if (n - i >= 4)
        i = dsp::baseline::mixGroups (in, wet, out, i, n, s, mix, gain, peak);
#endif

    const float dry = 1.0f - mix;
    for (; i < n; ++i)
    {
        const float o = (in[i] * dry + limitOutput (wet[i] * s) * mix) * gain;
        out[i] = o;
        peak = std::max (peak, std::abs (o));
    }
    return peak;
}
} // namespace norl
