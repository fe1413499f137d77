// The built plug-in running in an LV2 host: what the host hears of its parameters after loading,
// a preset and a restore, and what the host's own changes do.

#include "Expected.h"
#include "Lv2Host.h"

#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <string>

namespace
{
using Reported = std::map<std::string, float>;

class Lv2Instance : public testing::Test
{
protected:
    lv2host::World world;

    /** Every parameter was reported, with its default unless `changed` says otherwise. */
    static void expectEveryParameter (const Reported& reported, const Reported& changed)
    {
        EXPECT_EQ (reported.size(), expected::kParameters.size());
        for (const auto& p : expected::kParameters)
        {
            SCOPED_TRACE (p.id);
            const auto found = reported.find (p.id);
            ASSERT_NE (found, reported.end()) << "not reported";
            const auto override = changed.find (p.id);
            const float want = override != changed.end() ? override->second : p.defaultValue;
            EXPECT_NEAR (found->second, want, 1.0e-4f * std::max (1.0f, std::abs (want)));
        }
    }

    /** A parameter's value in the state the plug-in stores. */
    static float savedValue (lv2host::Instance& plugin, const std::string& id)
    {
        const auto text = plugin.savedText();
        std::smatch match;
        if (! std::regex_search (text, match, std::regex ("id=\"" + id + "\" value=\"([^\"]*)\"")))
        {
            ADD_FAILURE() << id << " is not in the saved state: " << text;
            return -1.0e9f;
        }
        return std::stof (match[1].str());
    }

    /** The scale point value a host sends when its user picks `label` from the program list. */
    float programPoint (const std::string& label)
    {
        float value = -1.0f;
        LilvNodes* points = lilv_world_find_nodes (world.world, world.node (lv2host::World::parameterUri ("program")),
                                                   world.node (LV2_CORE__scalePoint), nullptr);
        LILV_FOREACH (nodes, i, points)
        {
            const auto* point = lilv_nodes_get (points, i);
            const auto* name = world.get (point, "http://www.w3.org/2000/01/rdf-schema#label");
            if (name != nullptr && label == lilv_node_as_string (name))
                value = lilv_node_as_float (world.get (point, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"));
        }
        lilv_nodes_free (points);
        return value;
    }

    /** The factory preset a host lists under `label`, as the host loads it. */
    LilvState* preset (const std::string& label)
    {
        LilvState* state = nullptr;
        LilvNodes* presets = lilv_plugin_get_related (world.plugin, world.node (LV2_PRESETS__Preset));
        LILV_FOREACH (nodes, i, presets)
        {
            const auto* node = lilv_nodes_get (presets, i);
            lilv_world_load_resource (world.world, node);
            const auto* name = world.get (node, "http://www.w3.org/2000/01/rdf-schema#label");
            if (name != nullptr && label == lilv_node_as_string (name))
                state = lilv_state_new_from_world (world.world, &world.urids.mapFeature, node);
        }
        lilv_nodes_free (presets);
        return state;
    }
};

/** A 440 Hz sine at half scale on both inputs, continuing from block to block. */
struct Sine
{
    double phase = 0.0;

    void fill (lv2host::Instance& plugin)
    {
        for (size_t i = 0; i < plugin.in[0].size(); ++i, phase += 440.0 / lv2host::Instance::kRate)
            plugin.in[0][i] = plugin.in[1][i] = static_cast<float> (0.5 * std::sin (6.283185307179586 * phase));
    }
};

/** The largest difference between each output and its input scaled by `gain`. */
float offBy (const lv2host::Instance& plugin, float gain)
{
    float worst = 0.0f;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < plugin.out[c].size(); ++i)
            worst = std::max (worst, std::abs (plugin.out[c][i] - gain * plugin.in[c][i]));
    return worst;
}
} // namespace

TEST_F (Lv2Instance, FirstRunReportsEveryParameterOnce)
{
    lv2host::Instance plugin (world);
    expectEveryParameter (plugin.run(), {});
    EXPECT_TRUE (plugin.run().empty());
}

// As a host's generic controls or a console's `set` do: the change reaches the sound.
TEST_F (Lv2Instance, HostChangesReachTheSound)
{
    struct Case
    {
        float outputDb, gain;
    };
    const Case cases[] = { { 0.0f, 1.0f }, { -24.0f, 0.063095734f }, { 6.0f, 1.9952623f } };

    lv2host::Instance plugin (world);
    Sine sine;
    plugin.run();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.outputDb);
        plugin.run ({ { "mix", 0.0f }, { "output", c.outputDb } });
        for (int block = 0; block < 40; ++block) // 0.4 s, past every ramp
        {
            sine.fill (plugin);
            plugin.run();
        }
        EXPECT_LT (offBy (plugin, c.gain), 1.0e-5f) << "the dry signal at mix 0";
    }

    plugin.run ({ { "mix", 1.0f }, { "output", 0.0f } });
    for (int block = 0; block < 40; ++block)
    {
        sine.fill (plugin);
        plugin.run();
    }
    EXPECT_GT (offBy (plugin, 1.0f), 0.05f) << "the wet signal alone at mix 1";
}

TEST_F (Lv2Instance, EachProgramNameSelectsItsProgram)
{
    lv2host::Instance plugin (world);
    plugin.run();

    // In an order that never picks the program already running.
    for (const int index : { 2, 4, 1, 3, 0 })
    {
        const auto* name = expected::kPrograms[static_cast<size_t> (index)];
        SCOPED_TRACE (name);
        const float value = programPoint (name);
        ASSERT_GE (value, 0.0f) << "not in the program list";
        plugin.run ({ { "program", value } });
        EXPECT_FLOAT_EQ (savedValue (plugin, "program"), static_cast<float> (index));
    }
}

// A value the preset leaves alone (the output level) is reported too, at its current value.
TEST_F (Lv2Instance, PresetReportsEveryParameter)
{
    lv2host::Instance plugin (world);
    plugin.run();
    plugin.run ({ { "output", -6.0f } });

    LilvState* slap = preset ("Slap 100/200");
    ASSERT_NE (slap, nullptr);
    plugin.restore (slap);
    lilv_state_free (slap);

    expectEveryParameter (plugin.run(), { { "program", 2.0f }, { "output", -6.0f } });
    EXPECT_FLOAT_EQ (savedValue (plugin, "program"), 2.0f);
}

// As a host restores a session into a new instance.
TEST_F (Lv2Instance, RestoredStateIsReported)
{
    const Reported changed { { "mix", 0.5f }, { "output", -6.0f }, { "program", 3.0f }, { "speed", 3.4f } };

    LilvState* saved = nullptr;
    {
        lv2host::Instance first (world);
        first.run();
        first.run ({ changed.begin(), changed.end() });
        saved = first.save();
    }
    ASSERT_NE (saved, nullptr);

    lv2host::Instance second (world);
    second.run();
    second.restore (saved);
    lilv_state_free (saved);
    expectEveryParameter (second.run(), changed);
}
