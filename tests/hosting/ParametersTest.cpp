#include "FormatTest.h"

#include <algorithm>

using builtplugins::Format;

namespace
{
/** One parameter of the layout as hosts see it. */
struct LayoutParameter
{
    const char* id;
    const char* name;

    /** The VST3 parameter ID, which hosts store with automation and saved sessions: derived
        from the layout's ID, so that it survives a change of the layout's order. */
    juce::uint32 vst3Id;
};

// The layout in host index order.
const LayoutParameter kLayout[] = {
    { "time", "Reverb Time", 3560141u },
    { "predelay", "Delay", 856962240u },
    { "high", "High", 3202466u },
    { "mix", "Mix", 108124u },
    { "output", "Output", 1141971201u },
    { "lpf", "LPF", 107362u },
    { "hpf", "HPF", 103518u },
    { "program", "Program", 1838096004u },
    { "ltime", "Slap Left", 103300409u },
    { "rtime", "Slap Right", 108841535u },
    { "feedback", "Slap Feedback", 1955982213u },
    { "speed", "Symphony Speed", 109641799u },
    { "depth", "Symphony Depth", 95472323u },
    { "lpitch", "Double L Pitch", 1051141716u },
    { "lfine", "Double L Fine", 102883366u },
    { "rpitch", "Double R Pitch", 1222916622u },
    { "rfine", "Double R Fine", 108424492u },
    { "ldelay", "Double L Delay", 1039932567u },
    { "rdelay", "Double R Delay", 1211707473u },
};

constexpr int kLayoutSize = static_cast<int> (std::size (kLayout));

// The factory programs in program order.
const char* const kPrograms[] = {
    "Hall 2.6", "Short Hall 1.0", "Long Hall 4.0", "Plate 1.8", "Bright Plate", "Dark Plate",
    "Long Plate 4.0", "Slap 100/200", "Slap Repeats", "Wide Slap", "Symphony", "Fast Symphony",
    "Wide Lead", "Double", "Snare Hall", "Dark Castle", "Tight Room", "Long Echo",
};

constexpr int kProgramCount = static_cast<int> (std::size (kPrograms));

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

    /** Programs keep their order. LV2 carries programs as presets, which have no order: the
        framework's host lists them as lilv finds them. */
    bool programOrderKept;
};

const FormatView kViews[] = {
    { Format::vst3, true, 0, kLayoutSize, kLayoutSize + 1, kLayoutSize + 2, true },
    { Format::lv2, false, 1, 0, -1, kLayoutSize + 1, false },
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

/** The ID the framework's host gives a layout parameter. */
juce::String expectedId (Format format, const LayoutParameter& p)
{
    // The VST3 host names a parameter by its number; the LV2 host by its URI with "des:" before.
    return format == Format::vst3 ? juce::String (p.vst3Id) : "des:" TELLANE_LV2_URI ":" + juce::String (p.id);
}

class Parameters : public FormatTest
{
protected:
    void SetUp() override
    {
        FormatTest::SetUp();

        format = bundle.makeFormat();
        const auto found = builtplugins::scan (*format, bundle);
        ASSERT_EQ (found.size(), 1);

        juce::String error;
        instance = builtplugins::createInstance (*format, *found.getFirst(), error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        instance.reset();
        format.reset();
        FormatTest::TearDown();
    }

    const FormatView& view = viewOf (GetParam());
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

TEST_P (Parameters, LayoutPlusWhatTheWrapperAdds)
{
    const auto& list = instance->getParameters();
    ASSERT_EQ (list.size(), view.parameterCount);

    for (int i = 0; i < kLayoutSize; ++i)
    {
        const auto& expected = kLayout[i];
        SCOPED_TRACE (expected.id);

        const auto id = expectedId (GetParam(), expected);
        const auto found = std::find_if (list.begin(), list.end(), [&] (auto* p) { return idOf (*p) == id; });
        ASSERT_NE (found, list.end());

        EXPECT_EQ ((*found)->getName (1024), expected.name);

        if (view.layoutOrderKept)
        {
            EXPECT_EQ ((*found)->getParameterIndex(), view.firstLayoutIndex + i);
        }
    }

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterIndex(), view.bypassIndex);
    EXPECT_EQ (bypass->getName (1024), "Bypass");
    EXPECT_LT (bypass->getValue(), 0.5f) << "a new instance starts bypassed";

    if (view.programChangeIndex >= 0)
    {
        auto* programChange = list[view.programChangeIndex];
        EXPECT_EQ (programChange->getName (1024), "Program");
        EXPECT_EQ (programChange->getNumSteps(), kProgramCount);
    }
}

TEST_P (Parameters, EveryProgramByName)
{
    ASSERT_EQ (instance->getNumPrograms(), kProgramCount);

    juce::StringArray names;

    for (int i = 0; i < kProgramCount; ++i)
        names.add (instance->getProgramName (i));

    if (view.programOrderKept)
    {
        for (int i = 0; i < kProgramCount; ++i)
            EXPECT_EQ (names[i], kPrograms[i]) << "program " << i;
    }
    else
    {
        for (const auto* name : kPrograms)
            EXPECT_TRUE (names.contains (name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, Parameters, ::testing::Values (Format::vst3, Format::lv2), formatCaseName);
