#pragma once

#include "AntiAliasLowpass.h"
#include "DelayLine.h"

#include <limits>
#include <vector>

namespace norl::dsp
{
/** DOUBLE: a detuned, delayed copy of the input on each side.

    Each side is a two-tap crossfading delay-line pitch shifter. Its sweep position moves through
    a 51.54 ms window at (ratio - 1) seconds per second; the two taps sit half a window apart and
    are heard only while their delay lies between 12.1 and 40.2 ms, fading in and out over 2.33 ms,
    so the fades overlap exactly and the summed gain is 1. The taps read the input on a 31.25 kHz
    grid, interpolated between grid points, whatever the host rate.
*/
class DoubleEngine final
{
public:
    /** Shifter constants, in seconds. */
    static constexpr float kWindow = 0.05154f;
    static constexpr float kTapOffset = 0.02577f; // half the window
    static constexpr float kMinDelay = 0.0121f;
    static constexpr float kWindowEnd = 0.0402f;
    static constexpr float kFade = 0.00233f;
    static constexpr float kGridRate = 31250.0f;

    /** Sweep positions at construction, preparation and every clear: left, right. */
    static constexpr float kStartPhase[2] = { 0.02671f, 0.02033f };

    /** Length of the input memory: the longest read is about 0.314 s. */
    static constexpr double kMemorySeconds = 0.4;

    /** Sizes the input memory for the rate, clears it and sets the start phases. */
    void prepare (double fs);

    /** Zeroes the memory and the filter states and restores the start phases. */
    void clear() noexcept;

    /** One sample: u is the faded conditioned input; detune in cents, extra delays in ms. */
    void process (float u, float leftCents, float rightCents, float leftDelayMs, float rightDelayMs, float& left,
                  float& right) noexcept;

    /** One side's shifter output for this sample, after the input was written: index 0 is left,
        1 is right. Moves that side's sweep position by one sample. */
    float side (int index, float cents, float delayMs) noexcept;

    /** A side's sweep position in seconds, in [0, kWindow]. */
    float getPhase (int index) const noexcept { return phase[index]; }

    int getMemoryLength() const noexcept { return line.size(); }

    double sampleRate = 48000.0;

private:
    float tap (float position, float extra) const noexcept;

    DelayLine line;
    AntiAliasLowpass lowpass;
    float phase[2] { kStartPhase[0], kStartPhase[1] };

    // The sweep step per sample, recomputed only when a side's cents change.
    float lastCents[2] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() };
    float sweepStep[2] {};

    float floatRate = 48000.0f;

    // Host positions of the grid points, computed once per rate; lastGridPoint is the first that
    // reaches the end of the memory, and the table holds one point beyond it.
    std::vector<DelayLine::Tap> gridPositions;
    float lastGridPoint = 0.0f;
};
} // namespace norl::dsp
