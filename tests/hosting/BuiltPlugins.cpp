#include "BuiltPlugins.h"

#include "HostProcess.h"

#include <cmath>

namespace builtplugins
{
namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

// The build passes the libraries' paths; each bundle is the folder around its library
// (Tellane.vst3/Contents/<arch>-linux/Tellane.so and Tellane.lv2/Tellane.so).
const juce::File kVst3Binary { TELLANE_VST3_BINARY };
const juce::File kLv2Binary { TELLANE_LV2_BINARY };
} // namespace

Bundle bundleFor (Format format)
{
    if (format == Format::vst3)
        return { format, juce::VST3PluginFormat::getFormatName(),
                 kVst3Binary.getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName(), kVst3Binary };

    return { format, juce::LV2PluginFormat::getFormatName(), TELLANE_LV2_URI, kLv2Binary };
}

std::unique_ptr<juce::AudioPluginFormat> Bundle::makeFormat() const
{
    if (format == Format::vst3)
        return std::make_unique<juce::VST3PluginFormat>();

    // The format's world starts with the standard LV2 folders; the folder holding the built
    // bundle is added, as a host does for a folder the user names.
    auto lv2 = std::make_unique<juce::LV2PluginFormat>();
    const auto folder = binary.getParentDirectory().getParentDirectory();
    lv2->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false);
    return lv2;
}

void Bundle::releaseModules() const
{
    // Pending messages of the destroyed instances go first, as in a host's next loop turn.
    hostprocess::drainMessages();

    // The framework's VST3 hosting keeps every library it opened in a module cache that neither
    // the instances nor the format object own: it is a DeletedAtShutdown singleton, so only
    // the framework's shutdown clean-up closes it (calling the module's exit function, then
    // dlclose). Running that clean-up here is the only way to unload at once; every other
    // object it deletes (timer thread, desktop, caches) is made again when next needed.
    //
    // LV2 needs nothing here: lilv counts the instances of each library and closes it when the
    // last one is freed, which the instance's destructor does.
    if (format == Format::vst3)
        juce::DeletedAtShutdown::deleteAll();
}

juce::OwnedArray<juce::PluginDescription> scan (juce::AudioPluginFormat& pluginFormat, const Bundle& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    pluginFormat.findAllTypesForFile (found, bundle.identifier);
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (juce::AudioPluginFormat& pluginFormat,
                                                           const juce::PluginDescription& description, juce::String& error)
{
    // Neither format needs the message thread free during creation, so this returns the
    // instance directly instead of through a callback.
    return pluginFormat.createInstanceFromDescription (description, kSampleRate, kBlockSize, error);
}

bool playOneBlock (juce::AudioPluginInstance& instance)
{
    instance.prepareToPlay (kSampleRate, kBlockSize);

    const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, kBlockSize);
    buffer.clear();

    for (int ch = 0; ch < instance.getTotalNumInputChannels(); ++ch)
        buffer.setSample (ch, 0, 0.5f);

    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
    instance.releaseResources();

    bool carried = false;

    for (int ch = 0; ch < instance.getTotalNumOutputChannels(); ++ch)
    {
        for (int i = 0; i < kBlockSize; ++i)
        {
            const auto x = buffer.getSample (ch, i);

            if (! std::isfinite (x))
                return false;

            carried = carried || x != 0.0f;
        }
    }

    return carried;
}
} // namespace builtplugins
