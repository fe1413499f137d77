#pragma once

#include "AntiAliasLowpass.h"
#include "DelayLine.h"
#include "PhaseCount.h"

#include <cstdint>
#include <limits>

namespace norl::dsp
{
/** SYMPHONY: three moving chorus voices, one shared by both sides and one private to each.

    A fast and a slow modulator (the slow one 10.8 times slower) move every voice, each with its
    own phase offsets, around 4.25 ms within [0.2, 8.38] ms.
*/
class SymphonyEngine final
{
public:
    static constexpr int numVoices = 3;

    /** Length of the chorus memory: the longest voice delay is 8.38 ms. */
    static constexpr double kMemorySeconds = 0.012;

    /** Sizes the chorus memory for the rate, sets the anti-alias low-pass and clears everything. */
    void prepare (double fs);

    /** Zeroes the memory and the filter states and restarts both modulators at phase 0. */
    void clear() noexcept;

    /** Zeroes the memory and the filter states as clear() does, leaving the modulators where they
        are: the engine falls silent without losing its place in the chorus. */
    void silence() noexcept;

    /** Moves both modulators on by n samples at the given speed, to the phases that n calls of
        process would leave them at; the memory is not touched. */
    void skip (int n, float speedHz) noexcept;

    /** One sample: u is the faded conditioned input; speed in Hz, depth in percent. */
    void process (float u, float speedHz, float depthPercent, float& left, float& right) noexcept;

    /** n samples with steady controls, exactly as n calls of the one-sample form. */
    void process (const float* u, float speedHz, float depthPercent, float* left, float* right, int n) noexcept;

    /** The longest run the run form takes at once. */
    static constexpr int kMaxRun = 128;

    /** Modulator phases in cycles, cut to 24 bits: 0 the fast one, 1 the slow one. */
    float getPhase (int index) const noexcept { return phaseCount::toCycles (phase[index]); }

    /** The delay in samples that voice 0 (both sides), 1 (left) or 2 (right) read at the last sample. */
    float getVoiceDelay (int voice) const noexcept { return voiceDelay[voice]; }

    int getMemoryLength() const noexcept { return line.size(); }

    /** The rate of the last prepare. */
    double getSampleRate() const noexcept { return sampleRate; }

private:
    // Set only by prepare, which sizes every buffer for it.
    double sampleRate = 48000.0;
    void updateSteps (float speedHz) noexcept;

    /** The voices for one sample whose low-passed input is x, with the sines and cosines of the
        fast (index 0) and slow (1) modulators' phases and the depth m in [0, 2]. */
    inline void voices (float x, const double (&sine)[2], const double (&cosine)[2], float m, float& left, float& right) noexcept;

    DelayLine line;
    AntiAliasLowpass lowpass;
    std::uint32_t phase[2] {}; // in 2^-32 cycles, see PhaseCount.h

    // Taken from the rate, or from the last speed, rather than per sample.
    float samplesPerMs = 48.0f;
    float lastSpeed = std::numeric_limits<float>::quiet_NaN();
    std::uint32_t fastStep = 0, slowStep = 0;

    float voiceDelay[numVoices] {};
};
} // namespace norl::dsp
