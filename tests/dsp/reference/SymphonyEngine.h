#pragma once

#include "AntiAliasLowpass.h"
#include "DelayLine.h"

#include <cstdint>

namespace norl::reference
{
/** SYMPHONY written plainly. Its three voices take their six sines from one sine and cosine per
    modulator, as the engine always has: a voice delay one float step away moves a sample of
    full-scale noise by more than the tolerance allowed, so the reference keeps those roundings. */
class SymphonyEngine final
{
public:
    void prepare (double fs);
    void clear();
    void process (float u, float speedHz, float depthPercent, float& left, float& right);

    double sampleRate = 48000.0;

private:
    DelayLine line;
    AntiAliasLowpass lowpass;
    std::uint32_t phase[2] {}; // in 2^-32 cycles
};
} // namespace norl::reference
