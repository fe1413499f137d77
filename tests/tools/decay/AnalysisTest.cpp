// The measurements behind `tellane-render --analyze`, on signals whose decay and echoes are known.

#include <Analysis.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using namespace norlrender::analysis;

namespace
{
constexpr double kRate = 48000.0;

/** The amplitude factor of a decay that falls 60 dB in rt60 seconds, after t seconds. */
double decayGain (double t, double rt60) { return std::pow (10.0, -3.0 * t / rt60); }

/** Noise whose octave bands decay at their own rates from its first sample: in each band, white
    noise filtered twice to the band (so that little of it lies in the next band), decaying
    exponentially. The filters run in for a quarter of a second before the
    signal starts, so that the lowest band is steady from its first sample. Each channel has its
    own noise. */
Channels bandDecayNoise (const std::array<double, kNumBands>& rt60, double seconds, int channels, unsigned seed)
{
    const auto length = static_cast<size_t> (seconds * kRate);
    const auto runIn = static_cast<size_t> (0.25 * kRate);
    std::mt19937 random (seed);
    std::normal_distribution<double> gauss;

    Channels out (static_cast<size_t> (channels), std::vector<double> (length, 0.0));
    for (auto& channel : out)
    {
        for (size_t b = 0; b < kNumBands; ++b)
        {
            std::vector<double> noise (runIn + length);
            for (auto& v : noise)
                v = gauss (random);
            const auto band = octaveBand (octaveBand (noise, kRate, kBandCentres[b], false), kRate, kBandCentres[b], false);
            for (size_t i = 0; i < length; ++i)
                channel[i] += band[runIn + i] * decayGain (static_cast<double> (i) / kRate, rt60[b]);
        }
    }
    return out;
}

Channels bandOf (const Channels& x, size_t band)
{
    Channels out;
    for (const auto& channel : x)
        out.push_back (octaveBand (channel, kRate, kBandCentres[band], true));
    return out;
}

/** How far a T30 fitted to decaying noise may stray: three standard deviations of the estimate,
    0.55 sqrt((1 + 1.52 / 10) / (N B T)) of T for N independent decays (the integrated impulse
    response counting as ten averaged decays) in an octave of bandwidth B = centre / sqrt 2, and
    never less than 3 %; plus `leak` for a case whose neighbouring bands decay more slowly. */
double tolerance (double centre, double rt60, int decays, double leak)
{
    const double sigma = 0.55 * std::sqrt ((1.0 + 1.52 / 10.0) / (decays * centre / std::sqrt (2.0) * rt60));
    return (std::max (0.03, 3.0 * sigma) + leak) * rt60;
}

struct DecayCase
{
    const char* name;
    std::array<double, kNumBands> rt60;
    double leak;
};

// Flat decays at the control's shortest and default times, and a dark hall whose highs die four
// times faster than its lows. An octave filter passes the next band's energy at -18 dB an octave
// from its centre, so a band whose upper neighbour rings half as long again has that neighbour
// in its late decay: the dark case allows 8 % for it.
const DecayCase kDecayCases[] = {
    { "shortest 0.3 s", { 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3 }, 0.0 },
    { "flat 2 s", { 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0 }, 0.0 },
    { "dark", { 3.2, 3.0, 2.8, 2.6, 2.4, 2.0, 1.6, 1.2, 0.8 }, 0.08 },
};
} // namespace

TEST (DecayAnalysis, ImpulseResponseDecayByBand)
{
    constexpr int channels = 2;
    for (const auto& c : kDecayCases)
    {
        const double longest = *std::max_element (c.rt60.begin(), c.rt60.end());
        const auto response = bandDecayNoise (c.rt60, 1.3 * longest, channels, 11);
        for (size_t b = 0; b < kNumBands; ++b)
        {
            const auto fit = impulseDecay (bandOf (response, b), kRate);
            const double expected = c.rt60[b];
            EXPECT_EQ (fit.range, FitRange::t30) << c.name << ", band " << kBandLabels[b];
            EXPECT_NEAR (fit.rt60, expected, tolerance (kBandCentres[b], expected, channels, c.leak))
                << c.name << ", band " << kBandLabels[b];
        }
    }
}

TEST (DecayAnalysis, CutOffResponseIsCompensatedOrRefused)
{
    // Cut at 0.8 x its decay time, a response has fallen only 48 dB: its Schroeder curve bends
    // down towards the end, and the fit must not follow it.
    const std::array<double, kNumBands> flat { 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0 };
    const auto cut = bandDecayNoise (flat, 1.6, 1, 5);
    const auto fit = impulseDecay (bandOf (cut, 4), kRate);
    ASSERT_TRUE (fit.valid());
    EXPECT_NEAR (fit.rt60, 2.0, tolerance (1000.0, 2.0, 1, 0.0));

    // Cut at a fifth of its decay time (12 dB), it cannot give a T20 at all.
    const auto tooShort = bandDecayNoise (flat, 0.4, 1, 5);
    EXPECT_FALSE (impulseDecay (bandOf (tooShort, 4), kRate).valid());
}

