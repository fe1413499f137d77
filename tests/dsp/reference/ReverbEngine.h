#pragma once

#include "Biquad.h"
#include "DelayLine.h"

#include <ReverbVoice.h>

#include <cstdint>

namespace norl::reference
{
using dsp::ReverbVoice;

/** HALL and PLATE written plainly, one scalar step after another, as the engine computed them
    before it was vectorised: the optimised engine must agree with it sample by sample. */
class ReverbEngine final
{
public:
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;
    static constexpr int kBaseLineLengths[numLines] = { 601, 743, 887, 1031, 1193, 1361, 1523, 1709 };
    static constexpr int kBaseDiffuserLengths[numDiffusers] = { 101, 167, 241, 317 };

    void prepare (double fs);
    void setVoice (const ReverbVoice* v, bool force);
    void clear();
    void setDecay (float time, float high);
    void process (float in, float& left, float& right);

    /** The one-pole damping coefficient in closed form, as the engine computes it. */
    static double dampingFor (double lossDb, double c);

    /** The same coefficient found by bisection: 40 halvings of [0, 0.999], the midpoint of the
        last interval. */
    static double bisectDamping (double lossDb, double c);

    double sampleRate = 48000.0;

    /** Whether setDecay takes the decay's formulas as they are stated, the line gains as a power
        of ten and the damping by bisection, instead of the engine's exponential and closed form.
        The engine agrees with them to float rounding, not bit for bit. */
    bool statedDecay = false;

private:
    const ReverbVoice* voice = &dsp::kHall;
    DelayLine lines[numLines];
    float length[numLines] {};
    float lineGain[numLines] {};
    float damping[numLines] {};
    float dampState[numLines] {};
    DelayLine diffusers[numDiffusers];
    DelayLine early;
    std::uint32_t lfoPhase[4] {}; // in 2^-32 cycles
    float modDepth = 6.0f;
    float wetGain = 1.0f;
    float lastTime = -1.0f, lastHigh = -1.0f;
    bool dirty = true;
    Biquad lowpassAL, lowpassBL, lowpassAR, lowpassBR, shelfL, shelfR, highpassL, highpassR;
};
} // namespace norl::reference
