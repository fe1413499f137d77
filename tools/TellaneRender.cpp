// tellane-render: runs the whole processor over an audio file, the way an engineer batch-processes
// stems. See usage() for the options.

#include <PluginProcessor.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

constexpr int kDefaultBlock = 512;
constexpr int kMaxBlock = 65536;
constexpr double kMaxAutoTailSeconds = 12.0;
constexpr double kMaxFixedTailSeconds = 3600.0;
constexpr double kQuietSeconds = 0.5;
constexpr float kQuietLevel = 3.1622776e-5f; // -90 dBFS
constexpr double kDemoRate = 48000.0;

const char* const kProgramNames[] = { "hall", "plate", "slap", "symphony", "double" };

std::atomic<bool> interrupted { false };

void onSignal (int) { interrupted.store (true); }

/** The unit each parameter's plain value is given in, for --list. */
const std::map<std::string, std::string>& units()
{
    static const std::map<std::string, std::string> table {
        { "time", "s" },         { "predelay", "ms" },  { "high", "ratio of the mid decay" },
        { "mix", "0 dry .. 1 wet" }, { "output", "dB" }, { "lpf", "kHz (16.05 and up: off)" },
        { "hpf", "Hz (32: off)" }, { "program", "0 hall, 1 plate, 2 slap, 3 symphony, 4 double" },
        { "ltime", "ms" },       { "rtime", "ms" },     { "feedback", "0 .. 0.99" },
        { "speed", "Hz" },       { "depth", "%" },      { "lpitch", "semitones" },
        { "lfine", "cents" },    { "rpitch", "semitones" }, { "rfine", "cents" },
        { "ldelay", "ms" },      { "rdelay", "ms" }
    };
    return table;
}

/** Prints the one-line error and gives back the exit status to return. */
int fail (int code, const std::string& message)
{
    std::cerr << "tellane-render: " << message << "\n";
    return code;
}

struct Options
{
    std::string input, output;
    bool demo = false, asFloat = false, quiet = false, list = false, help = false;
    bool listPresets = false;
    std::optional<std::string> state, preset, program;
    std::vector<std::pair<std::string, std::string>> sets;
    int block = kDefaultBlock;
    std::optional<double> tailSeconds;
};

void usage (std::ostream& out)
{
    out << "usage: tellane-render [options] INPUT OUTPUT\n"
           "       tellane-render [options] --demo OUTPUT\n"
           "       tellane-render --list\n"
           "\n"
           "Runs Tellane over INPUT (WAV, AIFF, FLAC or Ogg Vorbis; mono or stereo) at its own sample\n"
           "rate and writes the stereo result with the effect's tail to OUTPUT as WAV.\n"
           "\n"
           "  --state FILE     start from a saved state (as the application's \"Save current state...\" writes)\n"
           "  --preset P       load a factory preset by name (any case) or index 0 to 17\n"
           "  --program P      hall, plate, slap, symphony, double, or 0 to 4\n"
           "  --set ID=VALUE   set a parameter in its own unit (repeatable; see --list)\n"
           "  --block N        block size in samples (default 512)\n"
           "  --tail SECONDS   length of the tail after the input (default: until the output stays\n"
           "                   below -90 dBFS for 0.5 s, at most 12 s)\n"
           "  --float          write 32-bit float instead of 24-bit\n"
           "  --demo           render a built-in test phrase (clicks and a plucked tone) instead of INPUT\n"
           "  --quiet          no progress bar\n"
           "  --list           list every parameter with its range, default and unit, then exit\n"
           "  --list-presets   list the factory presets, then exit\n"
           "  --help           show this text\n"
           "\n"
           "Settings apply in this order: --state, --preset, --program, then each --set.\n"
           "\n"
           "Exit status: 0 done, 1 the render failed, 2 bad arguments, 130 interrupted.\n";
}

