// tellane-render: runs the whole processor over an audio file, the way an engineer batch-processes
// stems. See usage() for the options.

#include "AnalyzeCommand.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "TailPlan.h"

#include <PluginProcessor.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// 128 plus the number of SIGINT, as shells report it; render returns it after SIGTERM and SIGHUP
// too.
constexpr int kExitInterrupted = 130;

constexpr int kDefaultBlock = 512;
constexpr int kMaxBlock = 65536;
constexpr double kDemoRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// The position in this list is the value of the program parameter and also the index stored in a
// preset, so the order must match both. applyProgram tries exactly five entries.
const char* const kProgramNames[] = { "hall", "plate", "slap", "symphony", "double" };

// Set by the signal handler and polled between blocks by render; analyze gets a reference to it.
// The handler does nothing else, because little is allowed inside a signal handler: clean-up
// happens when render returns and its objects are destroyed.
std::atomic<bool> interrupted { false };

void onSignal (int) { interrupted.store (true); }


/** Prints the one-line error and gives back the exit status to return. */
int fail (int code, const std::string& message)
{
    std::cerr << "tellane-render: " << message << "\n";
    return code;
}

// What the command line asked for, not yet checked against the processor. An empty optional means
// the option was not given, which differs from a given 0: --tail 0 means no tail, no --tail means
// an automatic one. `sets` keeps the order and the repeats, so that a later --set of the same ID
// wins.
struct Options
{
    std::string input, output;
    bool demo = false, asFloat = false, quiet = false, list = false, help = false;
    bool listPresets = false;
    std::optional<std::string> state, preset, program, analyze;
    std::vector<std::pair<std::string, std::string>> sets;
    int block = kDefaultBlock;
    std::optional<double> tailSeconds;
};

void usage (std::ostream& out)
{
    out << "usage: tellane-render [options] INPUT OUTPUT\n"
           "       tellane-render [options] --demo OUTPUT\n"
           "       tellane-render [options] --analyze PNG\n"
           "       tellane-render --list\n"
           "\n"
           "Runs Tellane over INPUT at its own sample rate and writes the stereo result with the\n"
           "effect's tail to OUTPUT as WAV. INPUT is recognised by its content, not its name: WAV\n"
           "(also RF64, extensible and 64-bit float), AIFF, FLAC, Ogg or MP3; mono or stereo, 8 to\n"
           "768 kHz. A WAV whose data size is 0xFFFFFFFF, or 0 with audio behind it (a streamed or\n"
           "unfinished recording), is read to the end of the file; a file shorter than its header\n"
           "says is rendered as far as it goes, with a warning. OUTPUT - writes the WAV to standard\n"
           "output.\n"
           "\n"
           "  --state FILE     start from a saved state (as the application's \"Save current state...\" writes)\n"
           "  --preset P       load a factory preset by name (any case) or index 0 to 17\n"
           "  --program P      hall, plate, slap, symphony, double, or 0 to 4\n"
           "  --set ID=VALUE   set a parameter in its own unit (repeatable; see --list)\n"
           "  --block N        block size in samples (default 512)\n"
           "  --tail SECONDS   length of the tail after the input, 0 to 3600 (default: automatic)\n"
           "  --float          write 32-bit float instead of 24-bit\n"
           "  --demo           render a built-in test phrase (clicks and a plucked tone) instead of INPUT\n"
           "  --analyze PNG    draw the settings' decay picture instead of rendering a file (see below)\n"
           "  --quiet          no progress bar\n"
           "  --list           list every parameter with its range, default and unit, then exit\n"
           "  --list-presets   list the factory presets, then exit\n"
           "  --help           show this text\n"
           "\n"
           "Settings apply in this order: --state, --preset, --program, then each --set.\n"
           "\n"
           "The automatic tail ends once the output has stayed below -90 dBFS for half a second\n"
           "longer than the longest delay the settings make (HALL, PLATE: predelay + 0.1 s; SLAP:\n"
           "the longer slap time, twice the left one with feedback; SYMPHONY: 0.01 s; DOUBLE: the\n"
           "longer delay + 0.1 s). It is cut at the latest after that delay, plus the time the\n"
           "settings need to fall 96 dB (HALL, PLATE: 1.6 x 1.05 x time, plus a quarter; SLAP with\n"
           "feedback: twice the left time per trip round its loop, which keeps 2.05 x feedback of\n"
           "the level, at most 0.98), plus the quiet stretch; never after an hour. A tail that is\n"
           "cut, by that limit or by --tail, fades out over its last 10 ms.\n"
           "\n"
           "Non-finite input samples (NaN, infinity) are rendered as 0, with a warning.\n"
           "\n"
           "--analyze renders an impulse and four bursts of noise at 48 kHz through the settings, with\n"
           "the mix at fully wet, and draws what they show as a PNG picture: the decay time (RT60) of\n"
           "each octave band from 63 Hz to 16 kHz, from the impulse response's Schroeder curve and from\n"
           "the noise bursts, each a straight fit from -5 to -35 dB (T30; -25 dB, T20, where the decay\n"
           "goes no further) extended to -60 dB; the impulse response's envelope in dB on each side;\n"
           "and the response's peaks with their times and levels: the echo pattern of SLAP, SYMPHONY\n"
           "and DOUBLE, the early part of HALL and PLATE. The decay times are also printed as a table\n"
           "on standard output. It takes no INPUT or OUTPUT.\n"
           "\n"
           "Exit status: 0 done, 1 the render failed (unreadable or unsupported INPUT, OUTPUT that is\n"
           "a folder, device, pipe or socket, or cannot be written), 2 bad arguments (also OUTPUT\n"
           "naming INPUT, or - on a terminal), 130 interrupted. OUTPUT is written beside itself\n"
           "and renamed into place only when complete.\n";
}

