// Prepares a run of the standalone application through JACK:
//
//     tellane_standalone_settings SETTINGS STATE [ID=VALUE ...]
//
// STATE gets the processor's saved state with the given parameter values (each in its own unit,
// as tellane-render's --set takes them), in the form the application's "Save current state..."
// writes and tellane-render's --state reads. SETTINGS becomes the application's settings file
// with that state as its last one, JACK at 48 kHz in blocks of 256 as its audio device (the
// server's "system" ports, two in and two out) and its input unmuted.

#include <PluginProcessor.h>

#include <juce_audio_devices/juce_audio_devices.h>

#include <iostream>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "tellane_standalone_settings: " << message << std::endl;
    return 1;
}

std::unique_ptr<juce::XmlElement> jackSetup()
{
    auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    setup->setAttribute ("deviceType", "JACK");
    setup->setAttribute ("audioOutputDeviceName", "system");
    setup->setAttribute ("audioInputDeviceName", "system");
    setup->setAttribute ("audioDeviceRate", 48000.0);
    setup->setAttribute ("audioDeviceBufferSize", 256);
    setup->setAttribute ("audioDeviceInChans", "11");
    setup->setAttribute ("audioDeviceOutChans", "11");
    return setup;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return fail ("usage: tellane_standalone_settings SETTINGS STATE [ID=VALUE ...]");

    juce::ScopedJuceInitialiser_GUI framework;
    const juce::File settingsFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::File stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    juce::MemoryBlock state;
    {
        TL01Processor processor;

        for (int i = 3; i < argc; ++i)
        {
            const juce::String assignment (argv[i]);
            auto* parameter = processor.parameters.getParameter (assignment.upToFirstOccurrenceOf ("=", false, false));
            const auto value = assignment.fromFirstOccurrenceOf ("=", false, false);

            if (parameter == nullptr || ! value.containsOnly ("0123456789.-"))
                return fail ("not a parameter and a value: " + assignment);

            const auto& range = parameter->getNormalisableRange();
            const float plain = value.getFloatValue();
            if (plain < range.start || plain > range.end)
                return fail ("out of range: " + assignment);

            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        }

        processor.getStateInformation (state);
    }

    if (! stateFile.replaceWithData (state.getData(), state.getSize()))
        return fail ("cannot write " + stateFile.getFullPathName());

    // The same options the framework's standalone wrapper opens its settings file with.
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    settingsFile.getParentDirectory().createDirectory();
    juce::PropertiesFile settings (settingsFile, options);

    settings.setValue ("audioSetup", jackSetup().get());
    settings.setValue ("shouldMuteInput", false);
    settings.setValue ("filterState", state.toBase64Encoding());

    if (! settings.save())
        return fail ("cannot write " + settingsFile.getFullPathName());

    return 0;
}
