/*
 * Checks the eight-line reverb engine in three ways: its derived settings against written figures,
 * its output against a plain model or a second engine, and its behaviour when the rate or the
 * voice changes. Most engines come from one helper that prepares, installs a voice and clears; a
 * test then sets the decay before it processes samples, because gains and damping follow from
 * time, high and the line lengths. Two further tests cover the sine function, first for accuracy
 * against the library and then for agreement between its scalar, four-lane and row forms.
 */
#include "reference/ReverbEngine.h"

#include <FastSine.h>
#include <ReverbEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace norl::dsp;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The voice comes in by reference because the engine is given its address, and getVoice is later
// compared with that same address. A copy made here would leave the engine pointing at an object
// that ends with this call.
ReverbEngine makeEngine (double fs, const ReverbVoice& voice)
{
    ReverbEngine engine;
    engine.prepare (fs);
    engine.setVoice (&voice, true);
    engine.clear();
    return engine;
}

// Stands in for the closed form under test: the model finds the same coefficient by search, from a
// loss in dB and the cosine of the angular frequency at which that loss is meant to hold.
double bisectDamping (double lossDb, double c) { return norl::reference::ReverbEngine::bisectDamping (lossDb, c); }
} // namespace

// The lengths are whole samples scaled from 48 kHz and rounded to nearest. HALL's second line at
// 44.1 kHz is 743 * 44100 / 48000 = 682.6, so 683 is expected where truncation would give 682.
// Whole numbers of this size are exact in float, which allows plain equality.
TEST (ReverbEngine, LineLengthsFollowTheRateAndTheVoice)
{
    struct Case
    {
        double fs;
        const ReverbVoice& voice;
        int lengths[8];
    };
    const Case cases[] = {
        { 48000.0, kHall, { 601, 743, 887, 1031, 1193, 1361, 1523, 1709 } },
        { 48000.0, kPlate, { 282, 349, 417, 485, 561, 640, 716, 803 } },
        { 44100.0, kHall, { 552, 683, 815, 947, 1096, 1250, 1399, 1570 } },
    };

    for (const auto& c : cases)
    {
        const auto engine = makeEngine (c.fs, c.voice);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ (engine.getLength (k), float (c.lengths[k])) << c.voice.name << " at " << c.fs << ", line " << k;

        // The longest modulated read (length + depth + interpolation) stays inside the lines.
        EXPECT_GE (engine.getMaxLength(), int (1709 * c.fs / 48000.0 + 6 * c.fs / 48000.0 + 2));
    }
}

// Preparing leaves the engine complete for the new rate, whichever voice it holds: a host may
// prepare at 96 kHz and then at 44.1 kHz with nothing in between, and the lines must not keep the
// longer lengths of the higher rate (reads past their ends find valid but wrong samples).
TEST (ReverbEngine, PreparingAgainFollowsTheNewRate)
{
    for (const auto* voice : { &kHall, &kPlate })
    {
        auto engine = makeEngine (96000.0, *voice);
        engine.prepare (44100.0);
        const auto fresh = makeEngine (44100.0, *voice);

        EXPECT_EQ (engine.getVoice(), voice);
        for (int k = 0; k < 8; ++k)
        {
            EXPECT_EQ (engine.getLength (k), fresh.getLength (k)) << voice->name << ", line " << k;
            // The 2 leaves room for the neighbouring samples that interpolation reads beyond the
            // deepest modulated position.
            EXPECT_LE (engine.getLength (k) + engine.getModDepth() + 2.0f, float (engine.getMaxLength()));
        }

        // Despite its name this is a second production engine, copied because processing changes
        // state and the original is const. Both run the same code at the same rate, so equality
        // can be exact.
        auto reference = fresh;
        // At 44.1 kHz the longest HALL line is 1570 samples, so 20000 samples take the burst round
        // it about twelve times, enough for a wrong length or stale content to reach the output.
        for (int n = 0; n < 20000; ++n)
        {
            const float in = n < 100 ? 0.5f : 0.0f;
            float l, r, refL, refR;
            engine.setDecay (2.6f, 0.6f);
            engine.process (in, l, r);
            reference.setDecay (2.6f, 0.6f);
            reference.process (in, refL, refR);
            ASSERT_EQ (l, refL) << voice->name << " at sample " << n;
            ASSERT_EQ (r, refR) << voice->name << " at sample " << n;
        }
    }
}

