#include "HostedTest.h"

#include <cstring>
#include <map>
#include <vector>

using builtplugins::Format;
using expectations::kParameters;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

/** Settings a host's session may hold, made as a user makes them. */
struct Settings
{
    const char* name;

    /** Loaded first through the format's programs; nullptr: none. */
    const char* preset;

    /** Then chosen by name in the host's list of the `program` parameter; nullptr: none. */
    const char* programChoice;

    /** Then these plain values, set through the host. */
    std::vector<std::pair<const char*, float>> values;
};

// clang-format off
const Settings kSettings[] = {
    { "Defaults", nullptr, nullptr, {} },
    { "Preset", "Dark Castle", nullptr, {} },
    { "PresetThenEdits", "Slap Repeats", nullptr,
      { { "ltime", 37.5f }, { "feedback", 0.45f }, { "output", -7.5f }, { "mix", 0.62f } } },
    { "ProgramChosenByName", nullptr, "Symphony", { { "speed", 3.4f } } },
    { "EveryParameterMoved", nullptr, nullptr,
      { { "time", 1.2f }, { "predelay", 57.3f }, { "high", 0.3f }, { "mix", 0.62f }, { "output", -7.5f },
        { "lpf", 3.3f }, { "hpf", 250.0f }, { "program", 4.0f }, { "ltime", 37.5f }, { "rtime", 512.3f },
        { "feedback", 0.45f }, { "speed", 3.4f }, { "depth", 77.0f }, { "lpitch", 7.0f }, { "lfine", -13.0f },
        { "rpitch", -5.0f }, { "rfine", 21.0f }, { "ldelay", 12.5f }, { "rdelay", 180.2f } } },
};
// clang-format on

/** The plain value of every layout parameter after the settings. */
std::map<juce::String, float> expectedValues (const Settings& settings)
{
    auto values = expectations::valuesAfter (settings.preset);

    if (settings.programChoice != nullptr)
    {
        const auto& names = expectations::kProgramChoices;
        const auto found =
            std::find_if (names.begin(), names.end(), [&] (const char* n) { return juce::String (n) == settings.programChoice; });
        values["program"] = static_cast<float> (std::distance (names.begin(), found));
    }

    for (const auto& [id, value] : settings.values)
        values[id] = value;

    return values;
}

void apply (hosted::Plugin& plugin, const Settings& settings)
{
    // A user's edits come at human speed, blocks after the program load.
    if (settings.preset != nullptr)
    {
        EXPECT_TRUE (plugin.loadPreset (settings.preset)) << settings.preset;
        plugin.settle();
    }

    if (settings.programChoice != nullptr)
    {
        auto* program = plugin.parameter ("program");
        program->setValue (program->getValueForText (settings.programChoice));
    }

    for (const auto& [id, value] : settings.values)
        plugin.setPlain (id, value);
}

juce::MemoryBlock stateOf (hosted::Plugin& plugin)
{
    juce::MemoryBlock state;
    plugin.instance().getStateInformation (state);
    return state;
}

//==============================================================================
// Junk states: what a damaged project file or a host's slip hands over. A format's own wrapping
// is checked by the host (VST3: XML around the plug-in's block) or by lilv (LV2: Turtle, whose
// parser reports what it rejects on standard error), so junk reaches the plug-in itself only
// inside an intact wrapping.

