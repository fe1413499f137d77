#include "FormatTest.h"
#include "HostedPlugin.h"
#include "Renderer.h"

#include <cstdio>
#include <map>
#include <vector>

using builtplugins::Format;

namespace
{
// About a quarter of a second: the predelay, the slap echoes and the first of the reverb's tail.
constexpr int kMinFrames = 12288;

/** The test material's length for a block size: whole blocks, so that the renderer and the host
    split it into the same blocks. */
int framesFor (int block) { return (kMinFrames + block - 1) / block * block; }

const double kRates[] = { 44100.0, 48000.0, 96000.0 };
const int kBlocks[] = { 1, 7, 64, 512, 4096 };

/** Settings made the same way in the host and on the renderer's command line. */
struct Settings
{
    const char* name;

    /** Loaded first: through the format's programs, or with --preset. nullptr: none. */
    const char* preset;

    /** Then set: through the host, or with --set. */
    std::vector<std::pair<const char*, float>> values;

    juce::StringArray renderArguments() const
    {
        juce::StringArray arguments;

        if (preset != nullptr)
        {
            arguments.add ("--preset");
            arguments.add (preset);
        }

        for (const auto& [id, value] : values)
        {
            // Nine significant digits bring a float back exactly.
            char text[32];
            std::snprintf (text, sizeof (text), "%.9g", static_cast<double> (value));
            arguments.add ("--set");
            arguments.add (juce::String (id) + "=" + juce::String (text));
        }

        return arguments;
    }
};

// clang-format off
const Settings kSettings[] = {
    { "Defaults", nullptr, {} },
    { "PlatePreset", "Plate 1.8", {} },
    { "SlapRepeatsEdited", "Slap Repeats", { { "ltime", 37.5f }, { "output", -7.5f } } },
    { "Symphony", nullptr, { { "program", 3.0f }, { "speed", 3.4f }, { "depth", 77.0f } } },
    { "Double", nullptr, { { "program", 4.0f }, { "lpitch", 7.0f }, { "rfine", 21.0f }, { "ldelay", 12.5f },
                           { "mix", 0.62f } } },
};
// clang-format on

struct AudioCase
{
    Format format;
    const Settings* settings;
};

std::vector<AudioCase> allCases()
{
    std::vector<AudioCase> cases;

    for (const auto format : { Format::vst3, Format::lv2 })
        for (const auto& settings : kSettings)
            cases.push_back ({ format, &settings });

    return cases;
}

std::string caseName (const ::testing::TestParamInfo<AudioCase>& info)
{
    return std::string (info.param.format == Format::vst3 ? "VST3_" : "LV2_") + info.param.settings->name;
}

/** The renderer's output for the settings at a rate and block size; each made once per run, as
    both formats compare against it. */
const renderer::Render& renderedFor (const Settings& settings, double rate, int block)
{
    static std::map<std::string, renderer::Render> made;
    const auto key = std::string (settings.name) + "@" + std::to_string (rate) + "/" + std::to_string (block);

    if (made.count (key) == 0)
        made[key] = renderer::render (hosted::testSignal (framesFor (block)), rate, block, settings.renderArguments());

    return made.at (key);
}

class Audio : public BundleFixture, public ::testing::WithParamInterface<AudioCase>
{
protected:
    Audio() : BundleFixture (GetParam().format) {}

    // An LV2 case also loads the VST3 build for comparison.
    void TearDown() override
    {
        BundleFixture::TearDown();
        builtplugins::bundleFor (Format::vst3).releaseModules();
    }
};

/** Loads the settings into an instance as a user does: the program first, the edits after it at
    human speed, with blocks in between. */
void apply (hosted::Plugin& plugin, const Settings& settings)
{
    if (settings.preset != nullptr)
    {
        EXPECT_TRUE (plugin.loadPreset (settings.preset));
        plugin.settle();
    }

    for (const auto& [id, value] : settings.values)
        plugin.setPlain (id, value);
}

/** What the VST3 build gives for the input when the settings' values arrive right after it was
    prepared with every default: the history the framework's LV2 host gives the LV2 build (below). */
juce::AudioBuffer<float> changedAfterPreparation (hosted::Plugin& vst3, const Settings& settings,
                                                  const juce::AudioBuffer<float>& input, double rate, int block)
{
    for (const auto& p : expectations::kParameters)
        vst3.setPlain (p.id, p.defaultValue);

    vst3.prepare (rate, block);

    for (const auto& [id, value] : expectations::valuesAfter (settings.preset, settings.values))
        vst3.setPlain (id, value);

    return hosted::process (vst3.instance(), input, block);
}
} // namespace

// One instance, prepared again for each rate and block size as a host does when its audio settings
// change, runs the test material; the output is finite, and sample for sample what the renderer
// gives for the same settings, rate and block size.
//
// The framework's LV2 host cannot prepare an instance again: it saves its state, makes a new one,
// which the plug-in prepares with every default, and restores the state into it. The settings
// then arrive after the preparation, so the first blocks glide to them (and a program other than
// HALL fades in) where the renderer starts with them. There the LV2 build must sound exactly as
// the VST3 build given the same history.
TEST_P (Audio, AtEveryRateAndBlockSizeAsTheRendererHasIt)
{
    const auto& settings = *GetParam().settings;
    const bool renderedHistory = GetParam().format == Format::vst3 || (settings.preset == nullptr && settings.values.empty());

    juce::String error;
    const auto plugin = hosted::Plugin::create (bundle, error);
    ASSERT_NE (plugin, nullptr) << error;
    apply (*plugin, settings);

    std::unique_ptr<hosted::Plugin> vst3;

    if (! renderedHistory)
    {
        vst3 = hosted::Plugin::create (builtplugins::bundleFor (Format::vst3), error);
        ASSERT_NE (vst3, nullptr) << error;
    }

    for (const auto rate : kRates)
    {
        for (const auto block : kBlocks)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (block));
            const auto input = hosted::testSignal (framesFor (block));

            plugin->prepare (rate, block);
            const auto heard = hosted::process (plugin->instance(), input, block);
            ASSERT_TRUE (hosted::allFinite (heard));
            EXPECT_GT (heard.getMagnitude (0, heard.getNumSamples()), 0.0f);

            if (renderedHistory)
            {
                const auto& rendered = renderedFor (settings, rate, block);
                ASSERT_EQ (rendered.error, "");
                EXPECT_EQ (hosted::firstDifference (heard, rendered.output), "");
            }
            else
            {
                EXPECT_EQ (hosted::firstDifference (heard, changedAfterPreparation (*vst3, settings, input, rate, block)), "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, Audio, ::testing::ValuesIn (allCases()), caseName);
