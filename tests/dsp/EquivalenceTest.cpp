// The engines against plain scalar transcriptions of their algorithms (tests/dsp/reference), sample
// by sample over seconds of heavy excitation with the controls moving, at the usual host rates and
// at 8 kHz, the lowest the processor runs at, where the delays are fewest samples long.
// Every speed-up of an engine must reproduce its reference bit for bit.

#include "reference/DoubleEngine.h"
#include "reference/ReverbEngine.h"
#include "reference/SlapEngine.h"
#include "reference/SymphonyEngine.h"

#include <DoubleEngine.h>
#include <ReverbEngine.h>
#include <SlapEngine.h>
#include <SymphonyEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Nothing short of the same samples will do: HALL and PLATE's float output filters at 35 and 110 Hz
// turn a one-ulp change anywhere upstream into differences near 1e-4 within a second, so a speed-up
// that rounds differently anywhere is heard as a different reverb.
constexpr double kSeconds = 6.0;

/** A repeatable uniform source in [-1, 1). */
class Noise
{
public:
    explicit Noise (std::uint32_t seed) : state (seed) {}

    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }

private:
    std::uint32_t state;
};

/** Heavy excitation that cycles every two seconds: full-scale noise, a train of full-scale
    impulses in silence, a full-scale square wave, then short noise bursts with silence between
    (where tails ring out and the controls move on a decaying state). */
class Excitation
{
public:
    explicit Excitation (double rate) : fs (rate) {}

    float next()
    {
        const double t = std::fmod (static_cast<double> (n++) / fs, 2.0);
        const float white = noise.next();
        if (t < 0.4)
            return white;
        if (t < 0.8)
            return std::fmod (t, 0.1) * fs < 1.0 ? 1.0f : 0.0f;
        if (t < 1.1)
            return std::fmod (t, 0.01) < 0.005 ? 1.0f : -1.0f;
        return std::fmod (t, 0.15) < 0.04 ? white : 0.0f;
    }

private:
    double fs;
    long long n = 0;
    Noise noise { 20261216u };
};

/** A control as the processor's smoother moves it: a new target at irregular moments, reached by a
    linear ramp of 50 ms, sometimes snapped at once, held in between. */
class Knob
{
public:
    Knob (double rate, float lo, float hi, std::uint32_t seed)
        : fs (rate),
          low (lo),
          high (hi),
          random (seed),
          value (lo + 0.5f * (hi - lo))
    {
    }

    float next()
    {
        if (--untilChange <= 0)
        {
            // Between 2 ms and 300 ms to the next change: often enough to keep a ramp running most
            // of the time, with still stretches between.
            untilChange = static_cast<int> (fs * (0.002 + 0.149 * (1.0 + static_cast<double> (random.next()))));
            const float target = low + 0.5f * (high - low) * (1.0f + random.next());
            const bool snap = random.next() > 0.8f;
            const int rampLength = snap ? 1 : static_cast<int> (fs * 0.05);
            step = (target - value) / static_cast<float> (rampLength);
            remaining = rampLength;
        }
        if (remaining > 0)
        {
            value += step;
            --remaining;
        }
        return std::clamp (value, low, high);
    }

private:
    double fs;
    float low, high;
    Noise random;
    float value;
    float step = 0.0f;
    int remaining = 0, untilChange = 0;
};

/** The largest difference between two stereo outputs seen so far. */
struct Difference
{
    void add (float l1, float r1, float l2, float r2)
    {
        largest = std::max ({ largest, std::abs (static_cast<double> (l1) - static_cast<double> (l2)),
                              std::abs (static_cast<double> (r1) - static_cast<double> (r2)) });
        loudest = std::max ({ loudest, std::abs (static_cast<double> (l2)), std::abs (static_cast<double> (r2)) });
    }

    // Reported so that the margin under the tolerance stays visible in the test log.
    void report (const char* engine, double fs) const
    {
        std::printf ("[ equivalence ] %-8s at %6.0f Hz: largest difference %.3g, loudest output %.3g\n", engine, fs, largest,
                     loudest);
    }

    double largest = 0.0, loudest = 0.0;
};