std::optional<double> parseNumber (const std::string& text)
{
    if (text.empty())
        return std::nullopt;

    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);
    if (end != text.c_str() + text.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

/** Fills `options` from the command line; returns 0, or the exit status after reporting. */
int parseArguments (int argc, char** argv, Options& options)
{
    std::vector<std::string> positional;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool takesValue = arg == "--program" || arg == "--set" || arg == "--block" || arg == "--tail"
                                || arg == "--preset" || arg == "--state";
        if (takesValue && i + 1 >= argc)
            return fail (kExitUsage, arg + " needs a value");
        const std::string value = takesValue ? argv[++i] : "";

        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--list")
            options.list = true;
        else if (arg == "--list-presets")
            options.listPresets = true;
        else if (arg == "--preset")
            options.preset = value;
        else if (arg == "--state")
            options.state = value;
        else if (arg == "--demo")
            options.demo = true;
        else if (arg == "--float")
            options.asFloat = true;
        else if (arg == "--quiet" || arg == "-q")
            options.quiet = true;
        else if (arg == "--program")
            options.program = value;
        else if (arg == "--set")
        {
            const auto equals = value.find ('=');
            if (equals == std::string::npos || equals == 0)
                return fail (kExitUsage, "--set takes ID=VALUE, not '" + value + "'");
            options.sets.emplace_back (value.substr (0, equals), value.substr (equals + 1));
        }
        else if (arg == "--block")
        {
            const auto n = parseNumber (value);
            if (! n || *n != std::floor (*n) || *n < 1 || *n > kMaxBlock)
                return fail (kExitUsage, "--block takes a whole number of samples from 1 to " + std::to_string (kMaxBlock)
                                             + ", not '" + value + "'");
            options.block = static_cast<int> (*n);
        }
        else if (arg == "--tail")
        {
            const auto seconds = parseNumber (value);
            if (! seconds || *seconds < 0 || *seconds > kMaxFixedTailSeconds)
                return fail (kExitUsage, "--tail takes seconds from 0 to 3600, not '" + value + "'");
            options.tailSeconds = *seconds;
        }
        else if (arg.size() > 1 && arg[0] == '-')
            return fail (kExitUsage, "unknown option " + arg + " (see --help)");
        else
            positional.push_back (arg);
    }

    if (options.help || options.list || options.listPresets)
        return 0;

    const size_t wanted = options.demo ? 1 : 2;
    if (positional.size() != wanted)
        return fail (kExitUsage, options.demo ? "--demo takes one file name, OUTPUT (see --help)"
                                              : "expected INPUT and OUTPUT (see --help)");

    if (! options.demo)
        options.input = positional[0];
    options.output = positional.back();
    return 0;
}

/** The parameter with this ID, or nullptr after reporting the valid IDs. */
juce::RangedAudioParameter* findParameter (TL01Processor& processor, const std::string& id)
{
    if (auto* parameter = processor.parameters.getParameter (id))
        return parameter;

    std::string valid;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            valid += (valid.empty() ? "" : ", ") + ranged->getParameterID().toStdString();

    fail (kExitUsage, "unknown parameter '" + id + "' (valid: " + valid + ")");
    return nullptr;
}

std::string formatNumber (float value)
{
    return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".").toStdString();
}

void setPlain (juce::RangedAudioParameter& parameter, float value)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    parameter.endChangeGesture();
}

int applyProgram (TL01Processor& processor, const std::string& text)
{
    int index = -1;
    for (int i = 0; i < 5; ++i)
        if (juce::String (text).equalsIgnoreCase (kProgramNames[i]))
            index = i;

    if (const auto n = parseNumber (text); index < 0 && n && *n == std::floor (*n) && *n >= 0 && *n <= 4)
        index = static_cast<int> (*n);

    if (index < 0)
        return fail (kExitUsage, "unknown program '" + text + "' (hall, plate, slap, symphony, double, or 0 to 4)");

    setPlain (*processor.parameters.getParameter ("program"), static_cast<float> (index));
    return 0;
}

int applySet (TL01Processor& processor, const std::string& id, const std::string& text)
{
    auto* parameter = findParameter (processor, id);
    if (parameter == nullptr)
        return kExitUsage;

    const auto range = parameter->getNormalisableRange();
    const auto value = parseNumber (text);
    if (! value)
        return fail (kExitUsage, "value of " + id + " is not a number: '" + text + "'");

    if (*value < static_cast<double> (range.start) || *value > static_cast<double> (range.end))
        return fail (kExitUsage, "value of " + id + " out of range: " + text + " (range " + formatNumber (range.start)
                                     + " to " + formatNumber (range.end) + ")");

    setPlain (*parameter, static_cast<float> (*value));
    return 0;
}

int applyState (TL01Processor& processor, const std::string& path)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (! file.existsAsFile())
        return fail (kExitFailure, "cannot read state " + path + ": no such file");

    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return fail (kExitFailure, "cannot read state " + path + ": permission denied");

    if (! processor.restoreState (block.getData(), static_cast<int> (block.getSize())))
        return fail (kExitFailure, "cannot use state " + path + ": not a Tellane state, or damaged");

    return 0;
}

int applyPreset (TL01Processor& processor, const std::string& text)
{
    int index = -1;
    for (int i = 0; i < kNumPresets; ++i)
        if (juce::String (text).equalsIgnoreCase (kPresets[i].name))
            index = i;

    if (const auto n = parseNumber (text); index < 0 && n && *n == std::floor (*n) && *n >= 0 && *n < kNumPresets)
        index = static_cast<int> (*n);

    if (index < 0)
        return fail (kExitUsage, "unknown preset '" + text + "' (see --list-presets)");

    processor.setCurrentProgram (index);
    return 0;
}

