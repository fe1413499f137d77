#include "AllocationCounter.h"
#include "ProcessorRig.h"

#include <Smoother.h>
#include <Stages.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <vector>

using norl::Param;

namespace
{
float takePeak (std::atomic<float>& peak) { return peak.exchange (0.0f); }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
} // namespace

TEST (AudioPath, InputConditioning)
{
    struct Case
    {
        float in, expected, tolerance;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f },
        { 0.5f, std::round (0.5f * 32767.0f) / 32767.0f, 0.0f },
        { 0.944f, std::round (0.944f * 32767.0f) / 32767.0f, 0.0f }, // the knee itself is not clipped
        { 1.0f, 0.9866f, 1e-4f },
        { -1.0f, -0.9866f, 1e-4f },
        { 100.0f, 1.0f, 1e-4f },
        { 0.5f / 32767.0f, 1.0f / 32767.0f, 0.0f }, // halves round away from zero
        { -0.5f / 32767.0f, -1.0f / 32767.0f, 0.0f },
        { kNaN, 0.0f, 0.0f },
        { kInf, 0.0f, 0.0f },
        { -kInf, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (norl::conditionInput (c.in), c.expected, c.tolerance) << "input " << c.in;

    // Every conditioned sample lies on the 16-bit grid.
    for (float x = -1.5f; x <= 1.5f; x += 0.000731f)
    {
        const float q = norl::conditionInput (x) * 32767.0f;
        ASSERT_NEAR (q, std::round (q), 1e-3f) << "input " << x;
    }
}

TEST (AudioPath, OutputLimiter)
{
    for (float w : { 0.0f, 0.3f, -0.5f, 0.891f, -0.891f })
        EXPECT_EQ (norl::limitOutput (w), w);

    float previous = 0.891f;
    for (float w : { 0.9f, 1.0f, 2.0f, 10.0f, 1e6f })
    {
        const float limited = norl::limitOutput (w);
        EXPECT_GT (limited, previous) << w;
        EXPECT_LT (limited, 1.0f) << w;
        EXPECT_EQ (norl::limitOutput (-w), -limited);
        previous = limited;
    }
}

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// Values where a lane-wise rewrite of rounding, clipping or limiting would slip: halves of the
// 16-bit step and the floats beside them, signed zeros, both knees and the floats around them,
// out-of-range and non-finite samples.
std::vector<float> awkwardSamples()
{
    const float step = 1.0f / 32767.0f;
    std::vector<float> v = { 0.0f,   -0.0f,   0.5f * step, -0.5f * step, 0.3f * step, -0.3f * step, 1.5f * step,    -2.5f * step,
                             0.944f, -0.944f, 0.891f,      -0.891f,      0.95f,       1.0f,         -1.3f,          100.0f,
                             1e-30f, -1e-40f, kNaN,        kInf,         -kInf,       0.49999997f,  16383.5f * step };
    for (const float x : { 0.5f * step, 1.5f * step, 0.944f, 0.891f, 0.891f / 0.8f })
        for (const float toward : { 0.0f, 2.0f })
        {
            v.push_back (std::nextafter (x, toward));
            v.push_back (-std::nextafter (x, toward));
        }
    juce::Random random (17);
    for (int i = 0; i < 200; ++i)
        v.push_back (2.4f * random.nextFloat() - 1.2f);
    // And a stretch below both knees, where whole groups take the lane-wise path.
    for (int i = 0; i < 200; ++i)
        v.push_back (1.7f * random.nextFloat() - 0.85f);
    return v;
}
} // namespace

