/*
 * Takes an audio buffer through the command-line renderer: render() has the input written to a WAV
 * file in a scratch folder, runs a child process over it and has the result read back into memory.
 * Each step reports failure as a non-empty string and success as an empty one, so a failed write
 * means that the renderer isn't started, and a failed run that no output is read.
 */
#include "Renderer.h"

#include "../ScratchFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace renderer
{
namespace
{
const juce::File kRenderer { TELLANE_RENDER_BINARY };

// A render of a few hundred milliseconds of audio takes well under a second; the bound is for a
// machine whose cores are busy with other work.
constexpr int kRenderBoundMs = 120000;

juce::String writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return "cannot write " + file.getFullPathName();

    // The format takes a raw stream pointer and owns it only if it makes a writer; until then
    // `stream` keeps hold, so the early return below still frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return "cannot make a WAV writer";

    stream.release(); // the writer owns it now
    // The writer is destroyed on return, which completes the WAV header and closes the file before
    // the renderer opens it.
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) ? juce::String() : "cannot write the input WAV";
}

juce::String readWav (const juce::File& file, juce::AudioBuffer<float>& audio)
{
    juce::WavAudioFormat wav;
    // `true` has the format delete the stream if it can make no reader; otherwise the reader owns
    // it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return "cannot read " + file.getFullPathName();

    // Both checks are needed, as 32-bit integer samples would pass a test of the width alone.
    if (! reader->usesFloatingPointData || reader->bitsPerSample != 32)
        return "the output is not 32-bit float";

    audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    return reader->read (&audio, 0, audio.getNumSamples(), 0, true, true) ? juce::String() : "cannot read the output";
}
} // namespace

Render render (const juce::AudioBuffer<float>& input, double sampleRate, int block, const juce::StringArray& settings)
{
    Render result;
    const auto folder = makeScratchFolder ("tellane-render");

    if (! folder.isDirectory())
    {
        result.error = "cannot make " + folder.getFullPathName();
        return result;
    }

    const auto in = folder.getChildFile ("in.wav"), out = folder.getChildFile ("out.wav");
    result.error = writeWav (in, input, sampleRate);

    if (result.error.isEmpty())
    {
        juce::StringArray command { kRenderer.getFullPathName(), "--quiet", "--float", "--tail", "0", "--block",
                                    juce::String (block) };
        command.addArray (settings);
        command.add (in.getFullPathName());
        command.add (out.getFullPathName());

        juce::ChildProcess child;
        // Only standard error is captured, so that is what the message for a non-zero exit code
        // quotes.
        if (! child.start (command, juce::ChildProcess::wantStdErr))
            result.error = "cannot start " + command.joinIntoString (" ");
        else if (! child.waitForProcessToFinish (kRenderBoundMs))
        {
            // Stopped first, as the folder the child reads and writes is deleted below.
            child.kill();
            result.error = "the renderer did not finish: " + command.joinIntoString (" ");
        }
        else if (const auto code = child.getExitCode(); code != 0)
            result.error = "the renderer exited with " + juce::String (code) + ": " + child.readAllProcessOutput() + "\n"
                           + command.joinIntoString (" ");
        else
            result.error = readWav (out, result.output);
    }

    // Every path that made the folder ends here; by now the output is held in memory.
    folder.deleteRecursively();
    return result;
}
} // namespace renderer
