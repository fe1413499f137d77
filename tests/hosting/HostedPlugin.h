#pragma once

#include "BuiltPlugins.h"
#include "Expectations.h"

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

/** An instance of the plug-in as a host holds it, and what a host does with it: set and read
    parameters, load programs, run audio through it. */
namespace hosted
{
/** The ID the framework's host gives a layout parameter: the VST3 parameter number, or the LV2
    parameter's URI with "des:" before it. */
juce::String hostIdOf (builtplugins::Format format, const expectations::Parameter& parameter);

/** One instance, with the format object that made it and must outlive it. Message thread. */
class Plugin final
{
public:
    /** Scans the bundle and creates an instance; null with the reason in `error` when that fails. */
    static std::unique_ptr<Plugin> create (const builtplugins::Bundle& bundle, juce::String& error);

    ~Plugin();

    juce::AudioPluginInstance& instance() const noexcept { return *pluginInstance; }

    /** The hosted parameter of a layout ID; null when the host has none. */
    juce::AudioProcessorParameter* parameter (const juce::String& id) const;

    /** A layout parameter's plain value as the host holds it.

        VST3 carries the plug-in's own normalised value, skewed as the plug-in's range skews it,
        so the expected range maps it back. LV2 carries the plain value; the framework's LV2 host
        maps it to and from a normalised value linearly over the declared range, ignoring any
        skew, so reading it back through the same linear mapping gives the plain value exactly. */
    float plain (const juce::String& id) const;

    /** Sets a layout parameter through the host, as automation does; the normalised value is
        the one that reaches the plug-in as this plain value (for LV2: through the host's linear
        mapping, as above). */
    void setPlain (const juce::String& id, float value);

    /** Loads the factory preset of that name through the format's programs (LV2: its presets);
        false when the format lists none by that name. */
    bool loadPreset (const juce::String& name);

    /** Prepares the instance as a host does before its audio callback starts, releasing it first
        if it was prepared before. */
    void prepare (double sampleRate, int blockSize);

    /** Runs one block of silence, as a host's next audio callback, then the messages this thread
        has pending: whatever the plug-in reports to the host after a change has then arrived
        (an LV2 plug-in reports values only in its output after a run). Prepares the instance
        first if it is not. */
    void settle();

private:
    Plugin() = default;

    builtplugins::Format kind = builtplugins::Format::vst3;
    int preparedBlockSize = 0;
    std::unique_ptr<juce::AudioPluginFormat> pluginFormat;
    std::unique_ptr<juce::AudioPluginInstance> pluginInstance;
};

/** Every layout parameter whose plain value in the host differs from the expected one by more
    than a hundredth of its step, one per line: "id: shown, expected wanted". Values are compared
    on the step grid, so anything closer is the same value with its float rounding. */
juce::String mismatches (const Plugin& plugin, const std::map<juce::String, float>& expected);

/** Stereo test material: an impulse, bursts of noise and a tone, different in each channel, and
    the same for the same length whatever the rate. */
juce::AudioBuffer<float> testSignal (int frames);

/** Runs the input through the instance in blocks of `block` samples, as a host's audio callback
    does, after the caller prepared it; returns the output. */
juce::AudioBuffer<float> process (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, int block);

/** True when every sample of the buffer is finite. */
bool allFinite (const juce::AudioBuffer<float>& buffer);

/** The first sample at which two buffers differ at all, as "channel c, sample i: a vs b"; empty
    when they are the same, sample for sample. */
juce::String firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** A host's audio thread: runs a square wave of amplitude kLevel through a prepared instance in
    blocks, as fast as it can, until stopped, for at most `maxBlocks` blocks or a minute. Stopped
    and joined by the destructor. */
class AudioThread final
{
public:
    static constexpr float kLevel = 0.5f;

    AudioThread (juce::AudioPluginInstance& instance, int blockSize, juce::int64 maxBlocks = 2'000'000);
    ~AudioThread();

    /** Asks the thread to end and waits for it. */
    void stop();

    /** Blocks processed so far. Any thread. */
    juce::int64 blocksDone() const noexcept { return blocks.load(); }

    /** False once any output sample was not finite. Any thread. */
    bool outputFinite() const noexcept { return finite.load(); }

    /** The largest absolute output sample of the latest block. Any thread. */
    float latestPeak() const noexcept { return peak.load(); }

    /** Waits, within a generous bound, until `count` more blocks than now have been processed;
        false when the thread ended or the bound passed first. */
    bool waitForBlocks (int count) const;

private:
    void run();

    juce::AudioPluginInstance& plugin;
    const int blockSize;
    const juce::int64 maxBlocks;
    std::atomic<bool> stopRequested { false }, finite { true }, running { true };
    std::atomic<juce::int64> blocks { 0 };
    std::atomic<float> peak { 0.0f };

    // Last: starts once everything it uses is built.
    std::thread thread;
};
} // namespace hosted
