#include "HostedTest.h"

#include <algorithm>

using builtplugins::Format;
using expectations::kParameterCount;
using expectations::kParameters;

namespace
{
/** What each format's wrapper adds to the layout, and what survives the framework's hosting. */
struct FormatView
{
    Format format;

    /** Layout parameters keep their index order. The framework's LV2 host lists the plug-in's
        parameters in lilv's order, sorted by URI, not in the order the bundle declares them;
        LV2 has no parameter index, so the URIs are what hosts go by. */
    bool layoutOrderKept;

    /** Where the layout's first parameter sits. */
    int firstLayoutIndex;

    /** The wrapper adds a bypass parameter, as the processor has none: the VST3 wrapper's own
        "Bypass", flagged as the bypass; in LV2 the port designated lv2:enabled, which the
        framework's host shows inverted as "Bypass". */
    int bypassIndex;

    /** The VST3 wrapper adds a program-change parameter named "Program" that selects one of
        the programs; it shares its name with the layout's own "Program" choice. -1: none. */
    int programChangeIndex;

    int parameterCount;
};

const FormatView kViews[] = {
    { Format::vst3, true, 0, kParameterCount, kParameterCount + 1, kParameterCount + 2 },
    { Format::lv2, false, 1, 0, -1, kParameterCount + 1 },
};

const FormatView& viewOf (Format format)
{
    return *std::find_if (std::begin (kViews), std::end (kViews), [format] (const auto& v) { return v.format == format; });
}

juce::String idOf (juce::AudioProcessorParameter& parameter)
{
    auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter);
    return hosted != nullptr ? hosted->getParameterID() : juce::String();
}

/** The plug-in's own texts of a parameter's values: at both ends of the range, at the default
    and at one value inside, as a VST3 host shows them. The inner value is reached through the
    plug-in's skew, so a parameter mapped linearly shows another text there. */
struct Texts
{
    const char* id;
    const char* atMin;
    const char* atMax;
    const char* atDefault;
    float inner;
    const char* atInner;
};

// clang-format off
const Texts kTexts[] = {
    { "time",     "0.3 s",    "10.0 s",    "2.6 s",    1.2f,   "1.2 s" },
    { "predelay", "0.1 ms",   "120.0 ms",  "30.0 ms",  57.3f,  "57.3 ms" },
    { "high",     "0.1",      "1.0",       "0.6",      0.3f,   "0.3" },
    { "mix",      "0 %",      "100 %",     "25 %",     0.62f,  "62 %" },
    { "output",   "-24.0 dB", "6.0 dB",    "0.0 dB",   -7.5f,  "-7.5 dB" },
    { "lpf",      "1.0 kHz",  "THRU",      "8.0 kHz",  3.3f,   "3.3 kHz" },
    { "hpf",      "THRU",     "1000 Hz",   "THRU",     250.0f, "250 Hz" },
    { "program",  "Hall",     "Double",    "Hall",     2.0f,   "Slap" },
    { "ltime",    "1.0 ms",   "1000.0 ms", "100.0 ms", 37.5f,  "37.5 ms" },
    { "rtime",    "1.0 ms",   "1000.0 ms", "200.0 ms", 512.3f, "512.3 ms" },
    { "feedback", "0 %",      "99 %",      "0 %",      0.45f,  "45 %" },
    { "speed",    "0.05 Hz",  "10.00 Hz",  "0.70 Hz",  3.4f,   "3.40 Hz" },
    { "depth",    "0 %",      "100 %",     "50 %",     77.0f,  "77 %" },
    { "lpitch",   "-12 st",   "+12 st",    "0 st",     7.0f,   "+7 st" },
    { "lfine",    "-50 c",    "+50 c",     "+8 c",     -13.0f, "-13 c" },
    { "rpitch",   "-12 st",   "+12 st",    "0 st",     -5.0f,  "-5 st" },
    { "rfine",    "-50 c",    "+50 c",     "-8 c",     21.0f,  "+21 c" },
    { "ldelay",   "0.1 ms",   "250.0 ms",  "0.1 ms",   12.5f,  "12.5 ms" },
    { "rdelay",   "0.1 ms",   "250.0 ms",  "0.1 ms",   180.2f, "180.2 ms" },
};
// clang-format on

/** A hundredth of a step: plain values are compared on the step grid, so anything closer is the
    same value with its float rounding, and anything further is a misread. */
float gridTolerance (const expectations::Parameter& p) { return p.step * 0.01f; }

using Parameters = HostedTest;
using ValueTexts = HostedTest;
} // namespace

