#include "AnalyzeCommand.h"

#include "Analysis.h"
#include "DecayPicture.h"

#include <ExitCodes.h>
#include <OutputFile.h>
#include <PluginProcessor.h>
#include <ReplacingFile.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace norlrender
{
namespace
{
constexpr double kRate = 48000.0;

// -6 dBFS: clear of the input's soft clip (above 0.944) and of the output limiter (above 0.891)
// at every wet level, so that the response is the effect's own and not its protection's.
constexpr double kImpulseLevel = 0.5;

// Uniform white noise of RMS 0.1 (-20 dBFS): peaks at 0.17, far below the soft clip.
constexpr double kNoisePeak = 0.17320508075688773;
constexpr int kBursts = 4;
constexpr double kBurstSeconds = 1.0;

// The response is rendered for the automatic tail's limit, which covers a 96 dB fall; a decay too
// long to fall 25 dB within the bound shows as such instead of keeping the user waiting.
constexpr double kMinAnalysedSeconds = 1.0;
constexpr double kMaxAnalysedSeconds = 30.0;

// Envelope steps: fine enough for a response of a few milliseconds, smooth enough for seconds.
constexpr double kEnvelopeStepSeconds = 0.005, kShortEnvelopeStepSeconds = 0.0005;

// A reverb's early part: the predelay plus the early reflections and the onset of the network.
constexpr double kEarlyPartSeconds = 0.1;
// A short-delay program's pattern ends where its response stays this far below its peak.
constexpr double kPatternEndDb = 50.0;

// Every peak within the range is drawn; the busiest settings make about 150 a side (SLAP at
// 10 ms with the most feedback). Past this many the chart's 1100 pixel columns could not tell
// them apart, and the caption then says that only the strongest are drawn.
constexpr size_t kMaxPeaks = 1000;

// Peaks closer than this are one echo: the anti-alias low-passes of the short-delay programs ring
// for about half a millisecond after each echo, a reverb's early reflections lie milliseconds apart.
constexpr double kEchoGapSeconds = 0.001, kVoiceGapSeconds = 0.0006;

int fail (int code, const std::string& message)
{
    std::cerr << "tellane-render: " << message << "\n";
    return code;
}

/** The mono input: an impulse at the start, then the noise bursts, each followed by silence of
    the analysed length. */
struct Excitation
{
    std::vector<float> samples;
    size_t analysed = 0;
    std::vector<size_t> burstEnds;
};

Excitation makeExcitation (size_t analysed)
{
    Excitation e;
    e.analysed = analysed;
    const auto burst = static_cast<size_t> (kBurstSeconds * kRate);
    e.samples.assign (analysed + kBursts * (burst + analysed), 0.0f);
    e.samples[0] = static_cast<float> (kImpulseLevel);

    juce::Random random (11); // fixed seed: the same picture on every run
    for (size_t k = 0; k < kBursts; ++k)
    {
        const size_t start = analysed + k * (burst + analysed);
        for (size_t i = 0; i < burst; ++i)
            e.samples[start + i] = static_cast<float> (kNoisePeak * (2.0 * random.nextDouble() - 1.0));
        e.burstEnds.push_back (start + burst);
    }
    return e;
}

/** Runs the input through the processor; false if interrupted. */
bool renderThrough (TL01Processor& processor, const std::vector<float>& input, int block, analysis::Channels& output,
                    const std::atomic<bool>& interrupted)
{
    output.assign (2, std::vector<double> (input.size(), 0.0));
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < input.size(); start += static_cast<size_t> (block))
    {
        if (interrupted.load())
            return false;

        const int count = static_cast<int> (std::min (input.size() - start, static_cast<size_t> (block)));
        buffer.setSize (2, count, false, false, true);
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + start, count);
        processor.processBlock (buffer, midi);

        for (size_t ch = 0; ch < 2; ++ch)
            for (int i = 0; i < count; ++i)
                output[ch][start + static_cast<size_t> (i)] = buffer.getSample (static_cast<int> (ch), i);
    }
    return true;
}

/** The parameters a program's sound depends on, in the panel's order. */
std::vector<norl::Param> controlsOf (norl::Program program)
{
    using norl::Param;
    switch (program)
    {
        case norl::Program::hall:
        case norl::Program::plate:
            return { Param::time, Param::predelay, Param::high, Param::lpf, Param::hpf };
        case norl::Program::slap:
            return { Param::ltime, Param::rtime, Param::feedback };
        case norl::Program::symphony:
            return { Param::speed, Param::depth };
        case norl::Program::doubler:
            return { Param::lpitch, Param::lfine, Param::rpitch, Param::rfine, Param::ldelay, Param::rdelay };
    }
    return {};
}

