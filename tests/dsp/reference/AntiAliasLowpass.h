#pragma once

#include "Biquad.h"

#include <algorithm>

namespace norl::reference
{
/** Eighth-order Butterworth low-pass at min(0.49·fs, 12500) Hz: four low-pass sections in series.

    Every short-delay program feeds its input through one, so that its interpolated, moving or
    resampled reads have little above 12.5 kHz to fold back.
*/
struct AntiAliasLowpass
{
    static constexpr int numSections = 4;
    static constexpr double kCutoffHz = 12500.0;

    /** The divisor 2Q of each section in processing order (Butterworth Q 0.5098, 0.6013, 0.9, 2.5629). */
    static constexpr double kTwoQ[numSections] = { 1.0196, 1.2026, 1.8, 5.1258 };

    /** Sets the coefficients for the rate and zeroes the states. */
    void prepare (double fs) noexcept
    {
        const double cutoff = std::min (0.49 * fs, kCutoffHz);
        for (int i = 0; i < numSections; ++i)
            sections[i].setLowpass (fs, cutoff, kTwoQ[i]);
        clear();
    }

    /** Zeroes the section states; the coefficients stay. */
    void clear() noexcept
    {
        for (auto& section : sections)
            section.clear();
    }

    float process (float x) noexcept
    {
        for (auto& section : sections)
            x = section.process (x);
        return x;
    }

    Biquad sections[numSections];
};
} // namespace norl::reference
