#pragma once

#include "Simd.h"

#include <cstddef>
#include <initializer_list>

namespace norl::dsp
{
/** sin(2π·phase) for a phase in cycles, 0 <= phase < 1.

    An odd Taylor polynomial of degree 13 on the folded quarter wave, evaluated in double: its error
    (below 1e-9) vanishes in the float result, at a fraction of the cost of std::sin.
*/
inline float sinCycles (float phase) noexcept
{
    double y = 4.0 * static_cast<double> (phase); // quarter waves, [0, 4)
    y = y > 3.0 ? y - 4.0 : y;                    // (-1, 3]
    y = y > 1.0 ? 2.0 - y : y;                    // [-1, 1]

    constexpr double h = 1.5707963267948966192313216916398; // π/2
    constexpr double c1 = h;
    constexpr double c3 = -c1 * h * h / 6.0;
    constexpr double c5 = -c3 * h * h / 20.0;
    constexpr double c7 = -c5 * h * h / 42.0;
    constexpr double c9 = -c7 * h * h / 72.0;
    constexpr double c11 = -c9 * h * h / 110.0;
    constexpr double c13 = -c11 * h * h / 156.0;

    const double y2 = y * y;
    return static_cast<float> (y * (c1 + y2 * (c3 + y2 * (c5 + y2 * (c7 + y2 * (c9 + y2 * (c11 + y2 * c13)))))));
}

/** sinCycles of four phases at once: the same polynomial, the same double arithmetic in each lane,
    so every lane equals sinCycles of its phase bit for bit. */
inline simd::F4 sinCycles (simd::F4 phase) noexcept
{
    using namespace simd;
    constexpr double h = 1.5707963267948966192313216916398;
    constexpr double c1 = h;
    constexpr double c3 = -c1 * h * h / 6.0;
    constexpr double c5 = -c3 * h * h / 20.0;
    constexpr double c7 = -c5 * h * h / 42.0;
    constexpr double c9 = -c7 * h * h / 72.0;
    constexpr double c11 = -c9 * h * h / 110.0;
    constexpr double c13 = -c11 * h * h / 156.0;

    const auto half = [] (D2 p) {
        D2 y = broadcastDouble (4.0) * p;
        y = replaceAbove (y, broadcastDouble (3.0), y - broadcastDouble (4.0));
        y = replaceAbove (y, broadcastDouble (1.0), broadcastDouble (2.0) - y);
        const D2 y2 = y * y;
        D2 poly = broadcastDouble (c11) + y2 * broadcastDouble (c13);
        poly = broadcastDouble (c9) + y2 * poly;
        poly = broadcastDouble (c7) + y2 * poly;
        poly = broadcastDouble (c5) + y2 * poly;
        poly = broadcastDouble (c3) + y2 * poly;
        poly = broadcastDouble (c1) + y2 * poly;
        return y * poly;
    };
    return toFloats (half (lowToDouble (phase)), half (highToDouble (phase)));
}

/** sinCycles of count rows of four phases, their steps interleaved so that the rows' chains of
    dependent steps overlap; each lane equals sinCycles of its phase bit for bit. */
template <std::size_t count>
inline void sinCycles (const float (*phases)[4], simd::F4 (&sines)[count]) noexcept
{
    using namespace simd;
    constexpr double h = 1.5707963267948966192313216916398;
    constexpr double c1 = h;
    constexpr double c3 = -c1 * h * h / 6.0;
    constexpr double c5 = -c3 * h * h / 20.0;
    constexpr double c7 = -c5 * h * h / 42.0;
    constexpr double c9 = -c7 * h * h / 72.0;
    constexpr double c11 = -c9 * h * h / 110.0;
    constexpr double c13 = -c11 * h * h / 156.0;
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
} // namespace norl::dsp