juce::StringArray describeSettings (TL01Processor& processor, norl::Program program)
{
    juce::StringArray lines;
    auto controls = controlsOf (program);
    if (std::abs (processor.parameters.getRawParameterValue (norl::idOf (norl::Param::output))->load()) > 0.05f)
        controls.push_back (norl::Param::output);

    for (const auto p : controls)
    {
        auto* parameter = processor.parameters.getParameter (norl::idOf (p));
        lines.add (parameter->getName (64) + " " + parameter->getCurrentValueAsText());
    }
    return lines;
}

juce::String noDecayReason (norl::Program program)
{
    switch (program)
    {
        case norl::Program::slap:
            return "Without feedback SLAP answers each sound once on each side. Raise Slap Feedback for repeats "
                   "that decay.";
        case norl::Program::symphony:
            return "SYMPHONY moves copies of the sound without feeding them back: its output ends with its input.";
        case norl::Program::doubler:
            return "DOUBLE plays a detuned, delayed copy of each sound: its output ends with its input.";
        case norl::Program::hall:
        case norl::Program::plate:
            break;
    }
    return {};
}

/** The part of the response the echo panel shows, in samples. */
size_t echoWindow (const analysis::Channels& response, norl::Program program, double predelaySeconds)
{
    const size_t length = response[0].size();
    if (program == norl::Program::hall || program == norl::Program::plate)
        return std::min (length, static_cast<size_t> ((predelaySeconds + kEarlyPartSeconds) * kRate));

    double peak = 0.0;
    for (const auto& channel : response)
        for (const double v : channel)
            peak = std::max (peak, std::abs (v));

    const double floor = peak * std::pow (10.0, -kPatternEndDb / 20.0);
    size_t last = 0;
    for (const auto& channel : response)
        for (size_t i = 0; i < length; ++i)
            if (std::abs (channel[i]) >= floor)
                last = std::max (last, i);

    // A little room after the last echo, and never less than 5 ms.
    const auto wanted = static_cast<size_t> (static_cast<double> (last) * 1.1 + 0.002 * kRate);
    return std::min (length, std::max (wanted, static_cast<size_t> (0.005 * kRate)));
}

/** The decay times as figures, for reading without the picture and for scripts: one row per
    method, one column per band, "-" where the decay never fell 25 dB, "*" after a T20. */
void printDecayTable (const DecayReport& report)
{
    std::printf ("%-10s", "RT60 (s)");
    for (const auto* band : analysis::kBandLabels)
        std::printf (" %7s", band);
    std::printf ("\n");

    const std::pair<const char*, const std::array<analysis::DecayFit, analysis::kNumBands>*> rows[] = {
        { "impulse", &report.impulseFits }, { "bursts", &report.burstFits }
    };
    for (const auto& [name, fits] : rows)
    {
        std::printf ("%-10s", name);
        for (const auto& fit : *fits)
        {
            if (fit.valid())
                std::printf (" %6.2f%s", fit.rt60, fit.range == analysis::FitRange::t20 ? "*" : " ");
            else
                std::printf (" %6s ", "-");
        }
        std::printf ("\n");
    }
}
} // namespace

