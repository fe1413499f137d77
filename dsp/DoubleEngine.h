#pragma once

#include "AntiAliasLowpass.h"
#include "DelayLine.h"
#include "PhaseCount.h"
#include "Simd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace norl::dsp
{
/** DOUBLE: a detuned, delayed copy of the input on each side.

    Each side is a two-tap crossfading delay-line pitch shifter. Its sweep position moves back
    through a 51.54 ms window at (ratio - 1) seconds per second, kept as a count of 2^-32 windows
    (see PhaseCount.h) that wraps with the window; the two taps sit half a window apart and
    are heard only while their delay lies between 12.1 and 40.2 ms, fading in and out over 2.33 ms,
    so the fades overlap exactly and the summed gain is 1. The taps read the input on a 31.25 kHz
    grid, interpolated between grid points, whatever the host rate.
*/
class DoubleEngine final
{
public:
    /** Shifter constants, in seconds. */
    static constexpr float kWindow = 0.05154f;
    static constexpr float kTapOffset = 0.02577f; // half the window
    static constexpr float kMinDelay = 0.0121f;
    static constexpr float kWindowEnd = 0.0402f;
    static constexpr float kFade = 0.00233f;
    static constexpr float kGridRate = 31250.0f;

    /** Sweep positions at construction, preparation and every clear: left, right. */
    static constexpr float kStartPhase[2] = { 0.02671f, 0.02033f };

    /** Length of the input memory: the longest read is about 0.314 s. */
    static constexpr double kMemorySeconds = 0.4;

    /** Sizes the input memory for the rate, clears it and sets the start phases. */
    void prepare (double fs);

    /** Zeroes the memory and the filter states and restores the start phases. */
    void clear() noexcept;

    /** Zeroes the memory and the filter states as clear() does, leaving the sweeps where they
        are: the engine falls silent without losing its place. */
    void silence() noexcept;

    /** Moves both sweeps on by n samples at the given detunes, to the positions that n calls of
        process would leave them at; the memory is not touched. */
    void skip (int n, float leftCents, float rightCents) noexcept;

    /** One sample: u is the faded conditioned input; detune in cents, extra delays in ms. */
    void process (float u, float leftCents, float rightCents, float leftDelayMs, float rightDelayMs, float& left,
                  float& right) noexcept;

    /** Up to kMaxRun samples with steady controls, exactly as that many calls of the one-sample
        form: each side's taps are worked out four or eight samples at a time (see setWideAllowed). */
    void process (const float* u, float leftCents, float rightCents, float leftDelayMs, float rightDelayMs, float* left,
                  float* right, int n) noexcept;

    static constexpr int kMaxRun = 128;

    /** Whether the run form may take its taps eight samples at a time where the processor has
        AVX2 (the results are the same bit for bit): on unless switched off, which only tests do,
        to check the four-sample form on such a processor too. Takes effect at the next prepare. */
    void setWideAllowed (bool allowed) noexcept { wideAllowed = allowed; }
    bool isWide() const noexcept { return width == simd::Width::eight; }

    /** One side's shifter output for this sample, after the input was written: index 0 is left,
        1 is right. Moves that side's sweep position by one sample. */
    float side (int index, float cents, float delayMs) noexcept;

    /** A side's sweep position in seconds, in [0, kWindow]. */
    float getPhase (int index) const noexcept { return positionOf (phase[index]); }

    int getMemoryLength() const noexcept { return line.size(); }

    /** The rate of the last prepare. */
    double getSampleRate() const noexcept { return sampleRate; }

private:
    // Set only by prepare, which sizes every buffer for it.
    double sampleRate = 48000.0;
    /** A sweep count in seconds: the count times the window over 2^32, worked out in double and
        rounded to float. */
    static float positionOf (std::uint32_t count) noexcept
    {
        return static_cast<float> (static_cast<double> (count) * (static_cast<double> (kWindow) / phaseCount::kPerCycle));
    }

    /** kStartPhase as the nearest count. */
    static std::uint32_t startCount (int index) noexcept
    {
        return phaseCount::countOf (static_cast<double> (kStartPhase[index]) / static_cast<double> (kWindow));
    }

    float tap (float position, float extra) const noexcept;
    void updateSweep (int index, float cents) noexcept;

    DelayLine line;
    AntiAliasLowpass lowpass;

    // The sweep positions in 2^-32 windows; each sample takes sweepStep away.
    std::uint32_t phase[2] { startCount (0), startCount (1) };

    // The sweep step per sample, recomputed only when a side's cents change.
    float lastCents[2] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() };
    std::uint32_t sweepStep[2] {};

    float floatRate = 48000.0f;
    simd::Width width = simd::Width::four;
    bool wideAllowed = true;

    // Host positions of the grid points, computed once per rate; lastGridPoint is the first that
    // reaches the end of the memory, and the table holds one point beyond it.
    std::vector<DelayLine::Tap> gridPositions;
    float lastGridPoint = 0.0f;
};

