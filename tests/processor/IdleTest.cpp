// Resting engines: after a silence the tail ends, the engines stop and the output is the dry path;
// the first audible input sample starts them again from silence, their modulators where engines
// that never stopped would have them. Each case runs beside a processor whose engines compute every
// silence (the reference), which a rest must match bit for bit, and where the tail's end is
// measured, beside one that keeps whatever is left in its engines.

#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using norl::Param;

namespace
{
constexpr double kRate = 48000.0;

using Rest = TL01Processor::Rest;

// -150 dBFS: what a cut tail must stay below.
const float kThreshold = std::pow (10.0f, -150.0f / 20.0f);

// -60 dBFS: the bound, against engines that keep their tail, for a reverb whose residue is still
// there when the sound comes back. Far below the threshold as that residue is, it tips roundings
// that an ended tail does not, and the reverb's float output filters at 35 and 110 Hz turn such
// one-ulp differences into differences near 1e-4 within a second (see the equivalence tests).
// Modulators out of step would differ by the signal.
const float kReverbRoundingBound = std::pow (10.0f, -60.0f / 20.0f);

struct Setting
{
    Param param;
    float value;
};

// A processor rig that records, block by block, whether the engines rest. It is prepared for
// blocks of up to largestBlock samples and takes blockSize unless told otherwise.
struct Runner
{
    Runner (int program, const std::vector<Setting>& settings, int blockSize, Rest rest, double rate = kRate,
            int largestBlock = 0)
        : rig (rate, false, std::max (blockSize, largestBlock)),
          block (blockSize)
    {
        rig.set (Param::program, float (program));
        for (const auto& s : settings)
            rig.set (s.param, s.value);
        rig.prepare (rate);
        rig.processor.setRest (rest);
    }

    // Processes input[from, to) in place into `out`, block by block.
    void process (juce::AudioBuffer<float>& out, int from, int to) { process (out, from, to, block); }

    void process (juce::AudioBuffer<float>& out, int from, int to, int blockSize)
    {
        juce::MidiBuffer midi;
        for (int start = from; start < to; start += blockSize)
        {
            const int n = std::min (blockSize, to - start);
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, n);
            rig.processor.processBlock (view, midi);
            idleAfter.push_back ({ start + n, rig.processor.isIdle() });
        }
    }

    // The first sample index after which the engines were seen resting at a block's end, or -1.
    int firstIdleBlockEnd (int from = 0) const
    {
        for (const auto& [end, idle] : idleAfter)
            if (end > from && idle)
                return end;
        return -1;
    }

    ProcessorRig rig;
    int block;
    std::vector<std::pair<int, bool>> idleAfter;
};

// Two bursts of noise: the first at 0 for `first` samples, the second at `second` for 0.2 s, with
// silence around them; the second's first sample is loud, so the engines must start exactly there.
juce::AudioBuffer<float> twoBursts (int second, int length, int first = int (0.2 * kRate))
{
    const int burst = int (0.2 * kRate);
    juce::Random random (7);
    auto input = ProcessorRig::signal (length, [&] (int, int i) {
        const bool loud = i < first || (i >= second && i < second + burst);
        return loud ? 0.5f * (2.0f * random.nextFloat() - 1.0f) : 0.0f;
    });
    input.setSample (0, second, 0.3f);
    input.setSample (1, second, 0.3f);
    return input;
}

float maxDifference (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart, int count)
{
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < count; ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, aStart + i) - b.getSample (ch, bStart + i)));
    return worst;
}

bool identical (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart, int count)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < count; ++i)
            if (a.getSample (ch, aStart + i) != b.getSample (ch, bStart + i))
                return false;
    return true;
}

// Largest sample-to-sample step of `a` minus that of `b` around index i.
float stepDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int i)
{
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        const float stepA = a.getSample (ch, i) - a.getSample (ch, i - 1);
        const float stepB = b.getSample (ch, i) - b.getSample (ch, i - 1);
        worst = std::max (worst, std::abs (stepA - stepB));
    }
    return worst;
}

bool isModulated (int program)
{
    // HALL's lines, SYMPHONY's voices and DOUBLE's sweeps move with modulators, which move on
    // through a rest as if the engines ran: after it these programs sound as a processor that
    // never rested does, not as one started afresh.
    return program == 0 || program == 3 || program == 4;
}

