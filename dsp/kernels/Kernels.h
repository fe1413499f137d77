#pragma once

// The run forms' kernels, each written once over the vector vocabulary and built once per
// instruction set: Baseline.cpp with the build's own flags (four lanes; plain C++ where SSE2 is not
// there), Avx2.cpp with AVX2 (eight lanes). Each unit's inline functions live in its own namespace,
// so none compiled for AVX2 can stand in for one an SSE2 caller needs. Callers choose the unit
// with the width that prepare decided (simd::widthFor).

#include "DelayLine.h"
#include "ReverbState.h"
#include "Simd.h"

#include <cstdint>

namespace norl::dsp
{
namespace baseline
{
#include "kernels/Entries.h"
} // namespace baseline

#if NORL_DSP_WIDE
namespace avx2
{
#include "kernels/Entries.h"
} // namespace avx2
#endif
} // namespace norl::dsp