// Accepts the text only if strtod uses all of it, so `12x` is refused, and only if the result is
// finite, which also refuses `nan` and an overflow such as `1e999`. Callers can therefore compare
// the value without thinking of NaN.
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
    // Collects INPUT and OUTPUT in the order given. A lone `-` is not taken for an option and ends
    // up here too, as the name for standard output.
    std::vector<std::string> positional;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // An option read with a value below must be in this list as well: outside it, `value`
        // would be empty and the next argument would be parsed on its own.
        const bool takesValue = arg == "--program" || arg == "--set" || arg == "--block" || arg == "--tail"
                                || arg == "--preset" || arg == "--state" || arg == "--analyze";
        // Stricter than the other options, since the value names a file to write: `--analyze
        // --quiet` is reported as a missing name instead of creating a file called --quiet. The
        // index is tested first, so argv is not read past its end.
        if (arg == "--analyze" && (i + 1 >= argc || argv[i + 1][0] == '-' || argv[i + 1][0] == '\0'))
            return fail (kExitUsage, "--analyze needs the name of the PNG file to write");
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
        else if (arg == "--analyze")
            options.analyze = value;
        else if (arg == "--float")
            options.asFloat = true;
        else if (arg == "--quiet" || arg == "-q")
            options.quiet = true;
        else if (arg == "--program")
            options.program = value;
        else if (arg == "--set")
        {
            // Splits at the first equals sign. `=5` is refused here, while `time=` passes with an
            // empty value, which parseNumber refuses later in applySet.
            const auto equals = value.find ('=');
            if (equals == std::string::npos || equals == 0)
                return fail (kExitUsage, "--set takes ID=VALUE, not '" + value + "'");
            options.sets.emplace_back (value.substr (0, equals), value.substr (equals + 1));
        }
        else if (arg == "--block")
        {
            const auto n = parseNumber (value);
            // The range is tested before the cast, so the number fits an int: 256 passes; 0, 1.5
            // and 65537 do not.
            if (! n || *n != std::floor (*n) || *n < 1 || *n > kMaxBlock)
                return fail (kExitUsage, "--block takes a whole number of samples from 1 to " + std::to_string (kMaxBlock)
                                             + ", not '" + value + "'");
            options.block = static_cast<int> (*n);
        }
        else if (arg == "--tail")
        {
            const auto seconds = parseNumber (value);
            if (! seconds || *seconds < 0 || *seconds > norlrender::kMaxTailSeconds)
                return fail (kExitUsage, "--tail takes seconds from 0 to 3600, not '" + value + "'");
            options.tailSeconds = *seconds;
        }
        else if (arg.size() > 1 && arg[0] == '-')
            return fail (kExitUsage, "unknown option " + arg + " (see --help)");
        else
            positional.push_back (arg);
    }

    // These three need no file names, so they leave before the count below. An unknown or
    // malformed option has already failed in the loop, even beside --help.
    if (options.help || options.list || options.listPresets)
        return 0;

    if (options.analyze)
    {
        if (! positional.empty())
            return fail (kExitUsage, "--analyze takes no INPUT or OUTPUT, only its PNG (see --help)");
        if (options.demo || options.tailSeconds || options.asFloat)
            return fail (kExitUsage, "--demo, --tail and --float are for rendering audio, not for --analyze");
        return 0;
    }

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