bool isReverb (int program) { return program == 0 || program == 1; }

// Every engine's modulator phases: HALL's four, SYMPHONY's two and DOUBLE's two sweeps.
std::vector<float> modulatorPhases (const TL01Processor& p)
{
    std::vector<float> phases;
    for (int j = 0; j < 4; ++j)
        phases.push_back (p.getReverbEngine().getLfoPhase (j));
    for (int j = 0; j < 2; ++j)
    {
        phases.push_back (p.getSymphonyEngine().getPhase (j));
        phases.push_back (p.getDoubleEngine().getPhase (j));
    }
    return phases;
}

// Whether any sample of [from, to) is other than zero.
bool sounds (const juce::AudioBuffer<float>& a, int from, int to)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < to; ++i)
            if (a.getSample (ch, i) != 0.0f)
                return true;
    return false;
}

// The largest difference a test saw after the rests between a resting processor's output and
// another's, reported so that it stays visible in the log.
struct Largest
{
    void add (float difference) { value = std::max (value, difference); }

    void report (const char* what, const char* other = "a processor that never rests") const
    {
        if (value > 0.0f)
            std::printf ("[ idle ] %s: largest difference from %s %.1f dBFS\n", what, other, 20.0 * std::log10 (double (value)));
        else
            std::printf ("[ idle ] %s: the output of %s, bit for bit\n", what, other);
    }

    float value = 0.0f;
};

struct BurstCase
{
    const char* name;
    int program;
    std::vector<Setting> settings;
    double silenceSeconds;    // between the bursts: long enough for the tail and the rest to come
    double restWithinSeconds; // rest comes this soon after the tail fell below -160 dBFS
    std::vector<int> blockSizes;
    int firstBurst = int (0.2 * kRate); // samples
};

std::string describe (const BurstCase& c, int block) { return std::string (c.name) + ", block " + std::to_string (block); }
} // namespace

