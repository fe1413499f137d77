#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

namespace
{
using norl::Param;
using Values = std::vector<std::pair<Param, float>>;

/** A short-delay program with two settings of its controls, each at the ends of their ranges. */
struct ProgramExtremes
{
    const char* name;
    int program;
    Values first, second;
};

const ProgramExtremes kExtremes[] = {
    { "Slap",
      2,
      { { Param::ltime, 1000.0f }, { Param::rtime, 1.0f }, { Param::feedback, 0.99f } },
      { { Param::ltime, 1.0f }, { Param::rtime, 1000.0f }, { Param::feedback, 0.99f } } },
    { "Symphony", 3, { { Param::speed, 10.0f }, { Param::depth, 100.0f } }, { { Param::speed, 0.05f }, { Param::depth, 0.0f } } },
    { "Double",
      4,
      { { Param::lpitch, 12.0f },
        { Param::lfine, 50.0f },
        { Param::rpitch, -12.0f },
        { Param::rfine, -50.0f },
        { Param::ldelay, 250.0f },
        { Param::rdelay, 0.1f } },
      { { Param::lpitch, -12.0f },
        { Param::lfine, -50.0f },
        { Param::rpitch, 12.0f },
        { Param::rfine, 50.0f },
        { Param::ldelay, 0.1f },
        { Param::rdelay, 250.0f } } },
};

std::ostream& operator<< (std::ostream& os, const ProgramExtremes& p) { return os << p.name; }

void apply (ProcessorRig& rig, const Values& values)
{
    for (const auto& [id, value] : values)
        rig.set (id, value);
}

/** Three seconds at 8 kHz of loud noise, the controls jumping from one extreme setting to the
    other halfway, so that their ramps run between the ends of their ranges. */
juce::AudioBuffer<float> render (double rate, const ProgramExtremes& p)
{
    ProcessorRig rig (rate);
    rig.set (Param::program, static_cast<float> (p.program));
    rig.set (Param::mix, 1.0f);
    rig.set (Param::output, 6.0f);
    apply (rig, p.first);
    rig.prepare (rate);
    EXPECT_EQ (rig.processor.getPreparedSampleRate(), 8000.0);

    const auto input = ProcessorRig::noise (24000, 1.0f);
    auto output = rig.run (ProcessorRig::slice (input, 0, 12288));
    apply (rig, p.second);
    const auto rest = rig.run (ProcessorRig::slice (input, 12288, 24000 - 12288));

    juce::AudioBuffer<float> whole (2, 24000);
    for (int ch = 0; ch < 2; ++ch)
    {
        whole.copyFrom (ch, 0, output, ch, 0, 12288);
        whole.copyFrom (ch, 12288, rest, ch, 0, rest.getNumSamples());
    }
    return whole;
}

class ShortDelayProgram : public ::testing::TestWithParam<ProgramExtremes>
{
};
} // namespace

// A device below 8 kHz runs the programs exactly as at 8 kHz: every buffer and coefficient is made
// for 8 kHz, so loud noise with the controls at their extremes stays finite and inside the memories.
TEST_P (ShortDelayProgram, RatesBelow8kHzRunAs8kHz)
{
    const auto& p = GetParam();
    const auto reference = render (8000.0, p);
    ASSERT_TRUE (ProcessorRig::allFinite (reference));
    EXPECT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.1f);

    for (const double rate : { 1000.0, 4000.0, 7999.0 })
    {
        const auto output = render (rate, p);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), reference.getSample (ch, i)) << rate << " Hz, channel " << ch << " at " << i;
    }
}

// Entering a program starts its engine afresh, whatever ran before and however long the program
// itself ran last time: the memory is silent and the modulator or sweep phases are at their start.
// From the switch on, the same input gives the same output.
TEST_P (ShortDelayProgram, EnteringTheProgramStartsItAfresh)
{
    const auto& p = GetParam();
    constexpr double rate = 48000.0;
    constexpr int switchSample = 1919; // the 40 ms fade-out ends on the request block's sample 1919
    const auto history = ProcessorRig::noise (48000, 0.7f, 2);
    const auto after = ProcessorRig::noise (72000, 0.7f, 3);

    const auto enter = [&] (std::initializer_list<std::pair<int, int>> before) {
        ProcessorRig rig (rate);
        rig.set (Param::mix, 1.0f);
        apply (rig, p.first);
        bool first = true;
        for (const auto& [program, blocks] : before)
        {
            rig.set (Param::program, static_cast<float> (program));
            if (first)
                rig.prepare (rate);
            first = false;
            rig.run (ProcessorRig::slice (history, 0, blocks * rig.block));
        }
        rig.set (Param::program, static_cast<float> (p.program));
        return rig.run (after);
    };

    // From HALL after a short while, and from the program itself after a long run through PLATE.
    const auto fromHall = enter ({ { 0, 20 } });
    const auto again = enter ({ { p.program, 90 }, { 1, 10 } });

    EXPECT_GT (fromHall.getMagnitude (0, switchSample + 1, 70000), 0.01f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = switchSample + 1; i < after.getNumSamples(); ++i)
            ASSERT_EQ (again.getSample (ch, i), fromHall.getSample (ch, i)) << "channel " << ch << " at " << i;
}

// A program's controls stand still while another program runs. Values edited meanwhile take effect
// the moment the program is entered, instead of gliding in from where they were (a delay gliding
// from 1000 ms to 1 ms squeezes its first echoes into a chirp): the output from the switch on is
// that of a processor whose controls held the new values all along.
TEST_P (ShortDelayProgram, ValuesEditedWhileAwayTakeEffectAtOnce)
{
    const auto& p = GetParam();
    constexpr double rate = 48000.0;
    constexpr int switchSample = 1919;
    const auto history = ProcessorRig::noise (22 * 512, 0.7f, 2);
    const auto after = ProcessorRig::noise (24000, 0.7f, 3);

    const auto enter = [&] (const Values& initial, const Values* editedUnderHall) {
        ProcessorRig rig (rate);
        rig.set (Param::mix, 1.0f);
        apply (rig, initial);
        rig.prepare (rate);
        rig.run (ProcessorRig::slice (history, 0, 20 * 512));
        if (editedUnderHall != nullptr)
            apply (rig, *editedUnderHall);
        rig.run (ProcessorRig::slice (history, 20 * 512, 2 * 512));
        rig.set (Param::program, static_cast<float> (p.program));
        return rig.run (after);
    };

    const auto edited = enter (p.first, &p.second);
    const auto heldAllAlong = enter (p.second, nullptr);

    EXPECT_GT (heldAllAlong.getMagnitude (0, switchSample + 1, 20000), 0.01f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = switchSample + 1; i < after.getNumSamples(); ++i)
            ASSERT_EQ (edited.getSample (ch, i), heldAllAlong.getSample (ch, i)) << "channel " << ch << " at " << i;
}

INSTANTIATE_TEST_SUITE_P (ShortDelay, ShortDelayProgram, ::testing::ValuesIn (kExtremes),
                          [] (const auto& test) { return std::string (test.param.name); });
