// The built bundle's description as an LV2 host reads it.

#include "Expected.h"
#include "Lv2Host.h"

#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* kRdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";

class Bundle : public testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so each one loads the bundle afresh, and the
    // nodes it gets stay valid until that test ends.
    lv2host::World world;

    /** A parameter's bound or default: present, written as a decimal (a host reads an integer
        literal as an integer), and its value. */
    float decimal (const std::string& id, const char* property)
    {
        // The world keeps this node, so it is not freed here.
        const auto* value = world.get (world.node (lv2host::World::parameterUri (id)), property);
        if (value == nullptr)
        {
            // A fatal assertion can't be used in a function that returns a float. The failure is
            // recorded here, and the value returned lies far below every range in the expected
            // table, so the caller's comparison fails as well.
            ADD_FAILURE() << id << " has no " << property;
            return -1.0e9f;
        }
        // The type is checked apart from the value because lilv converts integers too: a bound
        // written as 10 would still read as 10.0 and pass the comparison alone.
        EXPECT_TRUE (lilv_node_is_float (value)) << id << ": " << property << " " << lilv_node_as_string (value);
        return lilv_node_as_float (value);
    }
};
} // namespace

TEST_F (Bundle, DescribesAReverb)
{
    // The class belongs to lilv's world and is not freed, while the name fetched below is a new
    // node that the caller must free.
    const auto* pluginClass = lilv_plugin_get_class (world.plugin);
    ASSERT_NE (pluginClass, nullptr);
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass)), LV2_CORE__ReverbPlugin);

    LilvNode* name = lilv_plugin_get_name (world.plugin);
    ASSERT_NE (name, nullptr);
    EXPECT_STREQ (lilv_node_as_string (name), "Tellane");
    lilv_node_free (name);
}

TEST_F (Bundle, ParametersHaveTheirRangesAndDefaults)
{
    std::set<std::string> writable;
    // The null object acts as a wildcard: the result is every value of patch:writable on the
    // plug-in.
    LilvNodes* nodes =
        lilv_world_find_nodes (world.world, lilv_plugin_get_uri (world.plugin), world.node (LV2_PATCH__writable), nullptr);
    LILV_FOREACH (nodes, i, nodes)
    writable.insert (lilv_node_as_uri (lilv_nodes_get (nodes, i)));
    lilv_nodes_free (nodes);

    std::set<std::string> expectedWritable;
    for (const auto& p : expected::kParameters)
    {
        SCOPED_TRACE (p.id);
        expectedWritable.insert (lv2host::World::parameterUri (p.id));

        const auto* label = world.get (world.node (lv2host::World::parameterUri (p.id)), kRdfsLabel);
        ASSERT_NE (label, nullptr);
        EXPECT_STREQ (lilv_node_as_string (label), p.label);

        EXPECT_FLOAT_EQ (decimal (p.id, LV2_CORE__minimum), p.min);
        EXPECT_FLOAT_EQ (decimal (p.id, LV2_CORE__maximum), p.max);
        EXPECT_FLOAT_EQ (decimal (p.id, LV2_CORE__default), p.defaultValue);
    }
    // The loop looks up only the expected parameters, so this comparison is what catches an extra
    // writable one.
    EXPECT_EQ (writable, expectedWritable);
}

// Hosts list a choice by its scale points and send the value of the one picked.
TEST_F (Bundle, ProgramsAreNamedAtTheirIndices)
{
    std::map<float, std::string> points;
    LilvNodes* nodes = lilv_world_find_nodes (world.world, world.node (lv2host::World::parameterUri ("program")),
                                              world.node (LV2_CORE__scalePoint), nullptr);
    LILV_FOREACH (nodes, i, nodes)
    {
        const auto* point = lilv_nodes_get (nodes, i);
        const auto* label = world.get (point, kRdfsLabel);
        const auto* value = world.get (point, kRdfValue);
        ASSERT_TRUE (label != nullptr && value != nullptr);
        EXPECT_TRUE (lilv_node_is_float (value)) << lilv_node_as_string (value);
        // Keyed by value, so two points sharing an index collapse into one entry and the
        // comparison at the end fails. Small whole numbers are exact as floats, which makes them
        // usable as keys.
        points[lilv_node_as_float (value)] = lilv_node_as_string (label);
    }
    lilv_nodes_free (nodes);

    std::map<float, std::string> expectedPoints;
    for (size_t i = 0; i < expected::kPrograms.size(); ++i)
        expectedPoints[static_cast<float> (i)] = expected::kPrograms[i];
    EXPECT_EQ (points, expectedPoints);
}