TEST (Idle, RestsAfterTheTailAndResumesExactly)
{
    // Full wet at +6 dB output: a tail left in the engines would be heard at twice its size.
    const std::vector<Setting> loud { { Param::mix, 1.0f }, { Param::output, 6.0f } };
    const auto with = [&loud] (std::vector<Setting> extra) {
        extra.insert (extra.begin(), loud.begin(), loud.end());
        return extra;
    };
    const std::vector<int> allBlocks { 1, 32, 64, 512 };

    Largest largest, keptTail, keptWithResidue;
    const BurstCase cases[] = {
        { "HALL", 0, with ({ { Param::time, 1.0f } }), 4.0, 1.0, allBlocks },
        { "PLATE", 1, with ({ { Param::time, 1.0f }, { Param::lpf, 4.0f }, { Param::hpf, 200.0f } }), 4.0, 1.0, allBlocks },
        { "SLAP", 2, with ({ { Param::ltime, 120.0f }, { Param::rtime, 250.0f }, { Param::feedback, 0.2f } }), 10.0, 5.0,
          allBlocks },
        { "SYMPHONY", 3, with ({}), 1.0, 1.0, allBlocks },
        { "DOUBLE", 4, with ({ { Param::ldelay, 250.0f }, { Param::lpitch, -5.0f } }), 1.5, 1.0, allBlocks },
        // Long tails and signal still travelling in a delay when the input stops.
        { "HALL at its longest",
          0,
          with ({ { Param::time, 10.0f }, { Param::high, 1.0f }, { Param::predelay, 120.0f } }),
          32.0,
          1.0,
          { 64, 512 } },
        { "SLAP 1 s with feedback",
          2,
          with ({ { Param::ltime, 1000.0f }, { Param::rtime, 1000.0f }, { Param::feedback, 0.3f } }),
          70.0,
          5.0,
          { 512 } },
        // A click that is still inside a delay, unheard, when the input falls silent.
        { "HALL click in the longest predelay",
          0,
          with ({ { Param::time, 0.3f }, { Param::predelay, 120.0f } }),
          2.0,
          1.0,
          { 1, 512 },
          1 },
        { "SLAP click in 1 s", 2, with ({ { Param::ltime, 1000.0f }, { Param::rtime, 1000.0f } }), 7.0, 5.0, { 64 }, 1 },
        { "DOUBLE click in 250 ms", 4, with ({ { Param::ldelay, 250.0f }, { Param::rdelay, 250.0f } }), 1.5, 1.0, { 64 }, 1 },
        { "HALL after the reference's tail has gone", 0, with ({ { Param::time, 1.0f } }), 14.0, 1.0, { 64, 512 } },
        { "HALL at half mix",
          0,
          { { Param::mix, 0.5f }, { Param::output, -3.0f }, { Param::time, 0.5f } },
          3.0,
          1.0,
          { 1, 512 } },
    };

    for (const auto& c : cases)
        for (const int block : c.blockSizes)
        {
            SCOPED_TRACE (describe (c, block));
            const int second = int (c.silenceSeconds * kRate) + 7; // mid-block for every size above 7
            const int length = second + int (0.7 * kRate);
            const auto input = twoBursts (second, length, c.firstBurst);

            Runner resting (c.program, c.settings, block, Rest::allowed);
            Runner reference (c.program, c.settings, block, Rest::computed);
            Runner keeping (c.program, c.settings, block, Rest::never);
            auto out = input, ref = input, kept = input;
            resting.process (out, 0, second);
            reference.process (ref, 0, second);
            keeping.process (kept, 0, second);

            // The modulators meet the second burst where running engines have them, to the last bit.
            EXPECT_EQ (modulatorPhases (resting.rig.processor), modulatorPhases (reference.rig.processor));
            EXPECT_EQ (modulatorPhases (resting.rig.processor), modulatorPhases (keeping.rig.processor));
            resting.process (out, second, length);
            reference.process (ref, second, length);
            keeping.process (kept, second, length);

            // Rest comes after the first burst's tail and before the second burst, and ends in the
            // block where that begins.
            const int restSeen = resting.firstIdleBlockEnd();
            if (restSeen <= 0 || restSeen > second)
            {
                ADD_FAILURE() << "no rest between the bursts";
                continue;
            }
            for (const auto& [end, idle] : resting.idleAfter)
            {
                if (end > second && end <= second + int (0.2 * kRate))
                {
                    EXPECT_FALSE (idle) << "resting during the second burst, at " << end;
                }
            }

            // Resting changes nothing: before, during and after it, the output is that of engines
            // that computed every sample, bit for bit.
            EXPECT_TRUE (identical (out, 0, ref, 0, length));
            largest.add (maxDifference (out, second, ref, second, length - second));

            // Until the block in which the tail ended, nothing differs from engines that keep it.
            const int restBlockStart = restSeen - std::min (block, restSeen);
            EXPECT_TRUE (identical (out, 0, kept, 0, restBlockStart));

            // From there to the second burst those add only a tail far below 24 bits: no cut above
            // -150 dBFS, no step where the tail ended or where the engines start again.
            EXPECT_LT (maxDifference (out, restBlockStart, kept, restBlockStart, second - restBlockStart), kThreshold);
            EXPECT_LT (stepDifference (out, kept, second), 2.0f * kThreshold);

            // The tail ended soon after it fell below -160 dBFS (here 2e-8 at +6 dB).
            int lastAudible = 0;
            for (int i = 0; i < second; ++i)
                if (std::abs (kept.getSample (0, i)) >= 2.0e-8f || std::abs (kept.getSample (1, i)) >= 2.0e-8f)
                    lastAudible = i;
            EXPECT_LE (restSeen, lastAudible + int (c.restWithinSeconds * kRate) + block);

            // From the second burst's first sample on, the output is that of engines that kept
            // their tail but for the residue those still hold: no sample lost, the engines starting
            // from silence with their modulators in step. A reverb's residue, though far below the
            // threshold, moves their roundings.
            const float after = maxDifference (out, second, kept, second, length - second);
            const bool residue = isReverb (c.program) && sounds (kept, second - int (0.1 * kRate), second);
            EXPECT_LT (after, residue ? kReverbRoundingBound : kThreshold);
            (residue ? keptWithResidue : keptTail).add (after);

            // Without modulators, that is exactly how a processor started afresh there begins.
            if (! isModulated (c.program))
            {
                Runner fresh (c.program, c.settings, block, Rest::never);
                auto freshOut = ProcessorRig::slice (input, second, length - second);
                fresh.process (freshOut, 0, freshOut.getNumSamples());
                EXPECT_TRUE (identical (out, second, freshOut, 0, length - second));
            }
        }
    largest.report ("after a rest of seconds");
    const char* keeper = "engines that keep their tail";
    keptTail.report ("after a rest of seconds", keeper);
    keptWithResidue.report ("after a rest of seconds, a reverb residue still there", keeper);
}

