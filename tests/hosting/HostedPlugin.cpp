/*
 * Plays the host's part for a plug-in: makes an instance from a bundle, moves its parameters in
 * plain units and runs audio through it. Plugin keeps the format and the block size it last
 * prepared with, and its parameter calls go through hostIdOf to find the host's own parameter
 * object. The free function process and AudioThread take a bare instance instead, so the caller
 * must have prepared it for blocks at least as large as theirs.
 */
#include "HostedPlugin.h"

#include "HostProcess.h"

#include <cmath>

namespace hosted
{
using builtplugins::Format;

juce::String hostIdOf (Format format, const expectations::Parameter& parameter)
{
    // The literals around TELLANE_LV2_URI are joined at compile time, so the macro has to be a
    // string literal.
    return format == Format::vst3 ? juce::String (parameter.vst3Id) : "des:" TELLANE_LV2_URI ":" + juce::String (parameter.id);
}

std::unique_ptr<Plugin> Plugin::create (const builtplugins::Bundle& bundle, juce::String& error)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<Plugin> plugin (new Plugin());
    plugin->kind = bundle.format;
    plugin->pluginFormat = bundle.makeFormat();

    const auto found = builtplugins::scan (*plugin->pluginFormat, bundle);
    // Exactly one result is required: none leaves nothing to create, and with two the choice would
    // be arbitrary.
    if (found.size() != 1)
    {
        error = "the scan found " + juce::String (found.size()) + " plug-ins";
        return nullptr;
    }

    plugin->pluginInstance = builtplugins::createInstance (*plugin->pluginFormat, *found.getFirst(), error);
    return plugin->pluginInstance != nullptr ? std::move (plugin) : nullptr;
}

Plugin::~Plugin()
{
    pluginInstance.reset();
    pluginFormat.reset();
}

juce::AudioProcessorParameter* Plugin::parameter (const juce::String& id) const
{
    const auto wanted = hostIdOf (kind, expectations::parameter (id));

    for (auto* p : pluginInstance->getParameters())
        if (auto* hostedParameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hostedParameter->getParameterID() == wanted)
                return p;

    return nullptr;
}

float Plugin::plain (const juce::String& id) const
{
    const auto& expected = expectations::parameter (id);
    const auto normalised = parameter (id)->getValue();

    if (kind == Format::vst3)
        return expected.range().convertFrom0to1 (normalised);

    // Built from the bounds alone, so no skew enters: over 20 to 20000, a normalised 0.5 reads as
    // 10010.
    return juce::NormalisableRange<float> (expected.min, expected.max).convertFrom0to1 (normalised);
}

void Plugin::setPlain (const juce::String& id, float value)
{
    const auto& expected = expectations::parameter (id);
    auto* hostedParameter = parameter (id);

    if (kind == Format::vst3)
    {
        hostedParameter->setValue (expected.range().convertTo0to1 (value));
        return;
    }

    // The host turns the normalised value back into a plain one in float arithmetic; of the
    // floats next to the exact proportion, take one it turns into the value itself.
    const juce::NormalisableRange<float> linear (expected.min, expected.max);
    auto normalised = linear.convertTo0to1 (value);

    // The computed proportion is tried first, then the next float below and the next above. When
    // none of the three converts back to exactly the value, the computed proportion stays.
    for (const auto candidate : { normalised, std::nextafter (normalised, 0.0f), std::nextafter (normalised, 1.0f) })
    {
        if (linear.convertFrom0to1 (candidate) == value)
        {
            normalised = candidate;
            break;
        }
    }

    hostedParameter->setValue (normalised);
}

bool Plugin::loadPreset (const juce::String& name)
{
    for (int i = 0; i < pluginInstance->getNumPrograms(); ++i)
    {
        // The comparison is exact, and of two programs with the same name the one with the lower
        // index is loaded.
        if (pluginInstance->getProgramName (i) == name)
        {
            pluginInstance->setCurrentProgram (i);
            return true;
        }
    }

    return false;
}