void listPresets()
{
    std::printf ("%-3s %-16s %s\n", "#", "NAME", "PROGRAM");
    for (int i = 0; i < kNumPresets; ++i)
        std::printf ("%-3d %-16s %s\n", i, kPresets[i].name, kProgramNames[kPresets[i].program]);
}

void listParameters (TL01Processor& processor)
{
    std::printf ("%-10s %-16s %-22s %-9s %s\n", "ID", "NAME", "RANGE", "DEFAULT", "UNIT");
    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;

        const auto id = parameter->getParameterID().toStdString();
        const auto range = parameter->getNormalisableRange();
        const auto defaultValue = range.convertFrom0to1 (parameter->getDefaultValue());
        const auto rangeText = formatNumber (range.start) + " .. " + formatNumber (range.end);
        std::printf ("%-10s %-16s %-22s %-9s %s\n", id.c_str(), parameter->getName (64).toRawUTF8(),
                     rangeText.c_str(), formatNumber (defaultValue).c_str(), units().at (id).c_str());
    }
}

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
            out[first + i] += 0.5f * string[k];
            string[k] = 0.498f * (string[k] + string[next]); // averaging loses the highs first, as a string does
        }
    };

    pluck (1.0, 220.0, 1.5);
    pluck (1.75, 329.63, 1.25);
    return phrase;
}

class Progress
{
public:
    Progress (bool enabled, juce::int64 total, double rate)
        : on (enabled), totalSamples (std::max<juce::int64> (total, 1)), sampleRate (rate)
    {
    }

    void update (juce::int64 done, bool force = false)
    {
        if (! on)
            return;

        const auto now = Clock::now();
        if (! force && now - lastDraw < std::chrono::milliseconds (100))
            return;

        lastDraw = now;
        const double fraction = std::min (1.0, static_cast<double> (done) / static_cast<double> (totalSamples));
        const double elapsed = std::chrono::duration<double> (now - start).count();
        const double speed = elapsed > 0 ? static_cast<double> (done) / sampleRate / elapsed : 0.0;
        const int filled = static_cast<int> (fraction * 30.0);

        std::fprintf (stderr, "\r[%s%s] %3d%%  %.1fx real time", std::string (static_cast<size_t> (filled), '#').c_str(),
                      std::string (static_cast<size_t> (30 - filled), '.').c_str(), static_cast<int> (fraction * 100.0),
                      speed);
        std::fflush (stderr);
    }

    void finish (juce::int64 done)
    {
        totalSamples = std::max<juce::int64> (done, 1);
        update (done, true);
        if (on)
            std::fputc ('\n', stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    bool on;
    juce::int64 totalSamples;
    double sampleRate;
    Clock::time_point start = Clock::now(), lastDraw {};
};

/** Where the samples come from: a file reader or the demo phrase. */
struct Source
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> demo;
    double sampleRate = kDemoRate;
    int numChannels = 1;
    juce::int64 length = 0;

    void read (juce::AudioBuffer<float>& buffer, juce::int64 position, int count)
    {
        if (reader != nullptr)
        {
            reader->read (&buffer, 0, count, position, true, numChannels > 1);
            return;
        }

        buffer.copyFrom (0, 0, demo, 0, static_cast<int> (position), count);
    }
};

int openSource (const Options& options, juce::AudioFormatManager& formats, Source& source)
{
    if (options.demo)
    {
        source.demo = makeDemoPhrase();
        source.length = source.demo.getNumSamples();
        return 0;
    }

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.input));
    if (! file.existsAsFile())
        return fail (kExitFailure, "cannot read " + options.input + ": " + (file.isDirectory() ? "it is a folder" : "no such file"));

    if (! file.hasReadAccess())
        return fail (kExitFailure, "cannot read " + options.input + ": permission denied");

    source.reader.reset (formats.createReaderFor (file));
    if (source.reader == nullptr)
        return fail (kExitFailure, "cannot read " + options.input + ": not a WAV, AIFF, FLAC or Ogg Vorbis file, or damaged");

    source.numChannels = static_cast<int> (source.reader->numChannels);
    if (source.numChannels < 1 || source.numChannels > 2)
        return fail (kExitFailure, "cannot render " + options.input + ": it has " + std::to_string (source.numChannels)
                                       + " channels; only mono and stereo files are supported");

    source.sampleRate = source.reader->sampleRate;
    if (! (source.sampleRate > 0.0))
        return fail (kExitFailure, "cannot render " + options.input + ": it has no valid sample rate");

    source.length = source.reader->lengthInSamples;
    return 0;
}

