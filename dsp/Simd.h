#pragma once

#include <cstdint>
#include <cstring>

// SSE2 is part of every x86-64 processor, so it needs no run-time check; elsewhere, or where the
// build asks for the plain path (NORL_DSP_SCALAR), the same operations run lane by lane in plain
// C++. Every operation is the IEEE operation of its lanes, so both paths give the same results bit
// for bit.
#if ! defined(NORL_DSP_SCALAR) && (defined(__SSE2__) || defined(_M_X64))
#define NORL_DSP_SSE2 1
#include <emmintrin.h>
#else
#define NORL_DSP_SSE2 0
#endif

// AVX2 is not: the kernels have a form for it (kernels/Avx2.cpp), taken only where the processor
// has it.
#if NORL_DSP_SSE2 && defined(__GNUC__) && defined(__x86_64__)
#define NORL_DSP_WIDE 1
#include <immintrin.h>
#else
#define NORL_DSP_WIDE 0
#endif

namespace norl::dsp::simd
{
/** Whether this processor runs the AVX2 forms. */
inline bool hasWide() noexcept
{
#if NORL_DSP_WIDE
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}

/** How many samples the run forms' kernels take at once. */
enum class Width
{
    four = 4,
    eight = 8
};

/** The one choice of width, made at prepare: eight where the processor runs the AVX2 kernels and
    wide forms are allowed (tests switch them off to compare the widths), else four. */
inline Width widthFor (bool wideAllowed) noexcept { return wideAllowed && hasWide() ? Width::eight : Width::four; }

#include "simd/Four.h"

/** A second-order section run on several independent channels at once, one per lane, with the
    arithmetic of Biquad::process in each lane. */
struct BiquadLanes
{
    F4 b0 = broadcast (1.0f), b1 = zero(), b2 = zero(), a1 = zero(), a2 = zero();
    F4 s1 = zero(), s2 = zero();

    F4 process (F4 x) noexcept
    {
        const F4 y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { s1 = s2 = zero(); }
};
} // namespace norl::dsp::simd
