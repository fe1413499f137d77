#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

// The host's message manager lives for the whole run and this thread is its message thread, as
// in a host: plug-ins are created and destroyed here.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The framework's LV2 host always searches the user's plug-in folders (~/.lv2) too, and lilv
    // keeps the first of two bundles with the same URI: a copy installed there would be tested
    // instead of this build's. An empty home of the run's own hides it.
    const auto home = juce::File::createTempFile ("home");
    if (! home.createDirectory() || setenv ("HOME", home.getFullPathName().toRawUTF8(), 1) != 0)
        return 1;

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