TEST (ReverbEngine, HallWetLevelLaw)
{
    auto engine = makeEngine (48000.0, kHall);
    // The wet gain falls as the time grows, so that long tails do not come out far louder than
    // short ones; high stays fixed throughout.
    const std::pair<float, float> cases[] = { { 0.3f, 3.129f }, { 1.0f, 2.234f }, { 2.6f, 1.70929f }, { 10.0f, 0.606f } };
    for (const auto& [time, level] : cases)
    {
        engine.setDecay (time, 0.6f);
        EXPECT_NEAR (engine.getWetGain(), level, 1e-3) << "time " << time;
    }
}

TEST (ReverbEngine, HallDecayAtDefaults)
{
    auto engine = makeEngine (48000.0, kHall);
    engine.setDecay (2.6f, 0.6f);

    EXPECT_NEAR (engine.getLineGain (0), 0.9673, 2e-4);
    EXPECT_NEAR (engine.getDamping (0), 0.0436, 2e-4);
    EXPECT_NEAR (engine.getLineGain (7), 0.9097, 2e-4);
    EXPECT_NEAR (engine.getDamping (7), 0.1122, 2e-4);
}

TEST (ReverbEngine, HighAtOneUndampsHallButNotPlate)
{
    auto hall = makeEngine (48000.0, kHall);
    hall.setDecay (2.0f, 1.0f);
    auto plate = makeEngine (48000.0, kPlate);
    plate.setDecay (2.0f, 1.0f);

    for (int k = 0; k < 8; ++k)
    {
        // With high at one its logarithm is zero, which leaves only the voice's base loss. HALL
        // has none, so the coefficient must be exactly zero and not merely small.
        EXPECT_EQ (hall.getDamping (k), 0.0f);
        // PLATE still loses 31 dB per second at the reference frequency.
        const double loss = double (plate.getLength (k)) / 48000.0 * 31.0;
        EXPECT_NEAR (plate.getDamping (k), bisectDamping (loss, std::cos (2.0 * kPi * 8500.0 / 48000.0)), 1e-6);
    }
}

TEST (ReverbEngine, ClosedFormDampingMatchesBisectionEverywhere)
{
    for (double fs : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto* voice : { &kHall, &kPlate })
        {
            auto engine = makeEngine (fs, *voice);
            const float fsf = static_cast<float> (fs);
            // The reference frequency is 8500 Hz, capped at 0.45 of the rate to stay under
            // Nyquist. Of the rates here only 8 kHz meets the cap, giving 3600 Hz.
            const double c = std::cos (2.0 * kPi * std::min (0.45 * double (fsf), 8500.0) / double (fsf));

            // The sweep starts below 0.1 on purpose: the logarithm is floored there, so 0.05 must
            // give the same damping as 0.1.
            for (float high = 0.05f; high <= 1.0f; high += 0.05f)
            {
                // The expected value below does not use the time, so this loop also checks that
                // damping depends on high and line length alone.
                for (float time : { 0.3f, 1.0f, 10.0f })
                {
                    engine.setDecay (time, high);
                    const double L = high < 0.1f ? std::log (0.1) : std::log (double (high));
                    // Extra treble loss in dB per second. L is zero or negative, so subtracting it
                    // adds loss as high falls: at high 0.5, L is -0.693 and D is the base plus
                    // 0.693 times the slope.
                    const double D = double (voice->dampBase) - L * double (voice->dampSlope);

                    for (int k = 0; k < 8; ++k)
                    {
                        // Loss for one pass through the line: its length in seconds times the loss
                        // per second. Anything up to 0.00001 dB counts as no damping.
                        const double A = double (engine.getLength (k) / fsf) * D;
                        const double expected = A <= 0.00001 ? 0.0 : bisectDamping (A, c);
                        EXPECT_NEAR (engine.getDamping (k), expected, 1e-6)
                            << voice->name << " fs " << fs << " high " << high << " line " << k;
                    }
                }
            }
        }
    }

    // Losses far beyond the voices' own, up to the bisection's upper limit.
    for (double loss = 1e-5; loss < 200.0; loss *= 1.7)
        EXPECT_NEAR (ReverbEngine::dampingFor (loss, 0.3), bisectDamping (loss, 0.3), 1e-6) << "loss " << loss;
}

