#pragma once

#include "FormatTest.h"
#include "HostedPlugin.h"

/** A test of one format with an instance created as a host creates it. Further instances a test
    makes must go before it ends, as the fixture then unloads the library. */
class HostedTest : public FormatTest
{
protected:
    void SetUp() override
    {
        FormatTest::SetUp();
        ASSERT_FALSE (HasFatalFailure());
        plugin = makePlugin();
        ASSERT_NE (plugin, nullptr);
    }

    void TearDown() override
    {
        plugin.reset();
        FormatTest::TearDown();
    }

    /** Another instance of the same bundle; null (and a failure) when the host cannot make it. */
    std::unique_ptr<hosted::Plugin> makePlugin()
    {
        juce::String error;
        auto made = hosted::Plugin::create (bundle, error);
        EXPECT_NE (made, nullptr) << error;
        return made;
    }

    std::unique_ptr<hosted::Plugin> plugin;
};