std::optional<DecayReport> measureDecay (TL01Processor& processor, const AnalyzeRequest& request,
                                         const std::atomic<bool>& interrupted)
{
    const auto program = static_cast<norl::Program> (processor.getProgramChoice());

    DecayReport report;
    report.program = norl::namesOf (program).panel;
    report.preset = request.preset.value_or ("");
    report.settings = describeSettings (processor, program);
    report.rate = kRate;
    report.bursts = kBursts;
    report.excitation = "Wet signal only (mix 100 %) of a -6 dBFS impulse and " + juce::String (kBursts)
                        + " bursts of white noise at -20 dBFS, at 48 kHz";

    // The picture is of the effect: the dry part is the input itself, and at any other mix it
    // would hide the start of the response.
    auto* mix = processor.parameters.getParameter (norl::idOf (norl::Param::mix));
    mix->setValueNotifyingHost (mix->convertTo0to1 (1.0f));

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (kRate, request.block);
    processor.prepareToPlay (kRate, request.block);

    const double analysedSeconds =
        juce::jlimit (kMinAnalysedSeconds, kMaxAnalysedSeconds, planAutomaticTail (request.settings).capSeconds);
    const auto excitation = makeExcitation (static_cast<size_t> (std::ceil (analysedSeconds * kRate)));
    report.analysedSeconds = static_cast<double> (excitation.analysed) / kRate;

    analysis::Channels output;
    if (! renderThrough (processor, excitation.samples, request.block, output, interrupted))
        return std::nullopt;

    // The impulse response, and the silence after each burst.
    const auto slice = [&output] (size_t start, size_t length) {
        analysis::Channels part;
        for (const auto& channel : output)
            part.emplace_back (channel.begin() + static_cast<std::ptrdiff_t> (start),
                               channel.begin() + static_cast<std::ptrdiff_t> (start + length));
        return part;
    };
    const auto response = slice (0, excitation.analysed);
    std::vector<analysis::Channels> decays;
    for (const size_t end : excitation.burstEnds)
        decays.push_back (slice (end, excitation.analysed));

    if (decaySeconds (request.settings) > 0.0)
    {
        const auto inBand = [] (const analysis::Channels& x, double centre) {
            analysis::Channels band;
            for (const auto& channel : x)
                band.push_back (analysis::octaveBand (channel, kRate, centre, true));
            return band;
        };

        for (size_t b = 0; b < analysis::kNumBands; ++b)
        {
            if (interrupted.load())
                return std::nullopt;

            const double centre = analysis::kBandCentres[b];
            report.impulseFits[b] = analysis::impulseDecay (inBand (response, centre), kRate);

            std::vector<analysis::Channels> bandDecays;
            for (const auto& decay : decays)
                bandDecays.push_back (inBand (decay, centre));
            report.burstFits[b] = analysis::burstDecay (bandDecays, kRate);
        }
    }
    else
    {
        report.noDecay = noDecayReason (program);
    }

    const bool recirculates = report.noDecay.isEmpty();
    const auto step = static_cast<size_t> ((recirculates ? kEnvelopeStepSeconds : kShortEnvelopeStepSeconds) * kRate);
    report.envelopeStepSeconds = static_cast<double> (step) / kRate;
    for (size_t ch = 0; ch < 2; ++ch)
        report.envelopeDb[ch] = analysis::envelopeDb (response[ch], step, kImpulseLevel);

    const bool reverb = program == norl::Program::hall || program == norl::Program::plate;
    const size_t window = echoWindow (response, program, request.settings.predelayMs * 0.001);
    report.earlyPart = reverb;
    report.echoSeconds = static_cast<double> (window) / kRate;
    report.echoRangeDb = reverb ? 30.0 : 40.0;
    const bool voices = program == norl::Program::symphony || program == norl::Program::doubler;
    const double gapSeconds = voices ? kVoiceGapSeconds : kEchoGapSeconds;
    for (size_t ch = 0; ch < 2; ++ch)
    {
        std::vector<double> part (response[ch].begin(), response[ch].begin() + static_cast<std::ptrdiff_t> (window));
        auto& echoes = report.echoes[ch];
        echoes = analysis::findEchoes (part, kRate, kImpulseLevel, report.echoRangeDb, gapSeconds, kMaxPeaks + 1);
        if (echoes.size() > kMaxPeaks)
        {
            // One more than the limit was asked for to know there are more: the weakest goes.
            echoes.erase (std::min_element (echoes.begin(), echoes.end(),
                                            [] (const auto& a, const auto& b) { return a.levelDb < b.levelDb; }));
            report.echoLimit = kMaxPeaks;
        }
        for (auto& v : part)
            v /= kImpulseLevel;
        report.echoResponse[ch] = std::move (part);
    }

    if (interrupted.load())
        return std::nullopt;
    return report;
}

int analyze (TL01Processor& processor, const AnalyzeRequest& request, const std::atomic<bool>& interrupted)
{
    if (const auto problem = OutputFile::check (request.output, std::nullopt))
        return fail (problem->code, problem->message);

    const auto measured = measureDecay (processor, request, interrupted);
    if (! measured)
        return kExitInterrupted;
    const auto& report = *measured;

    const auto picture = drawDecayPicture (report);
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (picture, png))
        return fail (kExitFailure, "cannot write " + request.output + ": the picture could not be encoded");

    if (interrupted.load())
        return kExitInterrupted;

    // Written beside itself and renamed into place, so that a failure never leaves a partial
    // picture nor harms an earlier one.
    ReplacingFile file;
    auto problem = file.create (request.output);
    if (problem.empty())
        problem = file.write (png.getData(), png.getDataSize());
    if (problem.empty())
        problem = file.replace();
    if (! problem.empty())
        return fail (kExitFailure, "cannot write " + request.output + ": " + problem);

    if (report.noDecay.isEmpty())
        printDecayTable (report);
    return 0;
}
} // namespace norlrender