void Plugin::prepare (double sampleRate, int blockSize)
{
    // As a host whose audio settings change: the device stops (releasing the plug-in), then starts
    // again. Without the release the framework's VST3 host would skip a preparation whose rate
    // and block size it has already been told, and hand the plug-in blocks larger than it was
    // prepared for.
    if (preparedBlockSize != 0)
        pluginInstance->releaseResources();

    pluginInstance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    pluginInstance->prepareToPlay (sampleRate, blockSize);
    // Zero stands for never prepared. Both the release above and settle depend on this, and settle
    // also sizes its buffer by it.
    preparedBlockSize = blockSize;
}

void Plugin::settle()
{
    constexpr double kSettleRate = 48000.0;
    constexpr int kSettleBlock = 64;

    if (preparedBlockSize == 0)
        prepare (kSettleRate, kSettleBlock);

    // processBlock reads inputs from and writes outputs to the same buffer, so it needs the larger
    // of the two channel counts: one input and two outputs take two channels.
    const int channels = std::max (pluginInstance->getTotalNumInputChannels(), pluginInstance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> silence (channels, preparedBlockSize);
    silence.clear();
    juce::MidiBuffer midi;
    pluginInstance->processBlock (silence, midi);
    hostprocess::drainMessages();
}

juce::String mismatches (const Plugin& plugin, const std::map<juce::String, float>& expected)
{
    juce::StringArray lines;

    for (const auto& [id, wanted] : expected)
    {
        const auto shown = plugin.plain (id);

        // Written as a negated <= so that NaN, for which the comparison is false, is reported as a
        // mismatch. A step of 0.1 allows a deviation of 0.001.
        if (! (std::abs (shown - wanted) <= expectations::parameter (id).step * 0.01f))
            lines.add (id + ": " + juce::String (shown) + ", expected " + juce::String (wanted));
    }

    return lines.joinIntoString ("\n");
}

juce::AudioBuffer<float> testSignal (int frames)
{
    constexpr int kBurstSpacing = 4096;
    constexpr int kBurstLength = 384;
    constexpr double kTonePeriod = 97.0;

    juce::AudioBuffer<float> signal (2, frames);
    signal.clear();
    // The fixed seed makes the noise repeatable. Numbers are drawn alternately for channel 0 and
    // channel 1, so changing the order of the draws below changes the signal.
    juce::Random random (20250611);

    for (int i = 0; i < frames; ++i)
        signal.setSample (1, i, 0.2f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * i / kTonePeriod)));

    // This write is unconditional, so frames must be at least 1.
    signal.setSample (0, 0, 0.7f);

    // Bursts start at samples 1024, 5120, 9216 and so on, which leaves 1023 silent samples after
    // the impulse in channel 0.
    for (int start = kBurstSpacing / 4; start < frames; start += kBurstSpacing)
    {
        for (int i = 0; i < kBurstLength && start + i < frames; ++i)
        {
            // Falls linearly from 0.4 at the start of a burst to 0.2 at i = 192 and almost to zero
            // at its end.
            const float envelope = 0.4f * (1.0f - static_cast<float> (i) / kBurstLength);
            signal.addSample (0, start + i, envelope * (random.nextFloat() * 2.0f - 1.0f));
            signal.addSample (1, start + i, 0.5f * envelope * (random.nextFloat() * 2.0f - 1.0f));
        }
    }

    return signal;
}

juce::AudioBuffer<float> process (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, int block)
{
    const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    const int frames = input.getNumSamples();

    juce::AudioBuffer<float> output (instance.getTotalNumOutputChannels(), frames);
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;

    for (int start = 0; start < frames; start += block)
    {
        const int count = std::min (block, frames - start);
        // The last block may be shorter: 1000 frames in blocks of 300 give 300, 300, 300 and 100.
        // The final true lets the buffer keep its memory when it shrinks.
        buffer.setSize (channels, count, false, false, true);
        // Removes the previous block's output, which would otherwise be fed back in on channels
        // that the copy below does not fill.
        buffer.clear();

        for (int ch = 0; ch < std::min (instance.getTotalNumInputChannels(), input.getNumChannels()); ++ch)
            buffer.copyFrom (ch, 0, input, ch, start, count);

        midi.clear();
        instance.processBlock (buffer, midi);

        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.copyFrom (ch, start, buffer, ch, 0, count);
    }

    return output;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}