TEST (DecayAnalysis, NoiseBurstDecayByBand)
{
    // The sound after each of four bursts: noise at its steady level, decaying from the burst's
    // end, its own noise each time.
    constexpr int bursts = 4;
    for (const auto& c : kDecayCases)
    {
        const double longest = *std::max_element (c.rt60.begin(), c.rt60.end());
        std::vector<Channels> decays;
        for (unsigned k = 0; k < bursts; ++k)
            decays.push_back (bandDecayNoise (c.rt60, 1.3 * longest, 1, 100 + k));

        for (size_t b = 0; b < kNumBands; ++b)
        {
            std::vector<Channels> bandDecays;
            for (const auto& d : decays)
                bandDecays.push_back (bandOf (d, b));
            const auto fit = burstDecay (bandDecays, kRate);
            const double expected = c.rt60[b];
            EXPECT_EQ (fit.range, FitRange::t30) << c.name << ", band " << kBandLabels[b];
            EXPECT_NEAR (fit.rt60, expected, tolerance (kBandCentres[b], expected, bursts, c.leak))
                << c.name << ", band " << kBandLabels[b];
        }
    }
}

TEST (DecayAnalysis, SparseEchoesDecayAlongTheirSteps)
{
    // Repeats of an echo, falling the same number of decibels each time: a Schroeder curve of
    // flat steps. A fit over time would follow the flat stretches (with one step inside the range
    // it finds no fall at all); the decay is the repeats' own, 60 / (dB per repeat) x spacing.
    // With only two or three steps inside the 30 dB range, part of a step at either end of it
    // still counts, hence 12 %.
    struct Case
    {
        double spacing, dbPerRepeat, firstEnergy; // the first echo may carry both sides
    };
    const Case cases[] = { { 0.1, 6.0, 1.0 }, { 0.5, 15.0, 1.0 }, { 1.0, 23.0, 2.0 }, { 0.2, 10.0, 2.0 } };

    for (const auto& c : cases)
    {
        Channels x (1, std::vector<double> (static_cast<size_t> (10.0 * kRate), 0.0));
        for (int k = 0; 0.05 + k * c.spacing < 9.0; ++k)
        {
            const auto n = static_cast<size_t> ((0.05 + k * c.spacing) * kRate);
            const double gain = std::pow (10.0, -c.dbPerRepeat * k / 20.0) * (k == 0 ? std::sqrt (c.firstEnergy) : 1.0);
            x[0][n - 1] += 0.25 * gain;
            x[0][n] += 0.5 * gain;
            x[0][n + 1] += 0.25 * gain;
        }

        const double expected = 60.0 / c.dbPerRepeat * c.spacing;
        const auto fit = impulseDecay (x, kRate);
        EXPECT_NEAR (fit.rt60, expected, 0.12 * expected) << c.spacing << " s, " << c.dbPerRepeat << " dB";
    }
}

TEST (DecayAnalysis, FitRanges)
{
    // A straight line of -30 dB per second from 0 dB: RT60 2 s, with T30 when it reaches -35 dB,
    // T20 when it stops between -25 and -35 dB, nothing above -25 dB or when it does not fall.
    const auto line = [] (double seconds, double dbPerSecond) {
        std::vector<double> curve (static_cast<size_t> (seconds * kRate));
        for (size_t i = 0; i < curve.size(); ++i)
            curve[i] = dbPerSecond * static_cast<double> (i) / kRate;
        return curve;
    };

    const auto t30 = fitDecay (line (1.5, -30.0), kRate);
    EXPECT_EQ (t30.range, FitRange::t30);
    EXPECT_NEAR (t30.rt60, 2.0, 1e-4);

    const auto t20 = fitDecay (line (1.0, -30.0), kRate);
    EXPECT_EQ (t20.range, FitRange::t20);
    EXPECT_NEAR (t20.rt60, 2.0, 1e-4);

    EXPECT_FALSE (fitDecay (line (0.8, -30.0), kRate).valid());
    EXPECT_FALSE (fitDecay (line (2.0, 0.0), kRate).valid());
    EXPECT_FALSE (fitDecay ({}, kRate).valid());
}

