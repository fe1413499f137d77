#pragma once

#include "Simd.h"

#include <cstddef>
#include <initializer_list>

namespace norl::dsp
{
namespace sineSeries
{
// The odd Taylor coefficients of sin((π/2)·y), for y the folded phase in quarter waves.
inline constexpr double h = 1.5707963267948966192313216916398; // π/2
inline constexpr double c1 = h;
inline constexpr double c3 = -c1 * h * h / 6.0;
inline constexpr double c5 = -c3 * h * h / 20.0;
inline constexpr double c7 = -c5 * h * h / 42.0;
inline constexpr double c9 = -c7 * h * h / 72.0;
inline constexpr double c11 = -c9 * h * h / 110.0;
inline constexpr double c13 = -c11 * h * h / 156.0;
} // namespace sineSeries

/** sin(2π·phase) for a phase in cycles, 0 <= phase < 1.

    An odd Taylor polynomial of degree 13 on the folded quarter wave, evaluated in double: its error
    (below 1e-9) vanishes in the float result, at a fraction of the cost of std::sin.
*/
inline float sinCycles (float phase) noexcept
{
    using namespace sineSeries;
    double y = 4.0 * static_cast<double> (phase); // quarter waves, [0, 4)
    y = y > 3.0 ? y - 4.0 : y;                    // (-1, 3]
    y = y > 1.0 ? 2.0 - y : y;                    // [-1, 1]

    const double y2 = y * y;
    return static_cast<float> (y * (c1 + y2 * (c3 + y2 * (c5 + y2 * (c7 + y2 * (c9 + y2 * (c11 + y2 * c13)))))));
}

/** sinCycles of count rows of four phases, their steps interleaved so that the rows' chains of
    dependent steps overlap; each lane equals sinCycles of its phase bit for bit. */
template <std::size_t count>
inline void sinCycles (const float (*phases)[4], simd::F4 (&sines)[count]) noexcept
{
    using namespace simd;
    using namespace sineSeries;
    constexpr std::size_t halves = 2 * count;

    D2 y[halves], y2[halves], poly[halves];
    for (std::size_t k = 0; k < halves; ++k)
    {
        const F4 phase = load (phases[k / 2]);
        y[k] = broadcastDouble (4.0) * (k % 2 == 0 ? lowToDouble (phase) : highToDouble (phase));
        y[k] = replaceAbove (y[k], broadcastDouble (3.0), y[k] - broadcastDouble (4.0));
        y[k] = replaceAbove (y[k], broadcastDouble (1.0), broadcastDouble (2.0) - y[k]);
        y2[k] = y[k] * y[k];
        poly[k] = broadcastDouble (c11) + y2[k] * broadcastDouble (c13);
    }
    for (const double c : { c9, c7, c5, c3, c1 })
        for (std::size_t k = 0; k < halves; ++k)
            poly[k] = broadcastDouble (c) + y2[k] * poly[k];
    for (std::size_t k = 0; k < count; ++k)
        sines[k] = toFloats (y[2 * k] * poly[2 * k], y[2 * k + 1] * poly[2 * k + 1]);
}

/** sinCycles of four phases at once: one row of the form above. */
inline simd::F4 sinCycles (simd::F4 phase) noexcept
{
    alignas (16) float row[1][4];
    simd::store (row[0], phase);
    simd::F4 out[1];
    sinCycles (row, out);
    return out[0];
}
} // namespace norl::dsp