int checkOutput (const Options& options, juce::File& output)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    output = cwd.getChildFile (options.output);

    if (! options.demo)
    {
        const juce::File input (cwd.getChildFile (options.input));
        std::error_code error;
        const bool same = input == output
                          || (output.exists() && std::filesystem::equivalent (input.getFullPathName().toStdString(),
                                                                              output.getFullPathName().toStdString(), error));
        if (same)
            return fail (kExitUsage, "OUTPUT names the same file as INPUT: " + options.output);
    }

    if (output.isDirectory())
        return fail (kExitFailure, "cannot write " + options.output + ": it is a folder");

    if (! output.getParentDirectory().isDirectory())
        return fail (kExitFailure, "cannot write " + options.output + ": the folder does not exist");

    return 0;
}

int render (const Options& options)
{
    TL01Processor processor;

    if (options.list)
    {
        listParameters (processor);
        return 0;
    }

    if (options.listPresets)
    {
        listPresets();
        return 0;
    }

    // Settings first: a typo should fail before any file is touched.
    if (options.state)
        if (const int status = applyState (processor, *options.state))
            return status;
    if (options.preset)
        if (const int status = applyPreset (processor, *options.preset))
            return status;
    if (options.program)
        if (const int status = applyProgram (processor, *options.program))
            return status;
    for (const auto& [id, value] : options.sets)
        if (const int status = applySet (processor, id, value))
            return status;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    Source source;
    if (const int status = openSource (options, formats, source))
        return status;

    juce::File outputFile;
    if (const int status = checkOutput (options, outputFile))
        return status;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (source.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (source.sampleRate, options.block);
    processor.prepareToPlay (source.sampleRate, options.block);

    // Written beside OUTPUT and renamed only when complete: a failed or interrupted render leaves
    // neither a partial file nor a damaged earlier one.
    juce::TemporaryFile temporary (outputFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        if (stream->failedToOpen())
            return fail (kExitFailure, "cannot write " + options.output + ": "
                                           + stream->getStatus().getErrorMessage().toStdString());

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), source.sampleRate, 2, options.asFloat ? 32 : 24, {}, 0));
        if (writer == nullptr)
            return fail (kExitFailure, "cannot write " + options.output + ": no WAV writer for this format");
        stream.release(); // the writer owns it now
    }

    const auto rate = source.sampleRate;
    const auto maxTail = static_cast<juce::int64> (std::ceil ((options.tailSeconds ? *options.tailSeconds : kMaxAutoTailSeconds) * rate));
    const auto quietNeeded = static_cast<juce::int64> (std::ceil (kQuietSeconds * rate));
    const bool fixedTail = options.tailSeconds.has_value();

    Progress progress (! options.quiet && isatty (STDERR_FILENO) != 0, source.length + maxTail, rate);
    juce::AudioBuffer<float> buffer (2, options.block);
    juce::MidiBuffer midi;
    juce::int64 position = 0, tailDone = 0, quietRun = 0;

    for (;;)
    {
        if (interrupted.load())
            return kExitInterrupted; // the temporary file goes with `temporary`

        const bool inInput = position < source.length;
        int count = options.block;
        if (inInput)
            count = static_cast<int> (std::min<juce::int64> (count, source.length - position));
        else
            count = static_cast<int> (std::min<juce::int64> (count, maxTail - tailDone));

        if (count <= 0)
            break;

        buffer.setSize (2, count, false, false, true);
        buffer.clear();
        if (inInput)
            source.read (buffer, position, count);

        processor.processBlock (buffer, midi);

        int keep = count;
        bool tailEnds = false;
        if (! inInput && ! fixedTail)
        {
            for (int i = 0; i < count && ! tailEnds; ++i)
            {
                const float level = std::max (std::abs (buffer.getSample (0, i)), std::abs (buffer.getSample (1, i)));
                quietRun = level < kQuietLevel ? quietRun + 1 : 0;
                if (quietRun >= quietNeeded)
                {
                    keep = i + 1;
                    tailEnds = true;
                }
            }
        }

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, keep))
            return fail (kExitFailure, "cannot write " + options.output + ": writing failed (disk full?)");

        position += keep;
        if (! inInput)
            tailDone += keep;
        if (tailEnds)
            break;

        progress.update (position);
    }

    writer.reset(); // flushes and closes the file before it is moved
    progress.finish (position);

    if (! temporary.overwriteTargetFileWithTemporary())
        return fail (kExitFailure, "cannot write " + options.output + ": could not move the finished file into place");

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    std::signal (SIGHUP, onSignal);

    Options options;
    if (const int status = parseArguments (argc, argv, options))
        return status;

    if (options.help)
    {
        usage (std::cout);
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    return render (options);
}
