#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** The command-line renderer built with the bundles, run as a user runs it. */
namespace renderer
{
/** What a render gave: the output, or why there is none. */
struct Render
{
    juce::AudioBuffer<float> output;
    juce::String error;
};

/** Writes the input as a 32-bit float WAV at the rate, runs `tellane-render --float --tail 0
    --block BLOCK SETTINGS... in.wav out.wav` over it and reads the output back. Float both ways,
    so that nothing is rounded on the way. */
Render render (const juce::AudioBuffer<float>& input, double sampleRate, int block, const juce::StringArray& settings);
} // namespace renderer
