#pragma once

#include <cmath>
#include <cstdint>

namespace norl::dsp
{
/** Modulator phases as whole counts of 2^-32 of a cycle, held in 32 bits.

    The count wraps exactly where the cycle does, and n steps of s land exactly where one step of
    n·s does (modulo 2^32), so a modulator that has not run for a while is moved on to the very
    phase it would have reached sample by sample with one multiplication. A float phase cannot
    do that: its additions round differently at every magnitude it passes through.
*/
namespace phaseCount
{
inline constexpr double kPerCycle = 4294967296.0; // 2^32

/** cycles (negative ones backwards) as the nearest count, whole cycles dropped; anything not
    finite counts as 0. */
inline std::uint32_t countOf (double cycles) noexcept
{
    const double within = std::fmod (cycles, 1.0); // exact, and under one cycle, so the count fits
    if (! std::isfinite (within))
        return 0;
    // A negative count wraps to its place below 2^32, as unsigned conversion defines.
    return static_cast<std::uint32_t> (static_cast<std::int64_t> (std::llround (within * kPerCycle)));
}

/** The phase n steps on. */
inline std::uint32_t advance (std::uint32_t phase, std::uint32_t step, int n) noexcept
{
    return phase + step * static_cast<std::uint32_t> (n);
}

/** The phase in cycles, in [0, 1), cut to 24 bits, so that the float holds it exactly. */
inline float toCycles (std::uint32_t phase) noexcept { return static_cast<float> (phase >> 8) * 0x1p-24f; }
} // namespace phaseCount
} // namespace norl::dsp
