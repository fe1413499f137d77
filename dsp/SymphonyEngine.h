#pragma once

#include "DelayLine.h"

/** SYMPHONY: three moving chorus voices, one shared by both sides and one private to each. */
class SymphonyEngine final
{
public:
    /** Sizes the chorus memory for the rate and clears it. */
    void prepare (double fs);

    /** Zeroes the memory and the filter states and restarts both modulators at phase 0. */
    void clear() noexcept;

    /** One sample: u is the faded conditioned input; speed in Hz, depth in percent. */
    void process (float u, float speedHz, float depthPercent, float& left, float& right) noexcept;

    double sampleRate = 48000.0;

private:
    DelayLine line;
};