// The rest begins on the same sample whatever the host's block size: the output, which turns into
// the exact dry path there, is the same bit for bit at every block size. Blocks of 1 count the
// silence sample by sample; longer ones count it a run at a time, and 200 and 37 end runs and
// blocks at odd places.
TEST (Idle, TheRestBeginsOnTheSameSampleAtEveryBlockSize)
{
    const std::vector<Setting> settings { { Param::mix, 1.0f },    { Param::output, 6.0f }, { Param::time, 0.5f },
                                          { Param::ltime, 40.0f }, { Param::rtime, 60.0f }, { Param::ldelay, 20.0f } };
    for (int program = 0; program < norl::kNumPrograms; ++program)
    {
        SCOPED_TRACE ("program " + std::to_string (program));
        const int second = int (6.0 * kRate) + 7;
        const int length = second + int (0.3 * kRate);
        const auto input = twoBursts (second, length);

        Runner single (program, settings, 1, Rest::allowed);
        auto expected = input;
        single.process (expected, 0, length);
        ASSERT_GT (single.firstIdleBlockEnd(), 0) << "no rest between the bursts";

        for (const int block : { 37, 200, 512 })
        {
            Runner runner (program, settings, block, Rest::allowed);
            auto out = input;
            runner.process (out, 0, length);
            EXPECT_TRUE (identical (out, 0, expected, 0, length)) << "block " << block;
        }
    }
}

// A rest of minutes leaves the modulators where running engines have them, at every rate and
// block size: a rest of any length moves their phases on exactly. The minutes pass in large
// blocks and are not kept; the sound on either side goes in the case's blocks, beside one
// reference that never rests.
TEST (Idle, AfterALongRestTheOutputIsThatOfEnginesThatNeverRested)
{
    const std::vector<Setting> settings { { Param::mix, 1.0f },     { Param::output, 6.0f },  { Param::time, 1.0f },
                                          { Param::ltime, 40.0f },  { Param::rtime, 60.0f },  { Param::speed, 2.3f },
                                          { Param::depth, 100.0f }, { Param::lpitch, -5.0f }, { Param::rfine, 17.0f },
                                          { Param::ldelay, 20.0f } };
    constexpr double restSeconds = 120.0;
    constexpr int largeBlock = 16384;
    const int blockSizes[] = { 1, 64, 500 };

    Largest largest;
    // The lowest rate the processor runs at and a usual one: the reference must run its engines
    // through every minute, which at a high rate would take most of the test's time.
    for (const double rate : { 8000.0, 44100.0 })
        for (int program = 0; program < norl::kNumPrograms; ++program)
        {
            SCOPED_TRACE ("program " + std::to_string (program) + " at " + std::to_string (int (rate)) + " Hz");
            const auto samples = [rate] (double seconds) { return int (seconds * rate); };

            // 0.2 s of noise, loud from its first sample, at `from` in `length` samples of silence.
            const auto burst = [&] (int length, int from, int seed) {
                juce::Random random (seed);
                return ProcessorRig::signal (length, [&] (int, int i) {
                    if (i < from || i >= from + samples (0.2))
                        return 0.0f;
                    return i == from ? 0.3f : 0.5f * (2.0f * random.nextFloat() - 1.0f);
                });
            };
            const auto head = burst (samples (6.0), 0, 7); // the first sound and its tail, until the rest
            const auto tail = burst (samples (0.6), 7, 8); // the next sound, mid-block
            const int restChunks = int (restSeconds * rate) / largeBlock;

            Runner reference (program, settings, 512, Rest::computed, rate, largeBlock);
            std::vector<std::unique_ptr<Runner>> resting;
            for (const int block : blockSizes)
                resting.push_back (std::make_unique<Runner> (program, settings, block, Rest::allowed, rate, largeBlock));

            // Each part through the reference, then through every resting processor, against it.
            const auto part = [&] (const juce::AudioBuffer<float>& input, int blockSize) {
                auto ref = input;
                reference.process (ref, 0, ref.getNumSamples(), blockSize > 0 ? blockSize : reference.block);
                float worst = 0.0f;
                for (auto& r : resting)
                {
                    auto out = input;
                    r->process (out, 0, out.getNumSamples(), blockSize > 0 ? blockSize : r->block);
                    worst = std::max (worst, maxDifference (out, 0, ref, 0, out.getNumSamples()));
                }
                return worst;
            };

            EXPECT_EQ (part (head, 0), 0.0f) << "before the rest";
            for (auto& r : resting)
                ASSERT_TRUE (r->rig.processor.isIdle()) << "no rest after the first sound, block " << r->block;

            juce::AudioBuffer<float> silence (2, largeBlock);
            float duringRest = 0.0f;
            for (int chunk = 0; chunk < restChunks; ++chunk)
            {
                silence.clear();
                duringRest = std::max (duringRest, part (silence, largeBlock));
            }
            EXPECT_EQ (duringRest, 0.0f) << "during the rest";
            for (auto& r : resting)
            {
                ASSERT_TRUE (r->rig.processor.isIdle()) << "the rest ended in silence, block " << r->block;
                EXPECT_EQ (modulatorPhases (r->rig.processor), modulatorPhases (reference.rig.processor)) << "block " << r->block;
            }

            const float after = part (tail, 0);
            EXPECT_EQ (after, 0.0f) << "after the rest";
            largest.add (after);
        }
    largest.report ("after a rest of minutes");
}

