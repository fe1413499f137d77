#pragma once

#include "BuiltPlugins.h"
#include "HostProcess.h"

#include <gtest/gtest.h>

/** A test of one format that starts and ends with none of the plug-in's libraries loaded, so
    that tests run in one process do not see each other's modules. */
class FormatTest : public ::testing::TestWithParam<builtplugins::Format>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (bundle.binary.existsAsFile()) << bundle.binary.getFullPathName();
        bundle.releaseModules();
    }

    void TearDown() override { bundle.releaseModules(); }

    const builtplugins::Bundle bundle = builtplugins::bundleFor (GetParam());
};

/** Names a parameterised case after its format. */
inline std::string formatCaseName (const ::testing::TestParamInfo<builtplugins::Format>& info)
{
    return info.param == builtplugins::Format::vst3 ? "VST3" : "LV2";
}
