#pragma once

#include "Biquad.h"
#include "DelayLine.h"
#include "ReverbVoice.h"
#include "Simd.h"

#include <cstdint>
#include <vector>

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
    int getDiffuserLength (int i) const noexcept { return diffuserLength[i]; }
    int getEarlyLength() const noexcept { return earlyLength; }

    /** The one-pole coefficient a whose loss -20·log10((1 - a) / √(a² - 2ac + 1)) equals
        lossDb at the reference frequency with cosine c, limited to [0, 0.999]. The closed form of
        the equation, written without cancellation. */
    static double dampingFor (double lossDb, double c) noexcept;

    double sampleRate = 48000.0;

private:
    void updateDamping (float fs) noexcept;
    void updateLineGains (float fs, float time) noexcept;
    void precomputeTaps() noexcept;
    void prepareModulation() noexcept;

    // The eight lines run as eight lanes: lanes 0 to 3 are the even lines 0, 2, 4, 6 and lanes 4
    // to 7 the odd, modulated lines 1, 3, 5, 7, so the four modulators fill one vector.
    static constexpr int kLineOfLane[numLines] = { 0, 2, 4, 6, 1, 3, 5, 7 };

    int maxLength = 2000;
    const ReverbVoice* voice = &kHall;
    float length[numLines] {};
    float lineGain[numLines] {};
    float damping[numLines] {};
    int diffuserLength[numDiffusers] {};
    int earlyLength = 0;
    alignas (16) float lfoPhase[4] {};
    float modDepth = 6.0f;
    float wetGain = 1.0f;
    float lastTime = -1.0f, lastHigh = -1.0f;
    bool dirty = true;

    // Every ring has a power-of-two length M and is indexed by one free-running sample counter, so
    // a position is a subtraction and a mask. Ring index i is stored at 1 + i and ring index M - 1
    // also at 0, so that an interpolated read finds both of its samples side by side in one load.
    // The diffusers share one ring of four-sample rows, one lane each.
    std::vector<float> lineStore, earlyStore, diffuserStore;
    std::int32_t counter = 0, counterMask = 0;
    std::int32_t lineMask = 0, lineStride = 0, earlyMask = 0, diffuserMask = 0;

    // Per lane, in lane order.
    alignas (16) std::int32_t lineBase[numLines] {};    // where the lane's ring starts
    alignas (16) std::int32_t lineOffset[numLines] {};  // 1 + whole delay of the line tap
    alignas (16) float lineFraction[numLines] {};       // zero: the line lengths are whole
    alignas (16) std::int32_t innerOffset[numLines] {}; // 1 + whole delay of the inner tap
    alignas (16) float innerFraction[numLines] {};
    alignas (16) float laneGain[numLines] {};
    alignas (16) float laneDamping[numLines] {};
    alignas (16) float dampState[numLines] {};
    alignas (16) float oddLength[4] {};

    // The modulator phases and the odd lines' delays for the next samples, from modulationIndex on.
    static constexpr int kModulationBlock = 16;
    alignas (16) float nextPhase[kModulationBlock][4] {};
    alignas (16) std::int32_t nextOddOffset[kModulationBlock][4] {};
    alignas (16) float nextOddFraction[kModulationBlock][4] {};
    int modulationIndex = kModulationBlock;

    // Early taps in groups of four lanes { left i, right i, left i + 1, right i + 1 }; unused
    // lanes have gain zero.
    static constexpr int kMaxTapGroups = 3;
    alignas (16) std::int32_t tapWhole[kMaxTapGroups][4] {};
    alignas (16) float tapFraction[kMaxTapGroups][4] {};
    alignas (16) float tapGain[kMaxTapGroups][4] {};
    alignas (16) std::int32_t tapIsNewest[kMaxTapGroups][4] {}; // all ones where the delay is under one sample
    int numTapGroups = 0;
    DelayLine::Tap onsetDelay;
    bool hasOnset = false;

    float lfoStep[4] {};
    double referenceCos = 0.0;

    // The last line gains computed exactly, for the time whose inverse is anchorInverse:
    // anchorGain[k] = exp(passCoefficient[k] × anchorInverse).
    static constexpr double kMaxAnchorDistance = 0.03; // |x - x0| within which the series holds
    alignas (16) double passCoefficient[numLines] {};
    alignas (16) double anchorGain[numLines] {};
    double anchorInverse = 0.0, anchorSpread = 0.0;
    bool anchored = false;

    simd::BiquadLanes shelf, lowpassA, lowpassB, highpass; // lane 0 left, lane 1 right
};
} // namespace norl::dsp