TEST (AudioPath, RunsMatchTheSampleBySampleFormsBitForBit)
{
    const auto samples = awkwardSamples();
    const int total = static_cast<int> (samples.size());

    // Every sample in every lane position, and runs that end part-way through four and eight
    // lanes; four lanes at a time, and eight where the processor has AVX2. The wet run is over the
    // output knee in most groups of the whole list at full scale, and in few at 0.37 or in its
    // first 240 (the quiet stretch, then a few loud groups), so that the limiter is taken both for
    // every group and group by group.
    for (const bool wide : { false, norl::dsp::simd::hasWide() })
        for (int offset = 0; offset < 8; ++offset)
            for (const int n : { total - offset, 240, 13, 3, 1 })
            {
                SCOPED_TRACE (testing::Message() << "offset " << offset << ", run " << n << (wide ? ", eight lanes" : ""));
                const float* left = samples.data() + offset;
                std::vector<float> right (samples.rbegin(), samples.rend());

                for (const bool stereo : { false, true })
                {
                    std::vector<float> q (static_cast<size_t> (n));
                    const float peak = norl::conditionInputs (left, stereo ? right.data() : nullptr, q.data(), n, 0.0f, wide);
                    float expectedPeak = 0.0f;
                    for (int i = 0; i < n; ++i)
                    {
                        const float expected = norl::conditionInput (stereo ? (left[i] + right[(size_t) i]) * 0.5f : left[i]);
                        ASSERT_TRUE (sameBits (q[(size_t) i], expected))
                            << "input " << left[i] << ": " << q[(size_t) i] << " against " << expected;
                        expectedPeak = std::max (expectedPeak, std::abs (expected));
                    }
                    EXPECT_EQ (peak, expectedPeak);
                }

                // The wet run is the same awkward list, reversed, so that NaN and large values meet
                // every kind of dry sample.
                for (const float s : { 1.0f, 0.37f })
                {
                    std::vector<float> out (static_cast<size_t> (n));
                    const float peak = norl::mixOutputs (left, right.data(), out.data(), n, s, 0.3f, 1.7f, 0.0f, wide);
                    float expectedPeak = 0.0f;
                    for (int i = 0; i < n; ++i)
                    {
                        const float expected =
                            (left[i] * (1.0f - 0.3f) + norl::limitOutput (right[(size_t) i] * s) * 0.3f) * 1.7f;
                        ASSERT_TRUE (sameBits (out[(size_t) i], expected)
                                     || (std::isnan (expected) && std::isnan (out[(size_t) i])))
                            << "dry " << left[i] << ", wet " << right[(size_t) i] << ": " << out[(size_t) i] << " against "
                            << expected;
                        expectedPeak = std::max (expectedPeak, std::abs (expected));
                    }
                    EXPECT_EQ (peak, expectedPeak);
                }
            }
}

TEST (AudioPath, SmootherSemantics)
{
    norl::Smoother<> s;
    s.reset (48000.0, 0.05); // floor(2400.0) steps
    s.snap (0.0f);
    s.setTarget (1.0f);

    for (int i = 0; i < 2399; ++i)
        s.next();
    EXPECT_TRUE (s.isRamping());
    EXPECT_EQ (s.next(), 1.0f); // the last step lands exactly on the target
    EXPECT_FALSE (s.isRamping());
    EXPECT_EQ (s.next(), 1.0f);

    // A target within float tolerance of the present one leaves a running ramp alone.
    s.setTarget (0.0f);
    for (int i = 0; i < 100; ++i)
        s.next();
    s.setTarget (1e-39f); // within the smallest normal float of 0
    for (int i = 0; i < 2299; ++i)
        s.next();
    EXPECT_TRUE (s.isRamping());
    EXPECT_EQ (s.next(), 0.0f); // the original ramp ends on time, on its own target
    EXPECT_FALSE (s.isRamping());

    s.snap (1000.0f);
    s.setTarget (std::nextafter (1000.0f, 2000.0f)); // one ulp: within float epsilon
    EXPECT_FALSE (s.isRamping());
    s.setTarget (1000.1f);
    EXPECT_TRUE (s.isRamping());

    // Skipping: n linear steps while more remain, the target once n or fewer remain.
    norl::Smoother<> detail;
    detail.reset (48000.0, 0.05);
    detail.snap (0.0f);
    detail.setTarget (2400.0f);
    EXPECT_NEAR (detail.skip (32), 32.0f, 1e-3f);
    for (int i = 0; i < 73; ++i)
        detail.skip (32);
    EXPECT_TRUE (detail.isRamping()); // 2368 + 32 = 2400 steps, 2336 taken
    EXPECT_EQ (detail.skip (32), 2400.0f);
    EXPECT_FALSE (detail.isRamping());

    // A ramp shorter than one sample jumps.
    norl::Smoother<> instant;
    instant.reset (8000.0, 0.0);
    instant.setTarget (5.0f);
    EXPECT_FALSE (instant.isRamping());
    EXPECT_EQ (instant.getCurrent(), 5.0f);
}