juce::String firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return "shapes differ: " + juce::String (a.getNumChannels()) + " x " + juce::String (a.getNumSamples()) + " vs "
               + juce::String (b.getNumChannels()) + " x " + juce::String (b.getNumSamples());

    // Samples form the outer loop so that the earliest difference in time is found, whichever
    // channel it is in; at the same sample the lower channel is reported.
    for (int i = 0; i < a.getNumSamples(); ++i)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
        {
            const auto x = a.getSample (ch, i), y = b.getSample (ch, i);

            // NaN compares unequal even to itself, so a NaN at the same place in both buffers
            // still counts as a difference.
            if (x != y)
                return "channel " + juce::String (ch) + ", sample " + juce::String (i) + ": " + juce::String (x, 9) + " vs "
                       + juce::String (y, 9);
        }
    }

    return {};
}

AudioThread::AudioThread (juce::AudioPluginInstance& instance, int size, juce::int64 limit)
    : plugin (instance),
      blockSize (size),
      maxBlocks (limit),
      thread ([this] { run(); })
{
}

AudioThread::~AudioThread() { stop(); }

void AudioThread::stop()
{
    stopRequested.store (true);

    // After a join the thread is no longer joinable, so the destructor may call this again after
    // an explicit stop.
    if (thread.joinable())
        thread.join();
}

bool AudioThread::waitForBlocks (int count) const
{
    // Counted from the moment of the call: with 10 blocks done, a count of 5 waits for 15.
    const auto target = blocks.load() + count;
    // The wait also ends when the thread has finished, rather than using up the whole bound, so
    // the count is read again to tell whether the target was reached.
    return hostprocess::waitUntil ([&] { return blocks.load() >= target || ! running.load(); }) && blocks.load() >= target;
}

void AudioThread::run()
{
    // A square wave with a period of 100 samples: every block carries the same level, so what a
    // setting does to the level shows in every block's peak.
    constexpr int kHalfPeriod = 50;
    constexpr juce::uint32 kDeadlineMs = 60000;

    const int inputs = plugin.getTotalNumInputChannels();
    const int outputs = plugin.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (std::max (inputs, outputs), blockSize);
    juce::MidiBuffer midi;
    const auto deadline = juce::Time::getMillisecondCounter() + kDeadlineMs;
    // Runs on across blocks, so the wave keeps its phase when the block size is not a multiple of
    // 100.
    juce::int64 position = 0;

    while (! stopRequested.load() && blocks.load() < maxBlocks && juce::Time::getMillisecondCounter() < deadline)
    {
        buffer.clear();

        for (int i = 0; i < blockSize; ++i, ++position)
        {
            // Samples 0 to 49 are positive, 50 to 99 negative, and 100 starts the next period.
            const float x = (position / kHalfPeriod) % 2 == 0 ? kLevel : -kLevel;

            for (int ch = 0; ch < inputs; ++ch)
                buffer.setSample (ch, i, x);
        }

        midi.clear();
        plugin.processBlock (buffer, midi);

        float blockPeak = 0.0f;

        for (int ch = 0; ch < outputs; ++ch)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto y = buffer.getSample (ch, i);

                // Non-finite samples are kept out of the peak. The flag is not set back to true,
                // so one bad sample marks the whole run.
                if (! std::isfinite (y))
                    finite.store (false);
                else
                    blockPeak = std::max (blockPeak, std::abs (y));
            }
        }

        // Stored before the count goes up, so a reader that sees the new count gets this block's
        // peak or a later one.
        peak.store (blockPeak);
        blocks.fetch_add (1);
    }

    // Comes after the last count, so a waiter that sees false here also sees the final number of
    // blocks.
    running.store (false);
}
} // namespace hosted
