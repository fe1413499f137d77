#pragma once

#include "AntiAliasLowpass.h"
#include "DelayLine.h"

#include <cstdint>

namespace norl::reference
{
/** DOUBLE written plainly: the pitch ratio, the sweep step and the grid positions worked out
    afresh for every sample and every read. */
class DoubleEngine final
{
public:
    void prepare (double fs);
    void clear();
    void process (float u, float leftCents, float rightCents, float leftDelayMs, float rightDelayMs, float& left, float& right);

    double sampleRate = 48000.0;

private:
    float side (int index, float cents, float delayMs);

    DelayLine line;
    AntiAliasLowpass lowpass;
    std::uint32_t phase[2] {}; // in 2^-32 windows of 0.05154 s, set by clear()
};
} // namespace norl::reference
