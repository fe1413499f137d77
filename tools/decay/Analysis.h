#pragma once

// Measurements of an effect's response for `tellane-render --analyze`: octave bands, decay times,
// envelopes and echoes. Plain functions of sample vectors (the standard library only), so that
// tests can feed them signals whose decay and echoes are known.

#include <array>
#include <cstddef>
#include <vector>

namespace norlrender::analysis
{
inline constexpr int kNumBands = 9;

/** Octave-band centres on the base-2 series through 1 kHz, 62.5 Hz to 16 kHz; labelled with the
    usual nominal figures (63 Hz for the first). */
inline constexpr std::array<double, kNumBands> kBandCentres {
    62.5, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0
};

/** The nominal label of each band: "63" to "16k". */
inline constexpr std::array<const char*, kNumBands> kBandLabels { "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k" };

/** The signal through the octave band around centreHz: sixth-order Butterworth high- and
    low-passes at the band's edges, centre / sqrt 2 and centre x sqrt 2. The low-pass is left out
    when its edge lies above 0.45 x rate, where the rate itself closes the band.

    With `backwards` the filters run from the last sample to the first. A band filter rings for
    about 2 / bandwidth seconds after an impulse, longer than a short decay of the lowest bands;
    run backwards, that ringing lies before the sound instead of in its decay. */
std::vector<double> octaveBand (const std::vector<double>& x, double rate, double centreHz, bool backwards);

/** Which stretch of a decay curve a fit used: none (the curve never fell 25 dB), -5 to -25 dB
    (T20) or -5 to -35 dB (T30). */
enum class FitRange
{
    none,
    t20,
    t30
};

/** A decay time fitted to a decay curve: the time to fall 60 dB at the fitted slope. */
struct DecayFit
{
    FitRange range = FitRange::none;
    double rt60 = 0.0; // seconds; 0 when range is none

    bool valid() const noexcept { return range != FitRange::none; }
};

/** Fits a straight line to a falling decay curve in dB relative to its start, one value a
    sample, over its fall from -5 to -35 dB (T30); if it never reaches -35 dB, from -5 to -25 dB
    (T20); if it never reaches that either, no fit. A fit that does not fall is no fit either.

    The fit is least squares of the time at which the curve first reaches each level of the
    range, in steps of 0.1 dB, against the level. On a smooth decay this is the usual straight
    fit. On the staircase of sparse echoes (a long slap with feedback), whose flat stretches lie
    below the decay's line, each step counts by the decibels it falls rather than by the time it
    stays flat: a fit over time would flatten wherever the range holds only a step or two. */
DecayFit fitDecay (const std::vector<double>& curveDb, double rate);

/** Signals of equal length, one per channel, whose energies add: the decay of a stereo response
    is that of its two channels together. */
using Channels = std::vector<std::vector<double>>;

/** Schroeder's backward integration: for each sample, the energy of all channels from it to the
    end plus `energyBeyond` (what the response would still have held after its last sample), in
    dB relative to the whole. Silence gives -300 dB rather than minus infinity. */
std::vector<double> backwardIntegralDb (const Channels& x, double energyBeyond = 0.0);

/** The decay time of an impulse response (in one band): a fit to its Schroeder curve. A response cut off before it has
   died away bends its curve down at the end, so the energy it would still have held is estimated from its last tenth,
   continuing the fitted slope, and added before fitting again. */
DecayFit impulseDecay (const Channels& response, double rate);

/** The decay time from interrupted noise (in one band): the energy of the output after each
    burst's end (one Channels per burst, each starting where its burst ends), averaged over the
    bursts, then fitted as impulseDecay fits a response's energy. For an exponential decay the
    backward integration keeps the slope, and it smooths what the averaging of a few bursts
    leaves of the noise. Each decay is filtered to the band on its own: run backwards over the
    whole recording, a band filter would carry the next burst's onset into the end of a decay. */
DecayFit burstDecay (const std::vector<Channels>& decays, double rate);

/** The envelope: RMS level of consecutive windows of `window` samples in dB relative to
    `reference` (a level of 1 is reference dB); silence gives -300 dB. */
std::vector<double> envelopeDb (const std::vector<double>& x, size_t window, double reference);

/** One peak of a response: its time and its level in dB relative to the reference. */
struct Echo
{
    double seconds;
    double levelDb;
};

/** The distinct peaks of a response: samples whose magnitude is a local maximum, no more than
    `rangeDb` below the largest, taken strongest first and keeping only those at least
    `minGapSeconds` from every peak already taken, at most `maxCount`. Each time and level is
    refined between samples by a parabola through the peak and its neighbours, and the levels are
    in dB relative to `reference`. Sorted by time. */
std::vector<Echo> findEchoes (const std::vector<double>& x, double rate, double reference, double rangeDb, double minGapSeconds,
                              size_t maxCount);

/** Tick values for an axis from `low` to `high`: the multiples inside the range of the step,
    1, 2 or 5 times a power of ten, nearest (on a log scale) to `wanted` equal divisions; lowest
    first. */
std::vector<double> axisTicks (double low, double high, int wanted);
} // namespace norlrender::analysis