// Prints three decimals, then takes the padding off: 2.5 goes from `2.500` to `2.5`, and 10 from
// `10.000` to `10.` to `10`. Zeros go before the point, so the point protects the zeros of the
// whole number.
std::string formatNumber (float value)
{
    return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".").toStdString();
}

// Takes a value in the parameter's own unit, which callers keep inside its range, and passes it on
// as the 0 to 1 that the parameter interface works with. The gesture calls bracket the change, as
// the framework expects for a change made by a user.
void setPlain (juce::RangedAudioParameter& parameter, float value)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    parameter.endChangeGesture();
}

// Names are tried first and a number only if no name matched. `Slap` and `2` both give index 2;
// `2.5` and `7` match nothing and are a usage error.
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

    setPlain (*processor.parameters.getParameter (norl::idOf (norl::Param::program)), static_cast<float> (index));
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

    // The range's bounds are floats and --list prints them rounded: 0.1 is the float 0.100000001,
    // above the double 0.1. Compared in float, every bound as printed is inside the range; a value
    // far outside every range is refused before it is narrowed to a float it may not fit.
    const bool nearRange = std::abs (*value) < 1.0e9;
    const auto plain = nearRange ? static_cast<float> (*value) : 0.0f;
    if (! nearRange || plain < range.start || plain > range.end)
        return fail (kExitUsage, "value of " + id + " out of range: " + text + " (range " + formatNumber (range.start)
                                     + " to " + formatNumber (range.end) + ")");

    setPlain (*parameter, plain);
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

    // The processor decides whether the data is a usable state. A refusal is a failure (1), not a
    // usage error (2), since the argument itself was well formed.
    if (! processor.restoreState (block.getData(), static_cast<int> (block.getSize())))
        return fail (kExitFailure, "cannot use state " + path + ": not a Tellane state, or damaged");

    return 0;
}