class Equivalence : public ::testing::TestWithParam<double>
{
protected:
    /** An engine's run form against its reference one sample at a time: the excitation in runs
        of 1 to maxRun samples. run (start, x, left, right, length) takes the engine through a run
        that starts at sample `start`, and readies the reference for it; reference (x, left, right)
        takes the reference through one sample. */
    template <typename Run, typename Reference>
    void compareInRuns (int maxRun, std::uint32_t seed, Run&& run, Reference&& reference)
    {
        std::vector<float> x (static_cast<std::size_t> (maxRun)), l1 (x.size()), r1 (x.size());
        Noise runLength (seed);
        for (int n = 0; n < numSamples;)
        {
            const int length =
                std::min (1 + static_cast<int> (0.5f * (runLength.next() + 1.0f) * static_cast<float> (maxRun)), maxRun);
            for (int i = 0; i < length; ++i)
                x[static_cast<std::size_t> (i)] = input.next();

            run (n, x.data(), l1.data(), r1.data(), length);
            for (int i = 0; i < length; ++i)
            {
                const auto k = static_cast<std::size_t> (i);
                float l2, r2;
                reference (x[k], l2, r2);
                difference.add (l1[k], r1[k], l2, r2);
            }
            n += length;
        }
    }

    double fs = GetParam();
    int numSamples = static_cast<int> (GetParam() * kSeconds);
    Excitation input { GetParam() };
    Difference difference;
};

TEST_P (Equivalence, Reverb)
{
    norl::dsp::ReverbEngine engine;
    norl::reference::ReverbEngine reference;
    reference.sampleRate = fs;
    engine.prepare (fs);
    reference.prepare (fs);

    Knob time (fs, 0.3f, 10.0f, 1u), high (fs, 0.1f, 1.0f, 2u);
    for (int n = 0; n < numSamples; ++n)
    {
        // The voice alternates every 1.5 s (a change clears the engine); within a voice, time and
        // high ramp as under automation.
        const auto* voice = (n / static_cast<int> (fs * 1.5)) % 2 == 0 ? &norl::dsp::kHall : &norl::dsp::kPlate;
        engine.setVoice (voice, false);
        reference.setVoice (voice, false);

        const float x = input.next(), t = time.next(), h = high.next();
        float l1, r1, l2, r2;
        engine.setDecay (t, h);
        engine.process (x, l1, r1);
        reference.setDecay (t, h);
        reference.process (x, l2, r2);
        difference.add (l1, r1, l2, r2);
    }

    difference.report ("HALL/PLATE", fs);
    EXPECT_EQ (difference.largest, 0.0);
}

// Long stretches of each voice with "time" ramping on every sample, so the tails build up fully.
TEST_P (Equivalence, ReverbEachVoiceAlone)
{
    for (const auto* voice : { &norl::dsp::kHall, &norl::dsp::kPlate })
    {
        norl::dsp::ReverbEngine engine;
        norl::reference::ReverbEngine reference;
        reference.sampleRate = fs;
        engine.setVoice (voice, true);
        reference.setVoice (voice, true);
        engine.prepare (fs);
        reference.prepare (fs);

        Difference own;
        Excitation excitation (fs);
        Knob time (fs, 0.3f, 10.0f, 3u), high (fs, 0.1f, 1.0f, 4u);
        for (int n = 0; n < numSamples; ++n)
        {
            const float x = excitation.next(), t = time.next(), h = high.next();
            float l1, r1, l2, r2;
            engine.setDecay (t, h);
            engine.process (x, l1, r1);
            reference.setDecay (t, h);
            reference.process (x, l2, r2);
            own.add (l1, r1, l2, r2);
        }

        own.report (voice->name, fs);
        EXPECT_EQ (own.largest, 0.0) << voice->name;
    }
}

TEST_P (Equivalence, Slap)
{
    norl::dsp::SlapEngine engine;
    norl::reference::SlapEngine reference;
    engine.prepare (fs);
    reference.prepare (fs);

    Knob ltime (fs, 1.0f, 1000.0f, 5u), rtime (fs, 1.0f, 1000.0f, 6u), feedback (fs, 0.0f, 0.99f, 7u);
    for (int n = 0; n < numSamples; ++n)
    {
        const float x = input.next(), l = ltime.next(), r = rtime.next(), g = feedback.next();
        float l1, r1, l2, r2;
        engine.process (x, l, r, g, l1, r1);
        reference.process (x, l, r, g, l2, r2);
        difference.add (l1, r1, l2, r2);
    }

    difference.report ("SLAP", fs);
    EXPECT_EQ (difference.largest, 0.0);
}