TEST (ReverbEngine, MatchesThePlainAlgorithmOverALongRender)
{
    for (const auto* voice : { &kHall, &kPlate })
    {
        constexpr double fs = 48000.0;
        auto engine = makeEngine (fs, *voice);
        norl::reference::ReverbEngine reference;
        reference.statedDecay = true;
        // The model takes its rate from this field as well as from prepare, so it is set first.
        reference.sampleRate = fs;
        reference.prepare (fs);
        reference.setVoice (voice, true);

        std::mt19937 random (42);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        double worst = 0.0;

        for (int n = 0; n < int (fs * 20.0); ++n)
        {
            // Bursts of noise with silences between, while time and high move.
            const float in = (n / 24000) % 3 == 0 ? 0.5f * noise (random) : 0.0f;
            // Integer division holds each setting for a while and then jumps: time steps through
            // 1, 1.5, 2, 2.5 and 3 s every 100 ms, and high through 0.2 to 0.9 every 200 ms.
            const float time = 1.0f + 2.0f * float ((n / 4800) % 5) / 4.0f;
            const float high = 0.2f + 0.1f * float ((n / 9600) % 8);

            float l1, r1, l2, r2;
            engine.setDecay (time, high);
            engine.process (in, l1, r1);
            reference.setDecay (time, high);
            reference.process (in, l2, r2);
            worst = std::max ({ worst, std::abs (double (l1) - l2), std::abs (double (r1) - r2) });
        }

        // A bound rather than equality: the largest error over 20 s, about 960000 samples, must
        // stay under 1e-5.
        EXPECT_LT (worst, 1e-5) << voice->name;
    }
}