TEST_P (Parameters, LayoutPlusWhatTheWrapperAdds)
{
    const auto& view = viewOf (GetParam());
    const auto& list = plugin->instance().getParameters();
    ASSERT_EQ (list.size(), view.parameterCount);

    for (int i = 0; i < kParameterCount; ++i)
    {
        const auto& expected = kParameters[static_cast<size_t> (i)];
        SCOPED_TRACE (expected.id);

        const auto id = hosted::hostIdOf (GetParam(), expected);
        const auto found = std::find_if (list.begin(), list.end(), [&] (auto* p) { return idOf (*p) == id; });
        ASSERT_NE (found, list.end());

        EXPECT_EQ ((*found)->getName (1024), expected.name);

        if (view.layoutOrderKept)
        {
            EXPECT_EQ ((*found)->getParameterIndex(), view.firstLayoutIndex + i);
        }
    }

    auto* bypass = plugin->instance().getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterIndex(), view.bypassIndex);
    EXPECT_EQ (bypass->getName (1024), "Bypass");
    EXPECT_LT (bypass->getValue(), 0.5f) << "a new instance starts bypassed";

    if (view.programChangeIndex >= 0)
    {
        auto* programChange = list[view.programChangeIndex];
        EXPECT_EQ (programChange->getName (1024), "Program");
        EXPECT_EQ (programChange->getNumSteps(), expectations::kPresetCount);
    }
}

// VST3 carries only normalised values: the range shows in the plug-in's texts at both ends, and
// the skew in the default's normalised value. LV2 carries plain values and the declared range,
// which the framework's host gives as the text of a value (a number, the unit left out). The
// framework's LV2 host maps that range to normalised values linearly, whatever the plug-in's skew,
// so an LV2 value is read back here through the same linear mapping, never through the skew.
TEST_P (Parameters, RangesAndDefaults)
{
    for (const auto& row : kTexts)
    {
        const auto& expected = expectations::parameter (row.id);
        SCOPED_TRACE (row.id);

        auto* parameter = plugin->parameter (row.id);
        ASSERT_NE (parameter, nullptr);

        if (GetParam() == Format::vst3)
        {
            EXPECT_EQ (parameter->getText (0.0f, 1024), row.atMin);
            EXPECT_EQ (parameter->getText (1.0f, 1024), row.atMax);
            EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 1024), row.atDefault);
            EXPECT_NEAR (expected.range().convertFrom0to1 (parameter->getDefaultValue()), expected.defaultValue,
                         gridTolerance (expected));
        }
        else
        {
            // The program's ends show as its choices' names (see ProgramChoiceByName).
            if (juce::String (row.id) != "program")
            {
                EXPECT_NEAR (parameter->getText (0.0f, 1024).getFloatValue(), expected.min, gridTolerance (expected));
                EXPECT_NEAR (parameter->getText (1.0f, 1024).getFloatValue(), expected.max, gridTolerance (expected));
            }

            EXPECT_NEAR (expected.min + parameter->getDefaultValue() * (expected.max - expected.min), expected.defaultValue,
                         gridTolerance (expected));
        }
    }
}

// What a host's list of the program choice shows, and what choosing a name there sets. Both
// formats put the five choices at normalised 0, 1/4 .. 1: VST3 through the plug-in's own range,
// LV2 because the declared range is 0 to 4 with a scale point at each whole number.
TEST_P (Parameters, ProgramChoiceByName)
{
    auto* program = plugin->parameter ("program");
    ASSERT_NE (program, nullptr);

    const int choices = static_cast<int> (expectations::kProgramChoices.size());
    EXPECT_EQ (program->getNumSteps(), choices);
    EXPECT_TRUE (program->isDiscrete());

    for (int k = 0; k < choices; ++k)
    {
        const juce::String name (expectations::kProgramChoices[static_cast<size_t> (k)]);
        SCOPED_TRACE (name);

        EXPECT_EQ (program->getText (static_cast<float> (k) / static_cast<float> (choices - 1), 1024), name);

        program->setValue (program->getValueForText (name));
        EXPECT_NEAR (plugin->plain ("program"), static_cast<float> (k), 0.01f);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, Parameters, ::testing::Values (Format::vst3, Format::lv2), formatCaseName);

// The plug-in's texts of values inside each range. LV2 carries no value texts beyond the program's
// scale points (ProgramChoiceByName): the framework's host writes the plain number.
TEST_P (ValueTexts, FollowThePlugInsOwnRangeAndSkew)
{
    for (const auto& row : kTexts)
    {
        SCOPED_TRACE (row.id);
        auto* parameter = plugin->parameter (row.id);
        ASSERT_NE (parameter, nullptr);

        const auto normalised = expectations::parameter (row.id).range().convertTo0to1 (row.inner);
        EXPECT_EQ (parameter->getText (normalised, 1024), row.atInner) << "normalised " << normalised;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, ValueTexts, ::testing::Values (Format::vst3), formatCaseName);