TEST (AudioPath, MixExtremes)
{
    const auto input = ProcessorRig::noise (4096, 0.5f);

    // Dry only: exactly the raw input times the output gain.
    ProcessorRig dry;
    dry.set (Param::mix, 0.0f);
    dry.set (Param::output, -24.0f);
    dry.prepare (48000.0);
    const auto out = dry.run (input);
    const float gain = std::pow (10.0f, -24.0f / 20.0f);
    EXPECT_NEAR (gain, 0.063f, 1e-3f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i) * gain) << ch << ", " << i;

    // Wet only: two inputs with the same mono sum give the same output.
    ProcessorRig a, b;
    for (auto* rig : { &a, &b })
    {
        rig->set (Param::mix, 1.0f);
        rig->prepare (48000.0);
    }
    const auto mono = ProcessorRig::noise (4096, 0.4f, 7);
    const auto same = ProcessorRig::signal (4096, [&] (int, int i) { return mono.getSample (0, i); });
    const auto lopsided =
        ProcessorRig::signal (4096, [&] (int ch, int i) { return ch == 0 ? 2.0f * mono.getSample (0, i) : 0.0f; });
    const auto outA = a.run (same);
    const auto outB = b.run (lopsided);
    float energy = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
        {
            ASSERT_EQ (outA.getSample (ch, i), outB.getSample (ch, i)) << ch << ", " << i;
            energy += outA.getSample (ch, i) * outA.getSample (ch, i);
        }
    EXPECT_GT (energy, 1.0f);
}

TEST (AudioPath, MonoInputLayout)
{
    // The right dry signal is the left input, and the effect hears the left input alone.
    ProcessorRig mono (48000.0, true), stereo;
    for (auto* rig : { &mono, &stereo })
    {
        rig->set (Param::mix, 0.5f);
        rig->prepare (48000.0);
    }
    EXPECT_EQ (mono.processor.getTotalNumInputChannels(), 1);

    const auto left = ProcessorRig::noise (4096, 0.5f, 3);
    const auto monoIn = ProcessorRig::signal (4096, [&] (int ch, int i) { return ch == 0 ? left.getSample (0, i) : 123.0f; });
    const auto stereoIn = ProcessorRig::signal (4096, [&] (int, int i) { return left.getSample (0, i); });

    const auto outMono = mono.run (monoIn);
    const auto outStereo = stereo.run (stereoIn);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (outMono.getSample (ch, i), outStereo.getSample (ch, i)) << ch << ", " << i;
}

