#pragma once

#include "DelayLine.h"

/** SLAP: a stereo slap-back echo whose left repeats feed back. */
class SlapEngine final
{
public:
    /** Sizes the echo memory for the rate and clears it. */
    void prepare (double fs);

    /** Zeroes the memory and the filter states without allocating. */
    void clear() noexcept;

    /** One sample: u is the faded conditioned input; times in ms, feedback 0..0.99. */
    void process (float u, float ltimeMs, float rtimeMs, float feedback, float& left, float& right) noexcept;

    double sampleRate = 48000.0;

private:
    DelayLine line;
};
