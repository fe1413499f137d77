#pragma once

#include "Biquad.h"
#include "DelayLine.h"
#include "ReverbVoice.h"

namespace norl::dsp
{
/** HALL and PLATE: early-reflection taps, four series allpass diffusers, an eight-line feedback
    delay network with per-line damping and slow modulation, a fixed output matrix and per-channel
    output filters. The voice decides the character; time and high shape the decay.
*/
class ReverbEngine final
{
public:
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;

    /** Line lengths and diffuser lengths at 48 kHz (primes). */
    static constexpr int kBaseLineLengths[numLines] = { 601, 743, 887, 1031, 1193, 1361, 1523, 1709 };
    static constexpr int kBaseDiffuserLengths[numDiffusers] = { 101, 167, 241, 317 };

    /** Sizes every buffer for the rate, sets the output low-passes and installs the current voice
        again for the new rate, leaving the engine silent and ready to run. */
    void prepare (double fs);

    /** Installs a voice; without force, installing the current voice does nothing. */
    void setVoice (const ReverbVoice* v, bool force) noexcept;

    /** Silences all state; coefficients and the pending decay update stay. */
    void clear() noexcept;

    /** Recomputes line gains, damping and wet level when time or high differ from the last call. */
    void setDecay (float time, float high) noexcept;

    /** One sample through the engine. */
    void process (float in, float& left, float& right) noexcept;

    const ReverbVoice* getVoice() const noexcept { return voice; }
    int getMaxLength() const noexcept { return maxLength; }
    float getLength (int k) const noexcept { return length[k]; }
    float getLineGain (int k) const noexcept { return lineGain[k]; }
    float getDamping (int k) const noexcept { return damping[k]; }
    float getWetGain() const noexcept { return wetGain; }
    float getModDepth() const noexcept { return modDepth; }
    float getLfoPhase (int j) const noexcept { return lfoPhase[j]; }
    int getDiffuserLength (int i) const noexcept { return diffusers[i].size(); }
    int getEarlyLength() const noexcept { return early.size(); }

    /** The one-pole coefficient a whose loss -20·log10((1 - a) / √(a² - 2ac + 1)) equals
        lossDb at the reference frequency with cosine c, limited to [0, 0.999]. The closed form of
        the equation, written without cancellation. */
    static double dampingFor (double lossDb, double c) noexcept;

    double sampleRate = 48000.0;

private:
    void updateDamping (float fs) noexcept;
    void updateLineGains (float fs, float time) noexcept;
    void precomputeTaps() noexcept;

    int maxLength = 2000;
    const ReverbVoice* voice = &kHall;
    DelayLine lines[numLines];
    float length[numLines] {};
    float lineGain[numLines] {};
    float damping[numLines] {};
    float dampState[numLines] {};
    DelayLine diffusers[numDiffusers];
    DelayLine early;
    float lfoPhase[4] {};
    float modDepth = 6.0f;
    float wetGain = 1.0f;
    float lastTime = -1.0f, lastHigh = -1.0f;
    bool dirty = true;
    Biquad lowpassAL, lowpassBL, lowpassAR, lowpassBR, shelfL, shelfR, highpassL, highpassR;

    // Values that depend only on the rate and the voice, taken out of the per-sample path.
    struct EarlyTap
    {
        DelayLine::Tap delay;
        float gain;
    };
    EarlyTap tapsL[5] {}, tapsR[5] {};
    int numTapsL = 0, numTapsR = 0;
    DelayLine::Tap onsetDelay;
    bool hasOnset = false;
    DelayLine::Tap lineTap[numLines], innerTap[numLines];
    float lfoStep[4] {};
    double referenceCos = 0.0;
};
} // namespace norl::dsp