TEST (Idle, SubStepInputKeepsTheEnginesResting)
{
    // Input below half a 16-bit step conditions to 0: the engines would hear silence, so they keep
    // resting while the dry path carries it; half a step starts them on that very sample.
    Runner resting (2, { { Param::mix, 0.5f } }, 1, Rest::allowed);
    auto out = ProcessorRig::signal (int (6.0 * kRate), [] (int, int i) { return i == 0 ? 0.5f : 0.0f; });
    resting.process (out, 0, out.getNumSamples());
    ASSERT_TRUE (resting.rig.processor.isIdle());

    const float justBelow = 0.49f / 32767.0f, justAbove = 0.5f / 32767.0f;
    auto quiet = ProcessorRig::signal (
        64, [&] (int ch, int i) { return (i % 2 == 0 ? justBelow : -justBelow) * (ch == 0 ? 1.0f : 0.9f); });
    auto expected = quiet;
    resting.process (quiet, 0, quiet.getNumSamples());
    EXPECT_TRUE (resting.rig.processor.isIdle());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < quiet.getNumSamples(); ++i)
            ASSERT_EQ (quiet.getSample (ch, i), expected.getSample (ch, i) * 0.5f) << "the dry path, exactly";

    auto audible = ProcessorRig::signal (1, [&] (int, int) { return justAbove; });
    resting.process (audible, 0, 1);
    EXPECT_FALSE (resting.rig.processor.isIdle());
}

namespace
{
struct WhileRestingCase
{
    const char* name;
    int program;
    std::vector<Setting> settings;
    std::function<void (TL01Processor&, ProcessorRig&)> change; // made while the engines rest
    double burstAfterSeconds;                                   // the burst comes this long after the change
};
} // namespace

