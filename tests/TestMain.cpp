#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// One message manager for the whole run, as the framework expects of a GUI process.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
