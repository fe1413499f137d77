#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <ostream>

/** The plug-in as the build left it in its bundles, and the framework's hosting of each format. */
namespace builtplugins
{
enum class Format
{
    vst3,
    lv2
};

/** One built bundle as a host meets it. */
struct Bundle
{
    Format format;

    /** The format's name as the framework gives it in a description. */
    juce::String formatName;

    /** What the format scans: the bundle folder for VST3, the plug-in's URI for LV2 (the
        framework's LV2 hosting finds plug-ins by URI among the bundles it has loaded). */
    juce::String identifier;

    /** The shared library inside the bundle that the host loads. */
    juce::File binary;

    /** A fresh format object that can find this bundle. */
    std::unique_ptr<juce::AudioPluginFormat> makeFormat() const;

    /** Makes the framework close every plug-in library it still holds open; call it once every
        instance and format object is gone. */
    void releaseModules() const;
};

/** The built bundle of a format. */
Bundle bundleFor (Format format);

/** What the format's scan of the bundle finds. */
juce::OwnedArray<juce::PluginDescription> scan (juce::AudioPluginFormat& pluginFormat, const Bundle& bundle);

/** Creates an instance synchronously, as a host does on its message thread; null with the
    framework's message in `error` when that fails. */
std::unique_ptr<juce::AudioPluginInstance> createInstance (juce::AudioPluginFormat& pluginFormat,
                                                           const juce::PluginDescription& description, juce::String& error);

/** A host's first use of an instance: prepare, one block of an impulse through, release.
    False when the output was not finite or carried nothing. */
bool playOneBlock (juce::AudioPluginInstance& instance);

inline std::ostream& operator<< (std::ostream& out, Format format) { return out << (format == Format::vst3 ? "VST3" : "LV2"); }
} // namespace builtplugins