TEST_P (Equivalence, Symphony)
{
    norl::dsp::SymphonyEngine engine;
    norl::reference::SymphonyEngine reference;
    engine.prepare (fs);
    reference.prepare (fs);

    Knob speed (fs, 0.05f, 10.0f, 8u), depth (fs, 0.0f, 100.0f, 9u);
    for (int n = 0; n < numSamples; ++n)
    {
        const float x = input.next(), s = speed.next(), d = depth.next();
        float l1, r1, l2, r2;
        engine.process (x, s, d, l1, r1);
        reference.process (x, s, d, l2, r2);
        difference.add (l1, r1, l2, r2);
    }

    difference.report ("SYMPHONY", fs);
    EXPECT_EQ (difference.largest, 0.0);
}

TEST_P (Equivalence, Double)
{
    norl::dsp::DoubleEngine engine;
    norl::reference::DoubleEngine reference;
    engine.prepare (fs);
    reference.prepare (fs);

    // Cents over both pitch knobs' whole range (±12 semitones and ±50 cents), delays over theirs.
    Knob lcents (fs, -1250.0f, 1250.0f, 10u), rcents (fs, -1250.0f, 1250.0f, 11u);
    Knob ldelay (fs, 0.1f, 250.0f, 12u), rdelay (fs, 0.1f, 250.0f, 13u);
    for (int n = 0; n < numSamples; ++n)
    {
        const float x = input.next(), lc = lcents.next(), rc = rcents.next(), ld = ldelay.next(), rd = rdelay.next();
        float l1, r1, l2, r2;
        engine.process (x, lc, rc, ld, rd, l1, r1);
        reference.process (x, lc, rc, ld, rd, l2, r2);
        difference.add (l1, r1, l2, r2);
    }

    difference.report ("DOUBLE", fs);
    EXPECT_EQ (difference.largest, 0.0);
}

// The run form of HALL and PLATE, as the processor drives it while no control moves: runs of many
// lengths, "time" and "high" held within each and moved between them, the voice alternating.
TEST_P (Equivalence, ReverbInRuns)
{
    norl::dsp::ReverbEngine engine;
    norl::reference::ReverbEngine reference;
    reference.sampleRate = fs;
    engine.prepare (fs);
    reference.prepare (fs);

    Knob time (fs, 0.3f, 10.0f, 30u), high (fs, 0.1f, 1.0f, 31u);
    compareInRuns (
        300, 32u,
        [&] (int start, const float* x, float* left, float* right, int length) {
            const auto* voice = (start / static_cast<int> (fs * 1.5)) % 2 == 0 ? &norl::dsp::kHall : &norl::dsp::kPlate;
            engine.setVoice (voice, false);
            reference.setVoice (voice, false);

            const float t = time.next(), h = high.next();
            engine.setDecay (t, h);
            engine.process (x, left, right, length);
            reference.setDecay (t, h);
        },
        [&] (float x, float& left, float& right) { reference.process (x, left, right); });

    difference.report ("HALL/PLATE in runs", fs);
    EXPECT_EQ (difference.largest, 0.0);
}