TEST (AudioPath, PeaksArePublishedPerBlockAndTakenByExchange)
{
    ProcessorRig rig;
    rig.set (Param::mix, 0.0f);
    rig.prepare (48000.0);

    rig.run (ProcessorRig::signal (512, [] (int ch, int i) { return i == 100 ? 1.0f : (i == 200 && ch == 1 ? -0.5f : 0.0f); }));

    // A full-scale input is clipped to about 0.9866 before the effect; the outputs carry the raw dry.
    EXPECT_NEAR (takePeak (rig.processor.peakIn), 0.9866f, 1e-4f);
    EXPECT_FLOAT_EQ (takePeak (rig.processor.peakOutL), 1.0f);
    EXPECT_FLOAT_EQ (takePeak (rig.processor.peakOutR), 1.0f);

    // The effect hears the average of the two sides.
    rig.run (ProcessorRig::signal (512, [] (int ch, int i) { return i == 200 ? (ch == 0 ? 0.5f : -0.25f) : 0.0f; }));
    EXPECT_FLOAT_EQ (takePeak (rig.processor.peakIn), std::round (0.125f * 32767.0f) / 32767.0f);
    EXPECT_FLOAT_EQ (takePeak (rig.processor.peakOutR), 0.25f);
    EXPECT_EQ (takePeak (rig.processor.peakIn), 0.0f);

    // Two blocks before one read: the read sees the larger.
    rig.run (ProcessorRig::signal (512, [] (int, int i) { return i == 0 ? 0.5f : 0.0f; }));
    rig.run (ProcessorRig::signal (512, [] (int, int i) { return i == 0 ? 0.2f : 0.0f; }));
    EXPECT_FLOAT_EQ (takePeak (rig.processor.peakOutL), 0.5f);

    // A block of zero samples republishes nothing new; the stored peak stays.
    rig.run (ProcessorRig::signal (512, [] (int, int i) { return i == 0 ? 0.3f : 0.0f; }));
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    rig.processor.processBlock (empty, midi);
    EXPECT_FLOAT_EQ (takePeak (rig.processor.peakOutL), 0.3f);
}

