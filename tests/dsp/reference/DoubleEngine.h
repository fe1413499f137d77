#pragma once

#include "AntiAliasLowpass.h"
#include "DelayLine.h"

namespace norl::reference
{
/** DOUBLE written plainly: the pitch ratio, fmod and the grid positions worked out afresh for
    every sample and every read. */
class DoubleEngine final
{
public:
    void prepare (double fs);
    void clear();
    void process (float u, float leftCents, float rightCents, float leftDelayMs, float rightDelayMs, float& left,
                  float& right);

    double sampleRate = 48000.0;

private:
    float side (int index, float cents, float delayMs);

    DelayLine line;
    AntiAliasLowpass lowpass;
    float phase[2] { 0.02671f, 0.02033f };
};
} // namespace norl::reference