// Where the processor has AVX2 the run forms take eight samples at a time; they must give what
// four at a time gives, bit for bit: runs of every length from 1 to 300 (groups of eight, a group
// of four left over, single samples), steady and gliding, both voices, with the delays at their
// shortest (8 kHz) and at 96 kHz.
TEST (ReverbEngine, EightAtATimeGivesTheSamplesOfFourAtATime)
{
    for (const double fs : { 8000.0, 48000.0, 96000.0 })
        for (const auto* voice : { &kHall, &kPlate })
        {
            auto wide = makeEngine (fs, *voice);
            // Built by hand instead of through the helper, so that the wide form is already
            // refused when prepare runs.
            ReverbEngine narrow;
            narrow.setWideAllowed (false);
            narrow.prepare (fs);
            narrow.setVoice (voice, true);
            // The skip returns from the whole test, not just from this rate and voice.
            if (! wide.isWide())
                GTEST_SKIP() << "no eight-lane form here: the processor has no AVX2, or the build takes the plain path";
            // Without this the comparison could pass by running the same form twice.
            ASSERT_FALSE (narrow.isWide());

            std::mt19937 random (7);
            std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
            std::vector<float> in (300), time (300), l1 (300), r1 (300), l2 (300), r2 (300);
            float t = 2.0f;
            // Lengths repeat after 300 runs, but the cycles of 7 for high and 11 for the glide do
            // not divide 300, so the second pass meets each length with other values: run 0 has
            // high 0.2, run 300 has 0.8. Engine state carries over, so a difference left behind by
            // one run can still show in a later one.
            for (int run = 0; run < 600; ++run)
            {
                const int n = 1 + run % 300;
                const bool gliding = run % 3 != 0;
                const float high = 0.2f + 0.1f * float (run % 7);
                for (int i = 0; i < n; ++i)
                {
                    in[size_t (i)] = run % 5 == 4 ? 0.0f : noise (random);
                    // The time continues from the previous run instead of restarting. Its slope is
                    // between -0.002 and 0.002 s per sample, and is zero when run % 11 is 5, which
                    // takes the gliding form through a constant time.
                    t = std::clamp (t + (gliding ? 0.0004f * float (run % 11 - 5) : 0.0f), 0.3f, 10.0f);
                    time[size_t (i)] = t;
                }

                const auto feed = [&in] (int i) { return in[size_t (i)]; };
                if (gliding)
                {
                    wide.processFedGliding (feed, time.data(), high, l1.data(), r1.data(), n);
                    narrow.processFedGliding (feed, time.data(), high, l2.data(), r2.data(), n);
                }
                else
                {
                    wide.setDecay (t, high);
                    narrow.setDecay (t, high);
                    wide.process (in.data(), l1.data(), r1.data(), n);
                    narrow.process (in.data(), l2.data(), r2.data(), n);
                }
                // Comparing bytes is stricter than comparing floats, since it also tells 0.0 from
                // -0.0.
                ASSERT_EQ (std::memcmp (l1.data(), l2.data(), sizeof (float) * size_t (n)), 0)
                    << voice->name << " at " << fs << " Hz, run " << run;
                ASSERT_EQ (std::memcmp (r1.data(), r2.data(), sizeof (float) * size_t (n)), 0)
                    << voice->name << " at " << fs << " Hz, run " << run;
            }
        }
}

TEST (FastSine, MatchesTheLibrarySine)
{
    double worst = 0.0;
    for (int i = 0; i < 1 << 20; ++i)
    {
        // Dividing by a power of two is exact here, so the error measured belongs to the sine and
        // not to the phase.
        const float phase = float (i) / float (1 << 20);
        worst = std::max (worst, std::abs (double (sinCycles (phase)) - std::sin (2.0 * kPi * double (phase))));
    }
    EXPECT_LT (worst, 6e-8); // within float rounding of values up to 1
}

// The four-lane form and the rows form give the one-phase form's result bit for bit, across the
// cycle and at the folds' edges.
TEST (FastSine, EveryFormGivesTheSameFloats)
{
    std::vector<float> phases;
    // The small offsets move phases off the regular grid, yet the largest stays below 1.
    for (int i = 0; i < 1 << 16; ++i)
        phases.push_back (float (i) / float (1 << 16) + float (i % 7) * 1.0e-7f);
    for (const float edge : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        float above = edge, below = edge;
        for (int k = 0; k < 8; ++k)
        {
            // Phases must stay in [0, 1), so 1.0 itself is left out and only its lower neighbours
            // go in. The lower side steps before it is stored, which keeps an edge from being
            // added twice.
            if (above < 1.0f)
                phases.push_back (above);
            above = std::nextafter (above, 1.0f);
            below = std::nextafter (below, 0.0f);
            if (below > 0.0f)
                phases.push_back (below);
        }
    }
    // The check below consumes sixteen phases at a time. The lists now hold 65536 + 64 = 65600,
    // already a multiple of 16, so padding is added only if their sizes change.
    while (phases.size() % 16 != 0)
        phases.push_back (0.125f);

    for (std::size_t i = 0; i < phases.size(); i += 16)
    {
        float rows[4][4];
        std::copy (phases.begin() + long (i), phases.begin() + long (i + 16), &rows[0][0]);
        norl::dsp::simd::F4 sines[4];
        sinCycles (rows, sines);
        for (int r = 0; r < 4; ++r)
        {
            float lanes[4], vector[4];
            norl::dsp::simd::store (lanes, sines[r]);
            norl::dsp::simd::store (vector, sinCycles (norl::dsp::simd::load (rows[r])));
            for (int j = 0; j < 4; ++j)
            {
                // The scalar form is the yardstick for both others: lanes came from the rows form,
                // vector from the four-lane form.
                ASSERT_EQ (lanes[j], sinCycles (rows[r][j])) << rows[r][j];
                ASSERT_EQ (vector[j], sinCycles (rows[r][j])) << rows[r][j];
            }
        }
    }
}

