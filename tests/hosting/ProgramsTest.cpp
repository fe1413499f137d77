#include "HostedTest.h"

using builtplugins::Format;
using expectations::kParameters;
using expectations::kPresets;

namespace
{
/** Programs keep their order in VST3. LV2 carries programs as presets, which have no order: the
    framework's host lists them as lilv finds them. */
bool programOrderKept (Format format) { return format == Format::vst3; }

using Programs = HostedTest;
} // namespace

TEST_P (Programs, EveryProgramByName)
{
    auto& instance = plugin->instance();
    ASSERT_EQ (instance.getNumPrograms(), expectations::kPresetCount);

    juce::StringArray names;

    for (int i = 0; i < expectations::kPresetCount; ++i)
        names.add (instance.getProgramName (i));

    if (programOrderKept (GetParam()))
    {
        for (int i = 0; i < expectations::kPresetCount; ++i)
            EXPECT_EQ (names[i], kPresets[static_cast<size_t> (i)].name) << "program " << i;
    }
    else
    {
        for (const auto& preset : kPresets)
            EXPECT_TRUE (names.contains (preset.name)) << preset.name;
    }
}

// Loading a program through the host sets every value the program holds and leaves the output
// level alone, and the host shows the values afterwards: an LV2 host learns them only from what
// the plug-in reports after its next run, and a plug-in may report them from its message thread
// a little later, so the host's messages run for a while before a value counts as missing.
//
// VST3: the framework's wrapper loads the program inside the host's call that sets the
// program-change parameter. Away from what it takes for its message thread it would pass the new
// values on only as the next process call's output changes, which the framework's own host hands
// to the controller without showing them; the plug-in reports the load as edits as well.
TEST_P (Programs, EachSetsItsValuesAndTheHostSeesThem)
{
    // A level no program sets.
    constexpr float kOutput = -7.5f;
    constexpr int kReportBoundMs = 10000;

    auto& instance = plugin->instance();
    plugin->prepare (48000.0, 512);
    plugin->setPlain ("output", kOutput);
    plugin->settle();

    for (const auto& preset : kPresets)
    {
        SCOPED_TRACE (preset.name);
        ASSERT_TRUE (plugin->loadPreset (preset.name));
        plugin->settle();

        EXPECT_EQ (instance.getProgramName (instance.getCurrentProgram()), preset.name);

        std::map<juce::String, float> expected;

        for (const auto& p : kParameters)
            expected[p.id] = preset.valueOf (p.id).value_or (kOutput);

        if (! hostprocess::pumpUntil ([&] { return hosted::mismatches (*plugin, expected).isEmpty(); }, kReportBoundMs))
        {
            // The programs after it would only say the same again.
            ADD_FAILURE() << "the host shows\n" << hosted::mismatches (*plugin, expected);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, Programs, ::testing::Values (Format::vst3, Format::lv2), formatCaseName);
