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
using Lanes = F4;
#include "kernels/Definitions.h"
#endif
} // namespace norl::dsp::baseline
