#pragma once

#include "BuiltPlugins.h"
#include "HostProcess.h"

#include <gtest/gtest.h>

/** A test of one format's bundle that starts and ends with none of the plug-in's libraries
    loaded, so that tests run in one process do not see each other's modules. */
class BundleFixture : public ::testing::Test
{
protected:
    explicit BundleFixture (builtplugins::Format format) : bundle (builtplugins::bundleFor (format)) {}

    void SetUp() override
    {
        ASSERT_TRUE (bundle.binary.existsAsFile()) << bundle.binary.getFullPathName();
        bundle.releaseModules();
    }

    void TearDown() override { bundle.releaseModules(); }

    const builtplugins::Bundle bundle;
};

/** A test run once for each format. */
class FormatTest : public BundleFixture, public ::testing::WithParamInterface<builtplugins::Format>
{
protected:
    FormatTest() : BundleFixture (GetParam()) {}
};

/** Names a parameterised case after its format. */
inline std::string formatCaseName (const ::testing::TestParamInfo<builtplugins::Format>& info)
{
    return info.param == builtplugins::Format::vst3 ? "VST3" : "LV2";
}