/** The plug-in's own block inside a host's state, as the format wraps it. */
juce::MemoryBlock pluginBlockOf (Format format, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock block;

    if (format == Format::vst3)
    {
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
            if (const auto* component = xml->getChildByName ("IComponent"))
                block.fromBase64Encoding (component->getAllSubText());

        return block;
    }

    // The framework's LV2 wrapper stores its block as one string property, in the framework's
    // base-64 form.
    const auto text = hostState.toString();
    block.fromBase64Encoding (
        text.fromFirstOccurrenceOf ("StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false));
    return block;
}

/** The host's state with the plug-in's block replaced. */
juce::MemoryBlock withPluginBlock (Format format, const juce::MemoryBlock& hostState, const juce::MemoryBlock& block)
{
    juce::MemoryBlock result;

    if (format == Format::vst3)
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
        {
            if (auto* component = xml->getChildByName ("IComponent"))
            {
                component->deleteAllTextElements();
                component->addTextElement (block.toBase64Encoding());
                juce::AudioProcessor::copyXmlToBinary (*xml, result);
            }
        }

        return result;
    }

    const auto text = hostState.toString();
    const auto start = text.indexOf ("StateString> \"") + static_cast<int> (std::strlen ("StateString> \""));
    const auto end = text.indexOfChar (start, '"');
    const auto replaced = text.replaceSection (start, end - start, block.toBase64Encoding());
    result.append (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
    return result;
}

juce::MemoryBlock randomBytes (int count)
{
    juce::Random random (7031);
    juce::MemoryBlock bytes (static_cast<size_t> (count));

    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = static_cast<char> (random.nextInt (256));

    return bytes;
}

juce::MemoryBlock firstBytes (const juce::MemoryBlock& block, size_t count)
{
    return { block.getData(), std::min (count, block.getSize()) };
}

struct Junk
{
    const char* name;
    juce::MemoryBlock (*make) (Format format, const juce::MemoryBlock& hostState);
};

// clang-format off
const Junk kJunk[] = {
    { "RandomBytes",      [] (Format, const juce::MemoryBlock&) { return randomBytes (4096); } },
    { "Empty",            [] (Format, const juce::MemoryBlock&) { return juce::MemoryBlock(); } },
    { "HalfOfAState",     [] (Format, const juce::MemoryBlock& s) { return firstBytes (s, s.getSize() / 2); } },
    { "RandomPlugInBlock", [] (Format f, const juce::MemoryBlock& s) { return withPluginBlock (f, s, randomBytes (4096)); } },
    { "EmptyPlugInBlock", [] (Format f, const juce::MemoryBlock& s) { return withPluginBlock (f, s, {}); } },
    { "HalfOfThePlugInBlock", [] (Format f, const juce::MemoryBlock& s) {
          const auto block = pluginBlockOf (f, s);
          return withPluginBlock (f, s, firstBytes (block, block.getSize() / 2)); } },
    // The framework's header alone: a magic number and a length with nothing behind it.
    { "OnlyThePlugInBlocksHeader", [] (Format f, const juce::MemoryBlock& s) {
          return withPluginBlock (f, s, firstBytes (pluginBlockOf (f, s), 8)); } },
};
// clang-format on

// Settings of the instance that receives the junk: away from every default, set through the host.
const std::pair<const char*, float> kJunkedSettings[] = {
    { "program", 3.0f }, { "speed", 3.4f }, { "depth", 77.0f }, { "mix", 0.62f }, { "output", -3.0f },
};

using State = HostedTest;
} // namespace

// A session saved and reopened: the state of an instance, restored into a fresh one, gives every
// parameter its value back and the same sound.
TEST_P (State, RoundTripIntoAFreshInstance)
{
    const auto input = hosted::testSignal (8192);

    for (const auto& settings : kSettings)
    {
        SCOPED_TRACE (settings.name);

        auto original = makePlugin();
        auto restored = makePlugin();
        ASSERT_TRUE (original != nullptr && restored != nullptr);

        original->prepare (kRate, kBlock);
        apply (*original, settings);
        original->settle();

        const auto saved = stateOf (*original);
        restored->prepare (kRate, kBlock);
        restored->instance().setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        restored->settle();

        EXPECT_EQ (hosted::mismatches (*restored, expectedValues (settings)), "");

        // Prepared afresh, the two run the same input to the same output, sample for sample.
        original->prepare (kRate, kBlock);
        restored->prepare (kRate, kBlock);
        const auto heard = hosted::process (original->instance(), input, kBlock);
        EXPECT_EQ (hosted::firstDifference (heard, hosted::process (restored->instance(), input, kBlock)), "");
    }
}

// A junk state changes no value and not the sound: the instance that received it runs on exactly as
// its twin that did not.
TEST_P (State, JunkIsIgnored)
{
    const auto input = hosted::testSignal (8192);

    for (const auto& junk : kJunk)
    {
        SCOPED_TRACE (junk.name);

        auto junked = makePlugin();
        auto twin = makePlugin();
        ASSERT_TRUE (junked != nullptr && twin != nullptr);

        std::map<juce::String, float> expected;

        for (const auto& p : kParameters)
            expected[p.id] = p.defaultValue;

        for (auto* instance : { junked.get(), twin.get() })
        {
            instance->prepare (kRate, kBlock);

            for (const auto& [id, value] : kJunkedSettings)
            {
                instance->setPlain (id, value);
                expected[id] = value;
            }

            instance->settle();
        }

        const auto bytes = junk.make (GetParam(), stateOf (*junked));
        junked->instance().setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
        junked->settle();
        twin->settle();

        EXPECT_EQ (hosted::mismatches (*junked, expected), "");

        const auto heard = hosted::process (junked->instance(), input, kBlock);
        EXPECT_TRUE (hosted::allFinite (heard));
        EXPECT_EQ (hosted::firstDifference (heard, hosted::process (twin->instance(), input, kBlock)), "");

        // What the plug-in would save is what it held before.
        EXPECT_EQ (pluginBlockOf (GetParam(), stateOf (*junked)), pluginBlockOf (GetParam(), stateOf (*twin)));
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, State, ::testing::Values (Format::vst3, Format::lv2), formatCaseName);