namespace doubler
{
inline constexpr float kLeftGain = 4.47f, kRightGain = 5.19f;
inline constexpr float kMinDelayMs = 0.1f; // "ldelay" and "rdelay" at their minimum add nothing
} // namespace doubler

// The per-sample path is defined here so that the caller's loop can inline it: the calls and the
// outputs passed through memory cost as much as a side's taps.
inline float DoubleEngine::tap (float position, float extra) const noexcept
{
    // Window gain clamp ((d - kMinDelay) / kFade, 0, 1) × clamp ((kWindowEnd - d) / kFade, 0, 1).
    // For positive floats x / y rounds to 1 or more exactly when x >= y, so the divisions are
    // needed only inside the fades.
    const float d = position + kMinDelay;
    const float rise = d - kMinDelay;
    const float fall = kWindowEnd - d;
    if (rise <= 0.0f || fall <= 0.0f)
        return 0.0f;

    const float gain = (rise >= kFade ? 1.0f : rise / kFade) * (fall >= kFade ? 1.0f : fall / kFade);
    if (gain == 0.0f)
        return 0.0f;

    // The comparison also sends a NaN to the last grid point. The grid position is never
    // negative here (d > kMinDelay, extra >= 0), so truncation is its floor.
    float grid = (d + extra) * kGridRate;
    grid = grid < lastGridPoint ? grid : lastGridPoint;
    const auto i = static_cast<std::size_t> (grid);
    const float fr = grid - static_cast<float> (i);

    // Read after this sample's write: a read at q returns the input q samples ago.
    const float y1 = line.read (gridPositions[i + 1]);
    const float y0 = line.read (gridPositions[i]);
    return gain * (y0 + fr * (y1 - y0));
}

inline void DoubleEngine::updateSweep (int index, float cents) noexcept
{
    if (cents != lastCents[index])
    {
        lastCents[index] = cents;
        const float ratio = std::exp2 (cents / 1200.0f);
        sweepStep[index] = phaseCount::countOf (static_cast<double> (ratio - 1.0f) / sampleRate / static_cast<double> (kWindow));
    }
}

inline float DoubleEngine::side (int index, float cents, float delayMs) noexcept
{
    updateSweep (index, cents);

    phase[index] -= sweepStep[index];
    const float p = positionOf (phase[index]);

    const float extra = std::max (delayMs - doubler::kMinDelayMs, 0.0f) * 0.001f;

    float pB = p + kTapOffset;
    if (pB >= kWindow)
        pB -= kWindow;

    return tap (p, extra) + tap (pB, extra);
}

inline void DoubleEngine::process (float u, float leftCents, float rightCents, float leftDelayMs, float rightDelayMs, float& left,
                                   float& right) noexcept
{
    line.write (lowpass.process (u));
    left = doubler::kLeftGain * side (0, leftCents, leftDelayMs);
    right = doubler::kRightGain * side (1, rightCents, rightDelayMs);
}
} // namespace norl::dsp
