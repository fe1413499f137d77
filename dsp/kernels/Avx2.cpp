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

using Lanes = F8;
#include "kernels/Definitions.h"
} // namespace norl::dsp::avx2
#endif