TEST (ReverbEngine, DecaysSixtyDecibelsInTheReverbTime)
{
    constexpr double fs = 48000.0;
    constexpr float time = 2.0f;
    auto engine = makeEngine (fs, kHall);
    engine.setDecay (time, 1.0f); // no damping: every band decays at the mid rate

    // Energy of the impulse response in 100 ms windows.
    std::vector<double> windows;
    double energy = 0.0;
    for (int n = 0; n < int (fs * 2.0); ++n)
    {
        float l, r;
        engine.process (n == 0 ? 1.0f : 0.0f, l, r);
        energy += double (l) * l + double (r) * r;
        if ((n + 1) % 4800 == 0)
        {
            windows.push_back (energy);
            energy = 0.0;
        }
    }

    // Windows 5 and 15 start one second apart, hence the division by 1.0, and window 5 lies past
    // the early build-up. A 2 s time should give about -30 dB per second, and -60 / -30 gives back
    // 2.
    const double dbPerSecond = 10.0 * std::log10 (windows[15] / windows[5]) / 1.0;
    EXPECT_NEAR (-60.0 / dbPerSecond, double (time), 0.15 * double (time));
}

TEST (ReverbEngine, PlateHasNoModulation)
{
    auto plate = makeEngine (48000.0, kPlate);
    // HALL is the control: its phases must advance over the same 1000 samples, which shows that
    // zeros from PLATE mean no modulation.
    auto hall = makeEngine (48000.0, kHall);
    EXPECT_EQ (plate.getModDepth(), 0.0f);

    float l, r;
    for (int n = 0; n < 1000; ++n)
    {
        plate.setDecay (2.0f, 0.5f);
        plate.process (0.1f, l, r);
        hall.setDecay (2.0f, 0.5f);
        hall.process (0.1f, l, r);
    }

    for (int j = 0; j < 4; ++j)
    {
        EXPECT_EQ (plate.getLfoPhase (j), 0.0f);
        EXPECT_GT (hall.getLfoPhase (j), 0.0f);
    }
}

TEST (ReverbEngine, VoiceChangesAndClear)
{
    // Two identical engines fed alike. The second is left untouched when the voice is set again on
    // the first, so it shows what the tail would have been.
    auto a = makeEngine (48000.0, kHall);
    auto b = makeEngine (48000.0, kHall);

    const auto step = [] (ReverbEngine& e, float in) {
        float l, r;
        e.setDecay (2.6f, 0.6f);
        e.process (in, l, r);
        return l + r;
    };

    // The zero-time early tap hears the current sample: the very first output is not silent.
    EXPECT_NE (step (a, 1.0f), 0.0f);
    step (b, 1.0f);
    for (int n = 0; n < 5000; ++n)
    {
        step (a, 0.0f);
        step (b, 0.0f);
    }

    // Re-installing the current voice without force leaves the tail alone...
    a.setVoice (&kHall, false);
    for (int n = 0; n < 2000; ++n)
        ASSERT_EQ (step (a, 0.0f), step (b, 0.0f)) << "sample " << n;
    // Shows that the equality above compared a living tail and not two silences.
    EXPECT_NE (step (a, 0.0f), 0.0f);

    // ...while a new voice or a clear silences it.
    a.setVoice (&kPlate, false);
    EXPECT_EQ (a.getVoice(), &kPlate);
    EXPECT_EQ (step (a, 0.0f), 0.0f);

    b.clear();
    // 5000 samples exceed the longest line of 1709, so anything left in the lines would have come
    // round by then.
    for (int n = 0; n < 5000; ++n)
        ASSERT_EQ (step (b, 0.0f), 0.0f);
}
