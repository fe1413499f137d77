// The tail a host is told: hosts keep processing, and bounce, that long past the last input, so
// whatever the effect still plays after it is cut off.

#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace
{
using norl::Param;

struct TailCase
{
    const char* name;
    std::initializer_list<std::pair<Param, float>> settings;
    bool longerThanTheFloor; // whether these settings ring past the reported minimum
};

// Each program at the settings that make it ring longest, at full output, beside its defaults.
const TailCase kCases[] = {
    { "HallDefaults", { { Param::program, 0.0f } }, false },
    { "HallLongest", { { Param::program, 0.0f }, { Param::time, 10.0f }, { Param::predelay, 120.0f } }, true },
    { "PlateLongest", { { Param::program, 1.0f }, { Param::time, 10.0f }, { Param::predelay, 120.0f } }, true },
    { "SlapWithoutFeedback", { { Param::program, 2.0f }, { Param::ltime, 1000.0f }, { Param::rtime, 1000.0f } }, false },
    { "SlapLongest",
      { { Param::program, 2.0f }, { Param::ltime, 1000.0f }, { Param::rtime, 1000.0f }, { Param::feedback, 0.99f } },
      true },
    { "SymphonyDeepest", { { Param::program, 3.0f }, { Param::depth, 100.0f }, { Param::speed, 0.05f } }, false },
    { "DoubleLongest", { { Param::program, 4.0f }, { Param::ldelay, 250.0f }, { Param::rdelay, 250.0f } }, false },
};

class TailTest : public ::testing::TestWithParam<TailCase>
{
};

TEST_P (TailTest, TheEffectIsSilentByTheReportedTail)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr float quiet = 3.1622776e-5f; // -90 dBFS

    ProcessorRig rig (rate, false, block);
    rig.set (Param::mix, 1.0f);
    rig.set (Param::output, 6.0f);
    for (const auto& [parameter, value] : GetParam().settings)
        rig.set (parameter, value);

    const double reported = rig.processor.getTailLengthSeconds();
    EXPECT_GE (reported, TL01Processor::kMinTailSeconds);
    EXPECT_EQ (reported > TL01Processor::kMinTailSeconds, GetParam().longerThanTheFloor) << reported << " s";

    // A second of full-scale noise, then silence for the reported tail and a second more, block by
    // block: the slowest tails run for many minutes.
    const auto burst = ProcessorRig::noise (static_cast<int> (rate), 1.0f);
    rig.run (burst);

    const auto tailSamples = static_cast<juce::int64> (reported * rate);
    const auto end = tailSamples + static_cast<juce::int64> (rate);
    juce::int64 lastLoud = -1;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (juce::int64 start = 0; start < end; start += block)
    {
        buffer.clear();
        rig.processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                if (std::abs (buffer.getSample (ch, i)) >= quiet)
                    lastLoud = std::max (lastLoud, start + i);
    }

    EXPECT_LT (lastLoud, tailSamples) << "still sounding " << static_cast<double> (lastLoud) / rate << " s after the input, told "
                                      << reported << " s";
    if (GetParam().longerThanTheFloor)
    {
        EXPECT_GT (static_cast<double> (lastLoud) / rate, TL01Processor::kMinTailSeconds)
            << "sounds no longer than the minimum, so the case shows nothing";
    }
}

INSTANTIATE_TEST_SUITE_P (Programs, TailTest, ::testing::ValuesIn (kCases),
                          [] (const ::testing::TestParamInfo<TailCase>& tested) { return std::string (tested.param.name); });
} // namespace