TEST (EchoAnalysis, FindsEchoTimesAndLevels)
{
    struct Tap
    {
        double ms, gain;
    };
    struct Case
    {
        const char* name;
        std::vector<Tap> taps;
        double gapMs;
    };

    // Echoes as a slap-back, a doubler and a chorus make them: far apart, of either polarity, and
    // 1.5 ms apart (closer than the smallest gap asked for would merge).
    const Case cases[] = {
        { "slap with repeats", { { 100.0, 0.9 }, { 200.0, -0.45 }, { 300.0, 0.2 }, { 400.0, 0.05 } }, 1.0 },
        { "close pair", { { 10.0, 0.5 }, { 11.5, 0.25 }, { 30.0, -0.7 } }, 1.0 },
        { "chorus voices", { { 3.1, 0.4 }, { 4.25, 0.3 }, { 5.9, 0.35 } }, 0.25 },
    };

    for (const auto& c : cases)
    {
        // Each echo smeared over three samples, as a low-pass does, over a noise floor 80 dB down.
        std::vector<double> x (static_cast<size_t> (0.5 * kRate), 0.0);
        std::mt19937 random (3);
        std::uniform_real_distribution<double> floor (-1e-4, 1e-4);
        for (auto& v : x)
            v = floor (random);
        for (const auto& tap : c.taps)
        {
            const auto n = static_cast<size_t> (std::lround (tap.ms * kRate / 1000.0));
            x[n - 1] += 0.25 * tap.gain;
            x[n] += 0.5 * tap.gain;
            x[n + 1] += 0.25 * tap.gain;
        }

        const double reference = 0.5; // the smearing's peak: a tap of gain g peaks at 0.5 g
        const auto echoes = findEchoes (x, kRate, reference, 40.0, c.gapMs / 1000.0, 16);
        ASSERT_EQ (echoes.size(), c.taps.size()) << c.name;
        for (size_t i = 0; i < echoes.size(); ++i)
        {
            EXPECT_NEAR (echoes[i].seconds * 1000.0, c.taps[i].ms, 0.01) << c.name << ", echo " << i;
            EXPECT_NEAR (echoes[i].levelDb, 20.0 * std::log10 (std::abs (c.taps[i].gain)), 0.05) << c.name << ", echo " << i;
        }
    }
}

TEST (EchoAnalysis, StrongestEchoesWinWhenCountIsLimited)
{
    std::vector<double> x (4800, 0.0);
    x[480] = 0.1;
    x[960] = 1.0;
    x[1440] = 0.5;
    const auto echoes = findEchoes (x, kRate, 1.0, 60.0, 0.001, 2);
    ASSERT_EQ (echoes.size(), 2u);
    EXPECT_NEAR (echoes[0].seconds, 0.02, 1e-9);
    EXPECT_NEAR (echoes[1].seconds, 0.03, 1e-9);
    EXPECT_TRUE (findEchoes (std::vector<double> (100, 0.0), kRate, 1.0, 60.0, 0.001, 8).empty());
}

TEST (Envelope, LevelsOfWindowsRelativeToTheReference)
{
    std::vector<double> x (400, 0.0);
    for (size_t i = 0; i < 100; ++i)
        x[i] = i % 2 == 0 ? 0.5 : -0.5; // RMS 0.5: -6.02 dB
    for (size_t i = 100; i < 200; ++i)
        x[i] = 0.05; // -26.02 dB
    x[399] = 1.0;    // one sample in a window of 100: -20 dB

    const auto levels = envelopeDb (x, 100, 1.0);
    ASSERT_EQ (levels.size(), 4u);
    EXPECT_NEAR (levels[0], -6.0206, 1e-3);
    EXPECT_NEAR (levels[1], -26.0206, 1e-3);
    EXPECT_EQ (levels[2], -300.0);
    EXPECT_NEAR (levels[3], -20.0, 1e-3);
}

TEST (AxisTicks, StepsOfOneTwoOrFive)
{
    struct Case
    {
        double low, high;
        int wanted;
        std::vector<double> ticks;
    };
    const Case cases[] = {
        { 0.0, 2.6, 5, { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5 } },
        { -100.0, 0.0, 5, { -100.0, -80.0, -60.0, -40.0, -20.0, 0.0 } },
        { 0.0, 0.13, 6, { 0.0, 0.02, 0.04, 0.06, 0.08, 0.1, 0.12 } },
        { 0.03, 0.31, 3, { 0.1, 0.2, 0.3 } },
        { 0.0, 0.0, 5, {} },
    };
    for (const auto& c : cases)
    {
        const auto ticks = axisTicks (c.low, c.high, c.wanted);
        ASSERT_EQ (ticks.size(), c.ticks.size()) << c.low << " to " << c.high;
        for (size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR (ticks[i], c.ticks[i], 1e-12) << c.low << " to " << c.high;
    }
}
