/*
 * Renders an input file, or a built-in demo phrase, through a processor and writes the stereo
 * result followed by its tail. renderFile() runs the job: settings first, then the source, the bus
 * layout and the output, then a loop that carries blocks from Source through processBlock() to
 * OutputFile. The loop feeds the input until a short read, then silence until the tail has been
 * quiet long enough or reaches its limit. The output is completed only after the loop, and only if
 * no stop was requested; failures go to the observer and come back as an exit code.
 */
#include "Render.h"

#include "InputFile.h"
#include "OutputFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace norlrender
{
namespace
{
constexpr double kDemoRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

/** Clicks, then two plucked strings: enough to hear a reverb or an echo on any machine. */
juce::AudioBuffer<float> makeDemoPhrase()
{
    const int length = static_cast<int> (kDemoRate * 3.0);
    juce::AudioBuffer<float> phrase (1, length);
    phrase.clear();
    auto* out = phrase.getWritePointer (0);

    for (double t : { 0.0, 0.25, 0.5 })
        out[static_cast<int> (t * kDemoRate)] = 0.8f;

    juce::Random random (7); // fixed seed: the demo is the same on every run
    // Adds one string: a loop of noise one period long, read round and round while each pass
    // smooths it. The period is a whole number of samples, so 220 Hz gives 218 of them and sounds
    // at about 220.2 Hz.
    const auto pluck = [&] (double start, double hz, double seconds) {
        const int period = static_cast<int> (kDemoRate / hz);
        std::vector<float> string (static_cast<size_t> (period));
        for (auto& s : string)
            s = random.nextFloat() * 2.0f - 1.0f;

        const int first = static_cast<int> (start * kDemoRate);
        const int count = std::min (static_cast<int> (seconds * kDemoRate), length - first);
        for (int i = 0; i < count; ++i)
        {
            const auto k = static_cast<size_t> (i % period);
            const auto next = static_cast<size_t> ((i + 1) % period);
            // Added rather than assigned, because the first string lasts until 2.5 s and the
            // second enters at 1.75 s.
            out[first + i] += 0.5f * string[k];
            string[k] = 0.498f * (string[k] + string[next]); // averaging loses the highs first, as a string does
        }
    };

    pluck (1.0, 220.0, 1.5);
    pluck (1.75, 329.63, 1.25);
    return phrase;
}

/** Where the samples come from: an input file or the demo phrase. */
struct Source
{
    InputFile file;
    juce::AudioBuffer<float> demo;
    bool isDemo = false;
    double sampleRate = kDemoRate;
    int numChannels = 1;
    juce::int64 expectedLength = 0, position = 0;

    /** Reads up to `count` frames into the buffer's first channels; fewer only at the end. */
    int read (juce::AudioBuffer<float>& buffer, int count)
    {
        int got = 0;
        if (isDemo)
        {
            // The 144000 demo samples in blocks of 512 give 281 full reads and one of 128; after
            // that this is 0.
            got = static_cast<int> (std::min<juce::int64> (count, demo.getNumSamples() - position));
            if (got > 0)
                buffer.copyFrom (0, 0, demo, 0, static_cast<int> (position), got);
        }
        else
        {
            got = file.read (buffer.getArrayOfWritePointers(), count);
        }

        position += got;
        return got;
    }
};

/** Opens the input; returns an empty string, or the one-line reason it cannot be rendered. */
std::string openSource (const RenderJob& job, Source& source)
{
    if (! job.input)
    {
        source.isDemo = true;
        source.demo = makeDemoPhrase();
        source.expectedLength = source.demo.getNumSamples();
        return {};
    }

    if (auto problem = source.file.open (*job.input); ! problem.empty())
        return problem;

    source.numChannels = source.file.getNumChannels();
    source.sampleRate = source.file.getSampleRate();
    // An unknown length (-1) counts as 0, so the announced total is then the tail alone.
    source.expectedLength = std::max<juce::int64> (source.file.getExpectedFrames(), 0);
    return {};
}

/** Replaces non-finite samples by 0 and returns how many there were. */
juce::int64 zeroNonFinite (juce::AudioBuffer<float>& buffer, int channels, int count)
{
    juce::int64 found = 0;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < count; ++i)
        {
            if (! std::isfinite (data[i]))
            {
                data[i] = 0.0f;
                ++found;
            }
        }
    }
    return found;
}

