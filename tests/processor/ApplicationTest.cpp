/*
 * Pins what the processor tells a host about itself: its name, version, tail length, MIDI use and
 * the channel layouts it takes. It also checks which audio systems the JUCE build offers, without
 * opening a device.
 */
#include <PluginProcessor.h>

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

TEST (Application, IdentityAndDeviceTypes)
{
    EXPECT_STREQ (JucePlugin_Name, "Tellane");
    EXPECT_STREQ (JucePlugin_VersionString, "0.7.1");
    EXPECT_STREQ (JucePlugin_Manufacturer, "NORL");

    TL01Processor processor;
    EXPECT_EQ (processor.getName(), "Tellane");
    EXPECT_EQ (processor.getTailLengthSeconds(), 12.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());

    // Mono or stereo in, stereo out; nothing else.
    using Set = juce::AudioChannelSet;
    // Each row is input, output and whether the pair must be accepted. The refused rows vary one
    // side at a time, so a check that looked at the input alone would fail on stereo to mono.
    const std::tuple<Set, Set, bool> layouts[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::mono(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::stereo(), false },
    };
    for (const auto& [in, out, supported] : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        // This only asks about the layout; the processor's current buses stay as they are.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), supported)
            << in.getDescription() << " to " << out.getDescription();
    }

    // The standalone offers both Linux audio systems.
    juce::AudioDeviceManager devices;
    // The array owns the device types and deletes them when the test ends.
    juce::OwnedArray<juce::AudioIODeviceType> types;
    devices.createAudioDeviceTypes (types);
    juce::StringArray names;
    for (auto* type : types)
        names.add (type->getTypeName());
    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ");
}
