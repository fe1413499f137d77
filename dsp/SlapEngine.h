#pragma once

#include "AntiAliasLowpass.h"
#include "DelayLine.h"

#include <cstdint>
#include <vector>

namespace norl::dsp
{
/** SLAP: a stereo slap-back echo whose left repeats feed back.

    The right side is a single repeat just short of "rtime". The left side repeats every "ltime",
    fed back through a short path (0.998 × "ltime") and a weaker long path at twice that interval,
    with a loop gain that stays below 0.98.
*/
class SlapEngine final
{
public:
    /** Length of the echo memory: the long feedback tap at the longest left time lies at 1996.06 ms. */
    static constexpr double kMemorySeconds = 2.1;

    /** Sizes the echo memory for the rate, sets the anti-alias low-pass and clears everything. */
    void prepare (double fs);

    /** Zeroes the memory and the filter states without allocating. */
    void clear() noexcept;

    /** One sample: u is the faded conditioned input; times in ms, feedback 0..0.99. */
    void process (float u, float ltimeMs, float rtimeMs, float feedback, float& left, float& right) noexcept;

    /** The echo memory's length in samples. */
    int getMemoryLength() const noexcept { return memoryLength; }

    double sampleRate = 48000.0;

private:
    // The memory as a ring of a power-of-two length M at least memoryLength, indexed by a
    // free-running counter: ring index i is stored at 1 + i and ring index M - 1 also at 0, so a
    // read finds both of its samples side by side in one load. Delays stay within memoryLength.
    std::vector<float> ring;
    std::int32_t mask = 0, counter = 0;
    int memoryLength = 1;
    AntiAliasLowpass lowpass;

    // Taken from the rate once, rather than per sample.
    float samplesPerMs = 48.0f;
    float maxDelay = 1.0f;
};
} // namespace norl::dsp