int applyPreset (TL01Processor& processor, const std::string& text)
{
    // The loop does not stop at a match, so of two presets with the same name the later one would
    // be loaded. As in applyProgram, an index counts only when no name matched.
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
    for (const auto& info : norl::kParams)
    {
        auto* parameter = processor.parameters.getParameter (info.id);
        if (parameter == nullptr)
            continue;

        const std::string id (info.id);
        const auto range = parameter->getNormalisableRange();
        // The framework gives the default as 0 to 1, so it is converted back to the unit in which
        // --set takes values.
        const auto defaultValue = range.convertFrom0to1 (parameter->getDefaultValue());
        const auto rangeText = formatNumber (range.start) + " .. " + formatNumber (range.end);
        std::printf ("%-10s %-16s %-22s %-9s %s\n", id.c_str(), parameter->getName (64).toRawUTF8(),
                     rangeText.c_str(), formatNumber (defaultValue).c_str(), info.unit);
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
    // A Karplus-Strong string: one period of noise is played round and round while each pass
    // averages neighbouring samples. At 220 Hz the period is 48000 / 220 = 218 samples, rounded
    // down. Both plucks draw from the same generator, so swapping the calls would change their
    // noise.
    const auto pluck = [&] (double start, double hz, double seconds) {
        const int period = static_cast<int> (kDemoRate / hz);
        std::vector<float> string (static_cast<size_t> (period));
        for (auto& s : string)
            s = random.nextFloat() * 2.0f - 1.0f;

        const int first = static_cast<int> (start * kDemoRate);
        // Stops at the end of the phrase: the second pluck starts at sample 84000 and may last
        // 60000, which is exactly what is left of 144000.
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

// Draws a bar on standard error, since standard output may be carrying the WAV. The total is only
// an estimate (expected input plus the longest tail), so it is kept at 1 or more for the division
// and replaced by the true count in finish.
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
        // Capped at 1 because more samples than expected may arrive: a larger fraction would make
        // 30 - filled negative, and as a size_t that asks for a huge string.
        const double fraction = std::min (1.0, static_cast<double> (done) / static_cast<double> (totalSamples));
        const double elapsed = std::chrono::duration<double> (now - start).count();
        // Seconds of audio per second of clock: 480000 samples at 48 kHz in 2 s are 10 / 2 = 5
        // times real time.
        const double speed = elapsed > 0 ? static_cast<double> (done) / sampleRate / elapsed : 0.0;
        const int filled = static_cast<int> (fraction * 30.0);

        std::fprintf (stderr, "\r[%s%s] %3d%%  %.1fx real time", std::string (static_cast<size_t> (filled), '#').c_str(),
                      std::string (static_cast<size_t> (30 - filled), '.').c_str(), static_cast<int> (fraction * 100.0),
                      speed);
        std::fflush (stderr);
    }

    void finish (juce::int64 done)
    {
        // An automatic tail may end before its limit; taking the samples done as the total lets
        // the bar still end at 100 %.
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

/** Where the samples come from: an input file or the demo phrase. */
struct Source
{
    norlrender::InputFile file;
    juce::AudioBuffer<float> demo;
    bool isDemo = false;
    double sampleRate = kDemoRate;
    int numChannels = 1;
    // `expectedLength` only feeds the progress bar. `position` counts the frames handed out, and
    // render takes 0 at the end as an input without audio.
    juce::int64 expectedLength = 0, position = 0;

    /** Reads up to `count` frames into the buffer's first channels; fewer only at the end. */
    int read (juce::AudioBuffer<float>& buffer, int count)
    {
        int got = 0;
        if (isDemo)
        {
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

int openSource (const Options& options, Source& source)
{
    if (options.demo)
    {
        source.isDemo = true;
        source.demo = makeDemoPhrase();
        source.expectedLength = source.demo.getNumSamples();
        return 0;
    }

    if (const auto problem = source.file.open (options.input); ! problem.empty())
        return fail (kExitFailure, problem);

    source.numChannels = source.file.getNumChannels();
    source.sampleRate = source.file.getSampleRate();
    source.expectedLength = std::max<juce::int64> (source.file.getExpectedFrames(), 0);
    return 0;
}

/** Replaces non-finite samples by 0 and returns how many there were. */
juce::int64 zeroNonFinite (juce::AudioBuffer<float>& buffer, int channels, int count)
{
    // Run before the effect and again after it: a NaN let into a feedback loop would stay there
    // and spoil the rest of the render, and an overflow inside the effect must not reach the file.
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

// Reads the parameters in their own units as they stand now, so it has to be called after --state,
// --preset, --program and --set have been applied. The tail plan and the analysis both rely on it.
norlrender::TailSettings currentTailSettings (TL01Processor& processor)
{
    const auto plain = [&processor] (norl::Param p) {
        return static_cast<double> (processor.parameters.getRawParameterValue (norl::idOf (p))->load());
    };

    norlrender::TailSettings settings;
    settings.program = norl::programFromValue (static_cast<float> (plain (norl::Param::program)));
    settings.time = plain (norl::Param::time);
    settings.predelayMs = plain (norl::Param::predelay);
    settings.ltimeMs = plain (norl::Param::ltime);
    settings.rtimeMs = plain (norl::Param::rtime);
    settings.feedback = plain (norl::Param::feedback);
    settings.ldelayMs = plain (norl::Param::ldelay);
    settings.rdelayMs = plain (norl::Param::rdelay);
    return settings;
}

std::string secondsText (double seconds)
{
    return juce::String (seconds, 1).toStdString();
}

// Returns the exit status; `standardOutput` is the descriptor handed to the output file for a WAV
// sent to `-`. The steps run from settings through input, output check and layout to the block
// loop, so that cheap checks fail first. The result is put in place only by output.finish() at the
// very end, which the early returns never reach.
int render (const Options& options, int standardOutput)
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
    std::optional<std::string> presetName;
    if (options.preset)
    {
        if (const int status = applyPreset (processor, *options.preset))
            return status;
        presetName = kPresets[processor.getCurrentProgram()].name;
    }
    // Comes after the preset, as do the sets below, so that these change a loaded preset instead
    // of being replaced by it.
    if (options.program)
        if (const int status = applyProgram (processor, *options.program))
            return status;
    for (const auto& [id, value] : options.sets)
        if (const int status = applySet (processor, id, value))
            return status;

    if (options.analyze)
    {
        norlrender::AnalyzeRequest request;
        request.output = *options.analyze;
        request.block = options.block;
        request.settings = currentTailSettings (processor);
        if (presetName)
            request.preset = *presetName + (options.program || ! options.sets.empty() ? " (changed)" : "");
        return norlrender::analyze (processor, request, interrupted);
    }

    Source source;
    if (const int status = openSource (options, source))
        return status;

    // The input's name goes along so that OUTPUT naming INPUT can be refused; the demo has no
    // input to compare.
    if (const auto problem = norlrender::OutputFile::check (options.output, options.demo ? std::nullopt
                                                                                          : std::optional<std::string> (options.input)))
        return fail (problem->code, problem->message);

    // Channels and rate come from the source, so nothing is resampled here. The layout is set
    // first, because prepareToPlay prepares for the channels then in force. Later blocks may be
    // shorter than the size given here but not longer.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (source.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (source.sampleRate, options.block);
    processor.prepareToPlay (source.sampleRate, options.block);

    // Written beside OUTPUT and renamed only when complete: a failed or interrupted render leaves
    // neither a partial file nor a damaged earlier one.
    norlrender::OutputFile output;
    if (const auto problem = output.begin (options.output, source.sampleRate, options.asFloat, standardOutput); ! problem.empty())
        return fail (kExitFailure, problem);

    const auto rate = source.sampleRate;
    const bool fixedTail = options.tailSeconds.has_value();
    // The automatic plan gives a limit and a length of quiet that ends the tail. With --tail the
    // given length replaces the limit and the quiet is not looked for.
    const auto plan = norlrender::planAutomaticTail (currentTailSettings (processor));
    const auto tailSeconds = fixedTail ? *options.tailSeconds : plan.capSeconds;
    const auto maxTail = static_cast<juce::int64> (std::ceil (tailSeconds * rate));
    const auto quietNeeded = static_cast<juce::int64> (std::ceil (plan.quietSeconds * rate));
    // With the 10 ms named in usage, this is 480 samples at 48 kHz. A shorter tail is all fade;
    // with --tail 0 both lengths are 0 and the loop stops before it would divide by fadeLength.
    const auto fadeLength = std::min (maxTail, static_cast<juce::int64> (std::ceil (norlrender::kCutFadeSeconds * rate)));
    const auto fadeStart = maxTail - fadeLength;

    Progress progress (! options.quiet && isatty (STDERR_FILENO) != 0, source.expectedLength + maxTail, rate);
    juce::AudioBuffer<float> buffer (2, options.block);
    juce::MidiBuffer midi;
    // `quietRun` lives outside the loop because a quiet stretch can span many blocks; it starts
    // again at 0 with the first louder sample.
    juce::int64 written = 0, tailDone = 0, quietRun = 0, nonFiniteIn = 0, nonFiniteOut = 0;
    bool inputEnded = false, quietEnd = false;

    // Feeds the input first and then silence. An input of 1000 frames at block 512 gives 512, then
    // 488, and the tail starts with the next turn. 1024 frames give two full blocks and an empty
    // read, which goes straight on to the tail.
    for (;;)
    {
        if (interrupted.load())
            return kExitInterrupted; // the unfinished file goes with `output`

        // The block may have been shortened last time, so it gets its full size back, reusing its
        // memory. Clearing gives the tail its silence and keeps old output out of a mono input's
        // second channel.
        buffer.setSize (2, options.block, false, false, true);
        buffer.clear();

        // Taken before the read, so that a last, short input block is still handled as input.
        const bool isTail = inputEnded;
        int count = 0;
        if (! isTail)
        {
            count = source.read (buffer, options.block);
            nonFiniteIn += zeroNonFinite (buffer, source.numChannels, count);
            inputEnded = count < options.block;
            if (count == 0)
                continue;
        }
        else
        {
            count = static_cast<int> (std::min<juce::int64> (options.block, maxTail - tailDone));
            if (count <= 0)
                break;
        }

        // Shrinks to the frames in use and keeps their content, so that the tail follows the last
        // input sample directly, with no padding between them.
        buffer.setSize (2, count, true, false, true);
        processor.processBlock (buffer, midi);

        int keep = count;
        if (isTail)
        {
            if (! fixedTail)
            {
                for (int i = 0; i < count && ! quietEnd; ++i)
                {
                    // The louder channel decides, sample by sample, so one sounding side keeps the
                    // tail going. The scan starts with the tail: silence within the input does not
                    // count.
                    const float level = std::max (std::abs (buffer.getSample (0, i)), std::abs (buffer.getSample (1, i)));
                    quietRun = level < norlrender::kQuietLevel ? quietRun + 1 : 0;
                    if (quietRun >= quietNeeded)
                    {
                        // Cuts the block just after the sample that completes the run, so the
                        // length is not rounded up to a whole block.
                        keep = i + 1;
                        quietEnd = true;
                    }
                }
            }

            // A tail cut before it ends by itself fades out: a raised cosine reaching 0 at the
            // last sample.
            for (int i = 0; i < keep; ++i)
            {
                // `k` is the place within the fade. It is negative before the fade begins, so a
                // tail that goes quiet earlier is left as it is.
                const auto k = tailDone + i - fadeStart;
                if (k < 0)
                    continue;
                // `k + 1` makes the end exact: with 480 samples, k = 239 gives 0.5 and k = 479
                // gives cos (pi) = -1, so a gain of 0. Counting from k would stop just above 0.
                const auto gain = 0.5 + 0.5 * std::cos (kPi * static_cast<double> (k + 1) / static_cast<double> (fadeLength));
                buffer.applyGain (i, 1, static_cast<float> (gain));
            }
            tailDone += keep;
        }

        nonFiniteOut += zeroNonFinite (buffer, 2, keep);
        if (const auto problem = output.write (buffer.getReadPointer (0), buffer.getReadPointer (1), keep); ! problem.empty())
            return fail (kExitFailure, problem);

        written += keep;
        if (quietEnd)
            break;

        progress.update (written);
    }

    progress.finish (written);

    // Warnings wait until the bar has ended its line, and they do not change the exit status.
    if (! source.isDemo)
        if (const auto warning = source.file.getEndWarning(); ! warning.empty())
            std::cerr << "tellane-render: " << warning << "\n";
    if (source.position == 0)
        std::cerr << "tellane-render: warning: " << options.input << " holds no audio; rendered only the tail\n";
    if (nonFiniteIn > 0)
        std::cerr << "tellane-render: warning: " << options.input << " holds " << nonFiniteIn
                  << " non-finite samples (NaN or infinity); rendered them as 0\n";
    if (nonFiniteOut > 0)
        std::cerr << "tellane-render: warning: " << nonFiniteOut << " output samples overflowed to infinity; wrote them as 0\n";
    if (! fixedTail && ! quietEnd && tailDone == maxTail && maxTail > 0)
        std::cerr << "tellane-render: warning: the tail was still above -90 dBFS at its limit of "
                  << secondsText (plan.capSeconds) << " s; faded out\n";

    // Asked again because a signal may have come during the last block, after the check at the top
    // of the loop; finish would put the file in place.
    if (interrupted.load())
        return kExitInterrupted;

    if (const auto problem = output.finish(); ! problem.empty())
        return fail (kExitFailure, problem);

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Installed before anything is written, so that an interrupt ends in a normal return, with
    // destructors run, instead of killing the process halfway through a file.
    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    std::signal (SIGHUP, onSignal);
    std::signal (SIGPIPE, SIG_IGN); // a closed pipe on standard output is a write error, reported as one

    try
    {
        Options options;
        if (const int status = parseArguments (argc, argv, options))
            return status;

        if (options.help)
        {
            usage (std::cout);
            return 0;
        }

        // With OUTPUT "-", standard output carries the WAV alone: the render keeps its own copy of
        // the descriptor, and anything else that would print there (the framework, a library) goes
        // to standard error instead.
        int standardOutput = STDOUT_FILENO;
        // The listings print to standard output themselves and keep it. With --analyze `output` is
        // empty, so its table is not diverted either.
        if (! options.list && ! options.listPresets && options.output == "-")
        {
            if (isatty (STDOUT_FILENO) != 0)
                return fail (kExitUsage, "will not write audio to a terminal: redirect standard output, or name a file");

            // The copy is made first: dup2 then points descriptor 1 at standard error, after which
            // the original can be reached only through the copy.
            standardOutput = dup (STDOUT_FILENO);
            if (standardOutput < 0 || dup2 (STDERR_FILENO, STDOUT_FILENO) < 0)
                return fail (kExitFailure, "cannot write standard output: " + std::string (std::strerror (errno)));
        }

        // Created after the redirection, so that what it prints is diverted too, and destroyed
        // only after render has returned and its processor is gone.
        juce::ScopedJuceInitialiser_GUI framework;
        return render (options, standardOutput);
    }
    catch (const std::bad_alloc&)
    {
        // bad_alloc is itself a std::exception, so its handler has to stand before the general one
        // to be reached.
        return fail (kExitFailure, "out of memory");
    }
    catch (const std::exception& e)
    {
        return fail (kExitFailure, std::string ("failed: ") + e.what());
    }
    catch (...)
    {
        return fail (kExitFailure, "failed: an unexpected error");
    }
}