TEST (AudioPath, BuffersItCannotProcessAreLeftUntouched)
{
    juce::MidiBuffer midi;

    // Fewer than two channels: passed through, no peaks.
    ProcessorRig rig;
    juce::AudioBuffer<float> one (1, 64);
    one.clear();
    one.setSample (0, 10, 0.7f);
    rig.processor.processBlock (one, midi);
    EXPECT_EQ (one.getSample (0, 10), 0.7f);
    EXPECT_EQ (rig.processor.peakIn.load(), 0.0f);
    EXPECT_EQ (rig.processor.peakOutL.load(), 0.0f);

    // Before the first preparation there is nothing to run the effect with.
    TL01Processor unprepared;
    auto two = ProcessorRig::noise (64, 0.5f);
    const auto copy = two;
    unprepared.processBlock (two, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (two.getSample (ch, i), copy.getSample (ch, i));
}

TEST (AudioPath, ProgramSwitchMutesSwapsAndFadesIn)
{
    ProcessorRig rig (48000.0, false, 1); // one-sample blocks show the exact switch sample
    rig.set (Param::mix, 1.0f);
    rig.prepare (48000.0);

    const auto input = ProcessorRig::noise (12000, 0.5f);
    const auto first = ProcessorRig::slice (input, 0, 6000);
    rig.run (first);
    EXPECT_EQ (rig.processor.getRunningProgram(), 0);

    // 40 ms at 48 kHz: the switch happens on sample 1920 of the fade-out, whose wet gain is 0.
    rig.set (Param::program, 1.0f);
    const auto fadeOut = ProcessorRig::slice (input, 6000, 1919);
    const auto outFade = rig.run (fadeOut);
    EXPECT_EQ (rig.processor.getRunningProgram(), 0);
    EXPECT_TRUE (rig.processor.isSwitchPending());

    const auto switchSample = ProcessorRig::slice (input, 7919, 1);
    const auto outSwitch = rig.run (switchSample);
    EXPECT_EQ (rig.processor.getRunningProgram(), 1);
    EXPECT_FALSE (rig.processor.isSwitchPending());
    EXPECT_EQ (outSwitch.getSample (0, 0), 0.0f);
    EXPECT_EQ (outSwitch.getSample (1, 0), 0.0f);

    // The fade-out ramps the wet down: its last samples are far quieter than its first.
    const auto level = [] (const juce::AudioBuffer<float>& b, int from, int count) {
        return std::max (b.getMagnitude (0, from, count), b.getMagnitude (1, from, count));
    };
    EXPECT_LT (level (outFade, 1819, 100), 0.1f * level (outFade, 0, 100));

    // Then the effect input fades in over 30 ms: the new program starts from silence.
    const auto after = ProcessorRig::slice (input, 7920, 4000);
    const auto outAfter = rig.run (after);
    EXPECT_LT (level (outAfter, 0, 50), 0.1f * level (outAfter, 2000, 1000));
}

TEST (AudioPath, ASecondRequestDuringTheFadeOutJoinsTheSameSwitch)
{
    ProcessorRig rig (48000.0, false, 1);
    const auto input = ProcessorRig::noise (1920, 0.5f);

    rig.set (Param::program, 1.0f);
    const auto part1 = ProcessorRig::slice (input, 0, 1000);
    rig.run (part1);
    rig.set (Param::program, 2.0f);
    const auto part2 = ProcessorRig::slice (input, 1000, 920);
    rig.run (part2);

    EXPECT_EQ (rig.processor.getRunningProgram(), 2); // PLATE is never run
    EXPECT_FALSE (rig.processor.isSwitchPending());
}

TEST (AudioPath, DetailFiltersAreOutOfCircuitAtThru)
{
    ProcessorRig rig;
    rig.set (Param::lpf, 16.1f);
    rig.set (Param::hpf, 32.0f);
    rig.prepare (48000.0);
    EXPECT_TRUE (rig.processor.getDetailLowpass().isIdentity());
    EXPECT_TRUE (rig.processor.getDetailHighpass().isIdentity());

    // Moving the knobs ramps the filters in within the 50 ms ramp.
    rig.set (Param::lpf, 8.0f);
    rig.set (Param::hpf, 120.0f);
    rig.run (ProcessorRig::noise (2400 + 512, 0.1f));
    norl::dsp::Biquad lowpass, highpass;
    lowpass.setLowpass (48000.0, 8000.0, 1.8);
    highpass.setHighpass (48000.0, 120.0, 1.4142);
    EXPECT_EQ (rig.processor.getDetailLowpass().b0, lowpass.b0);
    EXPECT_EQ (rig.processor.getDetailLowpass().a2, lowpass.a2);
    EXPECT_EQ (rig.processor.getDetailHighpass().b1, highpass.b1);
}

// The filters follow their knobs every 32 samples, counted across blocks: the 50 ms ramp lasts
// 50 ms whatever the host's block size, including blocks that are not a multiple of 32.
TEST (AudioPath, DetailFilterRampLastsFiftyMillisecondsAtEveryBlockSize)
{
    norl::dsp::Biquad target;
    target.setLowpass (48000.0, 2000.0, 1.8);
    const auto reached = [&target] (const norl::dsp::Biquad& filter) { return filter.b0 == target.b0 && filter.a2 == target.a2; };

    for (const int block : { 1, 7, 32, 100, 512, 1000 })
    {
        SCOPED_TRACE ("block of " + std::to_string (block));
        ProcessorRig rig (48000.0, false, block);
        rig.set (Param::lpf, 2.0f);

        // 2400 samples of ramp, followed in steps of 32.
        rig.run (ProcessorRig::noise (2336, 0.1f));
        EXPECT_FALSE (reached (rig.processor.getDetailLowpass())) << "the ramp ended early";
        rig.run (ProcessorRig::noise (128, 0.1f));
        EXPECT_TRUE (reached (rig.processor.getDetailLowpass())) << "the ramp has not ended";
    }
}

// The run paths (controls holding, or "time" alone gliding under HALL and PLATE) against the
// per-sample path, bit for bit, for every program: through a still stretch, moves of the program's
// own controls and of "time" (a glide restarted part-way among them), the tail into a rest and a
// glide that wakes the engines from it.
TEST (AudioPath, RunPathsGiveThePerSamplePathsOutputBitForBit)
{
    struct Move
    {
        Param param;
        float value;
        int length; // samples rendered after the move
    };
    const std::vector<std::vector<Move>> moves {
        { { Param::time, 6.0f, 4800 }, { Param::time, 0.4f, 1000 }, { Param::time, 3.0f, 4800 }, { Param::high, 0.3f, 4800 } },
        { { Param::time, 6.0f, 4800 }, { Param::time, 0.4f, 1000 }, { Param::time, 3.0f, 4800 }, { Param::high, 0.3f, 4800 } },
        { { Param::ltime, 300.0f, 4800 }, { Param::feedback, 0.1f, 4800 }, { Param::time, 3.0f, 4800 } },
        { { Param::speed, 4.0f, 4800 }, { Param::depth, 80.0f, 4800 }, { Param::time, 3.0f, 4800 } },
        { { Param::lpitch, 7.0f, 4800 }, { Param::rdelay, 120.0f, 4800 }, { Param::time, 3.0f, 4800 } },
    };

    for (int program = 0; program < norl::kNumPrograms; ++program)
        for (const int block : { 37, 512 })
        {
            const auto render = [&] (bool runs) {
                ProcessorRig rig (48000.0, false, block);
                rig.processor.setRunPathsAllowed (runs);
                rig.set (Param::program, float (program));
                rig.set (Param::mix, 1.0f);
                rig.set (Param::time, 0.5f);
                rig.prepare (48000.0);

                // Each move lands on a stretch's first sample whatever the block size.
                std::vector<float> all;
                const auto take = [&] (const juce::AudioBuffer<float>& input) {
                    const auto out = rig.run (input);
                    for (int ch = 0; ch < 2; ++ch)
                        all.insert (all.end(), out.getReadPointer (ch), out.getReadPointer (ch) + out.getNumSamples());
                };
                take (ProcessorRig::noise (9600, 0.5f, 1));
                int seed = 2;
                for (const auto& move : moves[static_cast<size_t> (program)])
                {
                    rig.set (move.param, move.value);
                    take (ProcessorRig::noise (move.length, 0.5f, seed++));
                }
                // Into a rest, and out of it while "time" glides.
                rig.set (Param::time, 0.4f);
                take (ProcessorRig::signal (10 * 48000, [] (int, int) { return 0.0f; }));
                EXPECT_TRUE (rig.processor.isIdle()) << "program " << program;
                rig.set (Param::time, 2.0f);
                take (ProcessorRig::noise (1000, 0.5f, seed));
                return all;
            };

            const auto expected = render (false), out = render (true);
            ASSERT_EQ (out.size(), expected.size());
            EXPECT_EQ (std::memcmp (out.data(), expected.data(), sizeof (float) * out.size()), 0)
                << "program " << program << ", block " << block;
        }
}

TEST (AudioPath, NonFiniteInputDoesNotPoisonTheEffect)
{
    for (int program = 0; program < 5; ++program)
    {
        ProcessorRig rig;
        rig.set (Param::program, float (program));
        rig.set (Param::mix, 1.0f);
        rig.prepare (48000.0);

        auto input = ProcessorRig::noise (48000, 0.5f);
        input.setSample (0, 1000, kNaN);
        input.setSample (1, 20000, kInf);
        const auto out = rig.run (input);

        // The dry path is the raw input, so only the bad samples themselves may be non-finite.
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                if (i != 1000 && i != 20000)
                {
                    ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << "program " << program << " at " << i;
                }
            }
        }
    }
}

