#pragma once

#include "DelayLine.h"

/** DOUBLE: a detuned, delayed copy of the input on each side. */
class DoubleEngine final
{
public:
    /** Sizes the input memory for the rate, clears it and sets the start phases. */
    void prepare (double fs);

    /** Zeroes the memory and the filter states and restores the start phases. */
    void clear() noexcept;

    /** One sample: u is the faded conditioned input; detune in cents, extra delays in ms. */
    void process (float u, float leftCents, float rightCents, float leftDelayMs, float rightDelayMs,
                  float& left, float& right) noexcept;

    double sampleRate = 48000.0;

private:
    DelayLine line;
};