std::string secondsText (double seconds) { return juce::String (seconds, 1).toStdString(); }
} // namespace

// Takes the value in the parameter's own units; the host call wants it scaled to 0..1.
void setPlain (juce::RangedAudioParameter& parameter, float value)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    parameter.endChangeGesture();
}

// Goes from the broadest setting to the narrowest, so each may override the ones before it;
// restoring the state last could undo the single values. Stops with false at a state or an id it
// cannot use, leaving what was already applied.
bool applySettings (TL01Processor& processor, const RenderSettings& settings)
{
    if (settings.state && ! processor.restoreState (settings.state->getData(), static_cast<int> (settings.state->getSize())))
        return false;
    if (settings.preset)
        processor.setCurrentProgram (*settings.preset);
    if (settings.program)
        setPlain (*processor.parameters.getParameter (norl::idOf (norl::Param::program)),
                  static_cast<float> (static_cast<int> (*settings.program)));

    for (const auto& [id, value] : settings.sets)
    {
        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
            return false;
        setPlain (*parameter, value);
    }
    return true;
}

int renderFile (const RenderSettings& settings, const RenderJob& job, RenderObserver& observer, const std::atomic<bool>& stop)
{
    const auto fail = [&observer] (int code, const std::string& message) {
        observer.report (message);
        return code;
    };

    // A processor of its own: nothing of one render's state can reach another's output.
    TL01Processor processor;
    if (! applySettings (processor, settings))
        return fail (kExitFailure, "cannot use state " + settings.statePath + ": not a Tellane state, or damaged");

    Source source;
    if (const auto problem = openSource (job, source); ! problem.empty())
        return fail (kExitFailure, problem);

    if (const auto problem = OutputFile::check (job.output, job.input))
        return fail (problem->code, problem->message);

    // The layout is set before prepareToPlay(), so that the processor prepares for the channels it
    // will get.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (source.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (source.sampleRate, settings.block);
    processor.prepareToPlay (source.sampleRate, settings.block);

    // Written beside OUTPUT and renamed only when complete: a failed or interrupted render leaves
    // neither a partial file nor a damaged earlier one.
    OutputFile output;
    if (const auto problem = output.begin (job.output, source.sampleRate, settings.asFloat, job.standardOutput);
        ! problem.empty())
        return fail (kExitFailure, problem);

    const auto rate = source.sampleRate;
    const bool fixedTail = settings.tailSeconds.has_value();
    // Depends on the processor's current settings, so it must come after applySettings().
    const auto plan = planAutomaticTail (processor.currentTailSettings());
    const auto tailSeconds = fixedTail ? *settings.tailSeconds : plan.capSeconds;
    const auto maxTail = static_cast<juce::int64> (std::ceil (tailSeconds * rate));
    const auto quietNeeded = static_cast<juce::int64> (std::ceil (plan.quietSeconds * rate));
    // A tail shorter than the fade is faded over its whole length. With no tail this is 0, but the
    // loop then ends before the fade divides by it.
    const auto fadeLength = std::min (maxTail, static_cast<juce::int64> (std::ceil (kCutFadeSeconds * rate)));
    const auto fadeStart = maxTail - fadeLength;

    observer.started (source.expectedLength + maxTail, rate);
    // Two channels even for mono input, since processBlock() works in place and the output is
    // stereo.
    juce::AudioBuffer<float> buffer (2, settings.block);
    juce::MidiBuffer midi;
    juce::int64 written = 0, tailDone = 0, quietRun = 0, nonFiniteIn = 0, nonFiniteOut = 0;
    bool inputEnded = false, quietEnd = false;

    for (;;)
    {
        if (stop.load())
            return kExitInterrupted; // the unfinished file goes with `output`

        // Back to a full block, as the previous pass may have shortened it; the memory is reused.
        buffer.setSize (2, settings.block, false, false, true);
        // Supplies the silence that drives the tail, and an empty second channel for mono input.
        buffer.clear();

        // Taken before the read, so the short block that ends the input is still handled as input.
        const bool isTail = inputEnded;
        int count = 0;
        if (! isTail)
        {
            count = source.read (buffer, settings.block);
            nonFiniteIn += zeroNonFinite (buffer, source.numChannels, count);
            inputEnded = count < settings.block;
            // An input of exactly 1024 frames in blocks of 512 shows its end only on a third read
            // of 0 frames, which goes straight on to the tail.
            if (count == 0)
                continue;
        }
        else
        {
            // With a limit of 1000 and blocks of 512 the tail runs 512, then 488, then stops here.
            count = static_cast<int> (std::min<juce::int64> (settings.block, maxTail - tailDone));
            if (count <= 0)
                break;
        }

        // Shortens the block but keeps the samples just read, so no padding gets between the input
        // and its tail.
        buffer.setSize (2, count, true, false, true);
        processor.processBlock (buffer, midi);

        int keep = count;
        if (isTail)
        {
            if (! fixedTail)
            {
                for (int i = 0; i < count && ! quietEnd; ++i)
                {
                    const float level = std::max (std::abs (buffer.getSample (0, i)), std::abs (buffer.getSample (1, i)));
                    // The run carries over from block to block and one louder frame in either
                    // channel restarts it. With 480 needed and 400 already counted, the 80th frame
                    // of this block ends the tail and keep is 80. The level is taken before the
                    // fade below, so the fade cannot pass for a quiet end.
                    quietRun = level < kQuietLevel ? quietRun + 1 : 0;
                    if (quietRun >= quietNeeded)
                    {
                        keep = i + 1;
                        quietEnd = true;
                    }
                }
            }

            // A tail cut before it ends by itself fades out: a raised cosine reaching 0 at the
            // last sample.
            for (int i = 0; i < keep; ++i)
            {
                const auto k = tailDone + i - fadeStart;
                if (k < 0)
                    continue;
                // k + 1 makes the last gain exactly the zero point: a fade of 4 frames runs about
                // 0.85, 0.5, 0.15, 0.
                const auto gain = 0.5 + 0.5 * std::cos (kPi * static_cast<double> (k + 1) / static_cast<double> (fadeLength));
                buffer.applyGain (i, 1, static_cast<float> (gain));
            }
            tailDone += keep;
        }

        // Comes right before the write because toPcm24() needs finite samples; frames past `keep`
        // are neither counted nor written.
        nonFiniteOut += zeroNonFinite (buffer, 2, keep);
        if (const auto problem = output.write (buffer.getReadPointer (0), buffer.getReadPointer (1), keep); ! problem.empty())
            return fail (kExitFailure, problem);

        written += keep;
        if (quietEnd)
            break;

        observer.progressed (written);
    }

    // Marks the end of rendering, not of the file: OUTPUT is put in place further down.
    observer.finished (written);

    const std::string inputName = job.input.value_or (std::string());
    if (! source.isDemo)
        if (const auto warning = source.file.getEndWarning(); ! warning.empty())
            observer.report (warning);
    // Cannot happen with the demo, which always has samples, so the name is that of a real input.
    if (source.position == 0)
        observer.report ("warning: " + inputName + " holds no audio; rendered only the tail");
    if (nonFiniteIn > 0)
        observer.report ("warning: " + inputName + " holds " + std::to_string (nonFiniteIn)
                         + " non-finite samples (NaN or infinity); rendered them as 0");
    if (nonFiniteOut > 0)
        observer.report ("warning: " + std::to_string (nonFiniteOut) + " output samples overflowed to infinity; wrote them as 0");
    // Only an automatic tail that ran to its limit gets this; a length the user chose is faded
    // without a word.
    if (! fixedTail && ! quietEnd && tailDone == maxTail && maxTail > 0)
        observer.report ("warning: the tail was still above -90 dBFS at its limit of " + secondsText (plan.capSeconds)
                         + " s; faded out");

    // The last point where a stop counts: one that came after the loop's own test would otherwise
    // still let finish() replace OUTPUT.
    if (stop.load())
        return kExitInterrupted;

    if (const auto problem = output.finish(); ! problem.empty())
        return fail (kExitFailure, problem);

    return 0;
}
} // namespace norlrender