TEST (AudioPath, LoudFiniteInputGivesFiniteOutputEverywhere)
{
    for (double rate : { 4000.0, 8000.0, 44100.0, 96000.0, 192000.0 })
        for (int program = 0; program < 5; ++program)
        {
            ProcessorRig rig (rate);
            rig.set (Param::program, float (program));
            rig.set (Param::mix, 1.0f);
            rig.set (Param::output, 6.0f);
            rig.set (Param::time, 10.0f);
            rig.set (Param::high, 1.0f);
            rig.set (Param::predelay, 120.0f);
            rig.prepare (rate);

            const auto out = rig.run (ProcessorRig::noise (int (rate), 1000.0f));
            EXPECT_TRUE (ProcessorRig::allFinite (out)) << "program " << program << " at " << rate;
            EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 2.0f); // limited wet times +6 dB
        }
}

TEST (AudioPath, ProcessBlockDoesNotAllocate)
{
    ProcessorRig rig;
    const auto input = ProcessorRig::noise (512, 0.5f);
    juce::MidiBuffer midi;
    long allocations = 0;

    for (int step = 0; step < 60; ++step)
    {
        // Knob moves, program switches and bad samples between blocks: all must stay allocation-free.
        rig.set (Param::time, 0.3f + 0.15f * float (step % 60));
        rig.set (Param::lpf, step % 2 == 0 ? 2.0f : 12.0f);
        rig.set (Param::ltime, 10.0f + float (step));
        if (step % 10 == 0)
            rig.set (Param::program, float ((step / 10) % 5));

        auto buffer = input;
        buffer.setSample (0, step, kNaN);
        testing_support::ScopedCount count;
        rig.processor.processBlock (buffer, midi);
        allocations += count.count();
    }

    EXPECT_EQ (allocations, 0);

    // Coming to rest after a silence, resting while knobs move, and starting again on sound.
    rig.set (Param::program, 3.0f);
    rig.set (Param::time, 0.3f);
    juce::AudioBuffer<float> silence (2, 512);
    allocations = 0;
    for (int step = 0; step < 2000 && ! rig.processor.isIdle(); ++step)
    {
        silence.clear();
        testing_support::ScopedCount count;
        rig.processor.processBlock (silence, midi);
        allocations += count.count();
    }
    ASSERT_TRUE (rig.processor.isIdle());

    for (int step = 0; step < 4; ++step)
    {
        rig.set (Param::mix, 0.2f * float (step));
        rig.set (Param::program, float (step % 2));
        auto buffer = step < 3 ? silence : input;
        testing_support::ScopedCount count;
        rig.processor.processBlock (buffer, midi);
        allocations += count.count();
    }
    EXPECT_FALSE (rig.processor.isIdle());
    EXPECT_EQ (allocations, 0);

    // The counter does see allocations on this thread.
    testing_support::ScopedCount count;
    std::vector<int> v (10);
    juce::Array<int> a;
    a.add (1);
    EXPECT_GE (count.count(), 2);
}