TEST (Idle, ChangesWhileRestingActAsIfTheEnginesRan)
{
    const auto set = [] (std::vector<Setting> settings) {
        return [settings] (TL01Processor&, ProcessorRig& rig) {
            for (const auto& s : settings)
                rig.set (s.param, s.value);
        };
    };

    // Tails that have gone well within the six seconds of silence before each change.
    const std::vector<Setting> shortHall { { Param::time, 1.0f } };

    const WhileRestingCase cases[] = {
        // The burst arrives mid-ramp: the engines must start with the ramps' values of that sample.
        { "SLAP times, feedback, mix and output mid-ramp",
          2,
          {},
          set ({ { Param::ltime, 900.0f },
                 { Param::rtime, 30.0f },
                 { Param::feedback, 0.5f },
                 { Param::mix, 0.7f },
                 { Param::output, -6.0f } }),
          0.02 },
        { "PLATE time, high, predelay and filters mid-ramp", 1, shortHall,
          set ({ { Param::time, 5.0f },
                 { Param::high, 0.2f },
                 { Param::predelay, 80.0f },
                 { Param::lpf, 2.0f },
                 { Param::hpf, 300.0f } }),
          0.03 },
        { "HALL to SLAP during the fade-in", 0, shortHall, set ({ { Param::program, 2.0f }, { Param::ltime, 300.0f } }), 0.05 },
        { "SLAP to PLATE during the mute", 2, {}, set ({ { Param::program, 1.0f } }), 0.02 },
        { "preset load, SLAP to PLATE", 2, {}, [] (TL01Processor& p, ProcessorRig&) { p.setCurrentProgram (3); }, 0.01 },
        { "state restore, HALL to SLAP", 0, shortHall,
          [] (TL01Processor& p, ProcessorRig&) {
              ProcessorRig other;
              other.set (Param::program, 2.0f);
              other.set (Param::feedback, 0.4f);
              other.set (Param::mix, 0.6f);
              juce::MemoryBlock state;
              other.processor.getStateInformation (state);
              p.setStateInformation (state.getData(), int (state.getSize()));
          },
          0.1 },
        // The modulators move on through the rest at each sample's speed or detune, ramping or not.
        { "DOUBLE pitch and fine mid-ramp", 4, {}, set ({ { Param::lpitch, 7.0f }, { Param::rfine, 30.0f } }), 0.02 },
        { "SYMPHONY speed mid-ramp", 3, {}, set ({ { Param::speed, 3.0f }, { Param::depth, 90.0f } }), 0.02 },
        // Ramps that end while the engines rest end at their targets.
        { "DOUBLE pitch and delay after the ramps",
          4,
          {},
          set ({ { Param::lpitch, 7.0f }, { Param::rfine, 30.0f }, { Param::ldelay, 40.0f }, { Param::rdelay, 200.0f } }),
          0.3 },
        { "SYMPHONY speed and depth after the ramps", 3, {}, set ({ { Param::speed, 3.0f }, { Param::depth, 90.0f } }), 0.3 },
        // A switch restarts the new program's modulators, resting or not.
        { "HALL to SYMPHONY after the switch", 0, shortHall, set ({ { Param::program, 3.0f }, { Param::depth, 80.0f } }), 0.3 },
        { "SYMPHONY to DOUBLE after the switch", 3, {}, set ({ { Param::program, 4.0f }, { Param::lpitch, -3.0f } }), 0.3 },
    };

    Largest largest;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int block = 100; // not a multiple of the detail filters' 32-sample update
        const int rest = int (6.0 * kRate);
        const int burst = rest + int (c.burstAfterSeconds * kRate) + 5;
        const int length = burst + int (0.5 * kRate);
        const auto input = twoBursts (burst, length);

        Runner resting (c.program, c.settings, block, Rest::allowed);
        Runner reference (c.program, c.settings, block, Rest::computed);
        auto out = input, ref = input;
        resting.process (out, 0, rest);
        reference.process (ref, 0, rest);
        ASSERT_TRUE (resting.rig.processor.isIdle());

        c.change (resting.rig.processor, resting.rig);
        c.change (reference.rig.processor, reference.rig);
        resting.process (out, rest, burst);
        reference.process (ref, rest, burst);
        EXPECT_EQ (modulatorPhases (resting.rig.processor), modulatorPhases (reference.rig.processor)) << "at the burst";
        resting.process (out, burst, length);
        reference.process (ref, burst, length);

        EXPECT_EQ (maxDifference (out, rest, ref, rest, burst - rest), 0.0f) << "while resting";
        const float after = maxDifference (out, burst, ref, burst, length - burst);
        EXPECT_EQ (after, 0.0f) << "after the burst";
        largest.add (after);
    }
    largest.report ("after changes made while resting");
}