// The gliding run form, as the processor drives it while "time" alone moves under automation: a
// time for every sample of a run, "high" held within it, the voice alternating.
TEST_P (Equivalence, ReverbGlidingInRuns)
{
    norl::dsp::ReverbEngine engine;
    norl::reference::ReverbEngine reference;
    reference.sampleRate = fs;
    engine.prepare (fs);
    reference.prepare (fs);

    Knob time (fs, 0.3f, 10.0f, 32u), high (fs, 0.1f, 1.0f, 33u);
    std::vector<float> times (300);
    float h = 0.0f;
    std::size_t next = 0;
    compareInRuns (
        300, 34u,
        [&] (int start, const float* x, float* left, float* right, int length) {
            const auto* voice = (start / static_cast<int> (fs * 1.5)) % 2 == 0 ? &norl::dsp::kHall : &norl::dsp::kPlate;
            engine.setVoice (voice, false);
            reference.setVoice (voice, false);

            h = high.next();
            for (std::size_t i = 0; i < static_cast<std::size_t> (length); ++i)
                times[i] = time.next();
            engine.processFedGliding ([x] (int i) { return x[i]; }, times.data(), h, left, right, length);
            next = 0;
        },
        [&] (float x, float& left, float& right) {
            reference.setDecay (times[next++], h);
            reference.process (x, left, right);
        });

    difference.report ("HALL/PLATE gliding", fs);
    EXPECT_EQ (difference.largest, 0.0);
}

// The run form, as the processor drives it while no control moves: runs of every length up to
// the longest, each with its controls held, against the reference one sample at a time.
TEST_P (Equivalence, DoubleInRuns)
{
    norl::dsp::DoubleEngine engine;
    norl::reference::DoubleEngine reference;
    engine.prepare (fs);
    reference.prepare (fs);

    Knob lcents (fs, -1250.0f, 1250.0f, 20u), rcents (fs, -1250.0f, 1250.0f, 21u);
    Knob ldelay (fs, 0.1f, 250.0f, 22u), rdelay (fs, 0.1f, 250.0f, 23u);
    float lc = 0.0f, rc = 0.0f, ld = 0.0f, rd = 0.0f;
    compareInRuns (
        norl::dsp::DoubleEngine::kMaxRun, 24u,
        [&] (int, const float* x, float* left, float* right, int length) {
            lc = lcents.next(), rc = rcents.next(), ld = ldelay.next(), rd = rdelay.next();
            engine.process (x, lc, rc, ld, rd, left, right, length);
        },
        [&] (float x, float& left, float& right) { reference.process (x, lc, rc, ld, rd, left, right); });

    difference.report ("DOUBLE in runs", fs);
    EXPECT_EQ (difference.largest, 0.0);
}

// SLAP's run form likewise, with every control held within a run and moved between runs.
TEST_P (Equivalence, SlapInRuns)
{
    norl::dsp::SlapEngine engine;
    norl::reference::SlapEngine reference;
    engine.prepare (fs);
    reference.prepare (fs);

    Knob ltime (fs, 1.0f, 1000.0f, 25u), rtime (fs, 1.0f, 1000.0f, 26u), feedback (fs, 0.0f, 0.99f, 27u);
    float l = 0.0f, r = 0.0f, g = 0.0f;
    compareInRuns (
        300, 28u,
        [&] (int, const float* x, float* left, float* right, int length) {
            l = ltime.next(), r = rtime.next(), g = feedback.next();
            engine.process (x, l, r, g, left, right, length);
        },
        [&] (float x, float& left, float& right) { reference.process (x, l, r, g, left, right); });

    difference.report ("SLAP in runs", fs);
    EXPECT_EQ (difference.largest, 0.0);
}

// SYMPHONY's run form likewise.
TEST_P (Equivalence, SymphonyInRuns)
{
    norl::dsp::SymphonyEngine engine;
    norl::reference::SymphonyEngine reference;
    engine.prepare (fs);
    reference.prepare (fs);

    Knob speed (fs, 0.05f, 10.0f, 29u), depth (fs, 0.0f, 100.0f, 30u);
    float s = 0.0f, d = 0.0f;
    compareInRuns (
        norl::dsp::SymphonyEngine::kMaxRun, 31u,
        [&] (int, const float* x, float* left, float* right, int length) {
            s = speed.next(), d = depth.next();
            engine.process (x, s, d, left, right, length);
        },
        [&] (float x, float& left, float& right) { reference.process (x, s, d, left, right); });

    difference.report ("SYMPHONY in runs", fs);
    EXPECT_EQ (difference.largest, 0.0);
}

std::string rateName (const ::testing::TestParamInfo<double>& rate) { return std::to_string (static_cast<int> (rate.param)); }

INSTANTIATE_TEST_SUITE_P (Rates, Equivalence, ::testing::Values (8000.0, 44100.0, 48000.0, 96000.0), rateName);
} // namespace