// A VST3 host's program load leaves its values in the framework's wrapper for the next process
// call's output changes. That call tells the processor's listeners (the wrapper among them) every
// value as it then stands, so that a value the host wrote after the load takes the load's place,
// and it allocates nothing doing so; the call after it tells nothing more.
TEST (AudioPath, TheBlockAfterAHostProgramLoadTellsEveryValueAsItStands)
{
    struct Heard final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            if (static_cast<size_t> (index) < values.size())
                values[static_cast<size_t> (index)] = value;
            ++calls;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::array<float, 32> values {};
        int calls = 0;
    };

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    ProcessorRig rig;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (rig.processor.wrapperType, juce::AudioProcessor::wrapperType_VST3);

    juce::MidiBuffer midi;
    auto buffer = ProcessorRig::noise (512, 0.5f);
    rig.processor.processBlock (buffer, midi);

    Heard heard;
    rig.processor.addListener (&heard);
    rig.processor.setCurrentProgram (5);
    rig.set (Param::mix, 0.6f); // the host's own value, after the load
    heard.values.fill (-1.0f);
    heard.calls = 0;

    long allocations = 0;
    {
        testing_support::ScopedCount count;
        rig.processor.processBlock (buffer, midi);
        allocations = count.count();
    }
    EXPECT_EQ (allocations, 0);

    const auto& parameters = rig.processor.getParameters();
    ASSERT_LE (static_cast<size_t> (parameters.size()), heard.values.size());
    EXPECT_EQ (heard.calls, parameters.size());
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_EQ (heard.values[static_cast<size_t> (i)], parameters[i]->getValue()) << parameters[i]->getName (64);

    heard.calls = 0;
    rig.processor.processBlock (buffer, midi);
    EXPECT_EQ (heard.calls, 0);
    rig.processor.removeListener (&heard);
}
