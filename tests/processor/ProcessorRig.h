#pragma once

#include <PluginProcessor.h>

#include <cmath>
#include <functional>

/** A processor prepared for a rate and input layout, driven block by block. */
class ProcessorRig
{
public:
    explicit ProcessorRig (double rate = 48000.0, bool monoInput = false, int blockSize = 512) : block (blockSize)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        prepare (rate);
    }

    void prepare (double rate)
    {
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    /** Sets a parameter's plain value the way a host does. */
    void set (norl::Param p, float plain)
    {
        auto* parameter = processor.parameters.getParameter (norl::idOf (p));
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    /** Processes `input` (two channels) in blocks and returns the output. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;
        for (int start = 0; start < output.getNumSamples(); start += block)
        {
            const int n = std::min (block, output.getNumSamples() - start);
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, n);
            processor.processBlock (view, midi);
        }
        return output;
    }

    /** Two channels of `length` samples, each filled by f(channel, index). */
    static juce::AudioBuffer<float> signal (int length, const std::function<float (int, int)>& f)
    {
        juce::AudioBuffer<float> buffer (2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, f (ch, i));
        return buffer;
    }

    /** Deterministic noise in [-level, level], different on each channel. */
    static juce::AudioBuffer<float> noise (int length, float level, int seed = 1)
    {
        juce::Random random (seed);
        return signal (length, [&] (int, int) { return level * (2.0f * random.nextFloat() - 1.0f); });
    }

    /** A copy of `count` samples of both channels from `start`. */
    static juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& source, int start, int count)
    {
        juce::AudioBuffer<float> part (2, count);
        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, source, ch, start, count);
        return part;
    }

    static bool allFinite (const juce::AudioBuffer<float>& buffer, int from = 0)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = from; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;
        return true;
    }

    TL01Processor processor;
    int block;
};
