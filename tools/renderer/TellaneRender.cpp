// tellane-render: runs the whole processor over an audio file, the way an engineer batch-processes
// stems. Usage.cpp holds the options and their help. Longer than most files: every option's
// parsing and checking, the listings and the progress lines stay here beside each other, where the
// help describes them; the work itself is Render, Batch and the decay picture's.

#include "AnalyzeCommand.h"
#include "Batch.h"
#include "OutputFile.h"
#include "Render.h"
#include "TailPlan.h"
#include "Usage.h"

#include <PluginProcessor.h>

#include <algorithm>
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
using norlrender::kExitFailure;
using norlrender::kExitInterrupted;
using norlrender::kExitUsage;
using norlrender::kMaxBlock;

// The upper limit for a typed --jobs value. Without --jobs, renderBatch takes the count from
// availableCores() and does not compare it with this.
constexpr int kMaxJobs = 256;

// Raised by the signal handler and passed by reference as the stop flag to renderFile, runBatch
// and analyze, so one signal reaches whichever of them is running.
std::atomic<bool> interrupted { false };

// Storing a flag is about all a signal handler may do: printing, allocating or removing files here
// could deadlock or corrupt state. The running work sees the flag and winds up in normal code,
// where destructors can still remove a hidden output.
void onSignal (int) { interrupted.store (true); }

/** Prints the one-line error and gives back the exit status to return. */
int fail (int code, const std::string& message)
{
    // Standard error, because standard output may be carrying the WAV. With code 0 this serves as
    // a plain message printer: the progress classes call it so and ignore the result.
    std::cerr << "tellane-render: " << message << "\n";
    return code;
}

// The command line as typed. The state, preset, program and set values stay text here, since
// checking them needs the processor or its tables; resolveSettings turns them into RenderSettings.
// The block, tail and job counts are already checked numbers. `input` and `output` belong to a
// single render, `inputs` and `outDir` to a batch.
struct Options
{
    std::string input, output;
    std::vector<std::string> inputs; // a batch's, with --out-dir
    std::optional<std::string> outDir;
    std::optional<int> jobs;
    bool demo = false, asFloat = false, quiet = false, list = false, help = false, version = false;
    bool listPresets = false;
    std::optional<std::string> state, preset, program, analyze;
    std::vector<std::pair<std::string, std::string>> sets;
    int block = norlrender::kDefaultBlock;
    std::optional<double> tailSeconds;
};

// Reads the whole text as one finite number, or gives nothing. Exponents and signs are allowed, so
// "1e3" is 1000, while "3dB" is refused because parsing stops at the d.
std::optional<double> parseNumber (const std::string& text)
{
    // Needed because strtod on empty text returns 0 with `end` at the start, which is also the end
    // of the text, so "" would otherwise pass as zero.
    if (text.empty())
        return std::nullopt;

    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);
    // The first test refuses trailing characters. The second refuses "nan" and "inf", and also
    // "1e999", which strtod turns into infinity; callers can therefore compare and narrow the
    // value without meeting either.
    if (end != text.c_str() + text.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

/** A whole number written in digits alone, without sign, point or exponent: the one form an index
    takes, for a program and a preset alike. */
std::optional<int> parseIndex (const std::string& text)
{
    // Nine digits at most keeps stoi from throwing: 999999999 fits a 32-bit int, while ten digits
    // might not. Leading zeros are accepted, so "007" is 7.
    if (text.empty() || text.size() > 9 || ! std::all_of (text.begin(), text.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi (text);
}

/** Fills `options` from the command line; returns 0, or the exit status after reporting. */
int parseArguments (int argc, char** argv, Options& options)
{
    // Collected while options are read and counted after the loop, so file names and options may
    // come in any order.
    std::vector<std::string> positional;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool takesValue = arg == "--program" || arg == "--set" || arg == "--block" || arg == "--tail" || arg == "--preset"
                                || arg == "--state" || arg == "--analyze" || arg == "--out-dir" || arg == "--jobs";
        // Tested before the general check below so that a following option is not taken for the
        // file name: "--analyze --quiet" is refused here instead of writing a PNG called
        // "--quiet". The argc test comes first because the others read the next argument.
        if (arg == "--analyze" && (i + 1 >= argc || argv[i + 1][0] == '-' || argv[i + 1][0] == '\0'))
            return fail (kExitUsage, "--analyze needs the name of the PNG file to write");
        if (takesValue && i + 1 >= argc)
            return fail (kExitUsage, arg + " needs a value");
        // Advances `i` past the value, so the loop does not read it again as an option or a file
        // name. A value may start with a minus sign: "--tail -1" gets as far as the range check
        // and is refused there.
        const std::string value = takesValue ? argv[++i] : "";

        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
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
            // Splits at the first equals sign, so "a=b=c" gives the ID "a" and the text "b=c". An
            // empty ID is refused here; an unknown ID or an empty value is caught later by
            // resolveSet, which has a processor to ask.
            const auto equals = value.find ('=');
            if (equals == std::string::npos || equals == 0)
                return fail (kExitUsage, "--set takes ID=VALUE, not '" + value + "'");
            // Repeated --set options add up in the order given, whereas repeating another option
            // that takes a value replaces the earlier one.
            options.sets.emplace_back (value.substr (0, equals), value.substr (equals + 1));
        }
        else if (arg == "--block")
        {
            const auto n = parseNumber (value);
            // Whole numbers are accepted in any notation, so "512.0" and "1e3" pass and "0.5" does
            // not. The range is checked while the value is still a double, so the cast below
            // cannot overflow.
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
        else if (arg == "--out-dir")
        {
            if (value.empty())
                return fail (kExitUsage, "--out-dir needs the name of a folder");
            options.outDir = value;
        }
        else if (arg == "--jobs")
        {
            const auto n = parseNumber (value);
            if (! n || *n != std::floor (*n) || *n < 1 || *n > kMaxJobs)
                return fail (kExitUsage, "--jobs takes a whole number of files from 1 to " + std::to_string (kMaxJobs) + ", not '"
                                             + value + "'");
            options.jobs = static_cast<int> (*n);
        }
        else if (arg.size() > 1 && arg[0] == '-')
            return fail (kExitUsage, "unknown option " + arg + " (see --help)");
        else
            positional.push_back (arg);
    }

    // Help, version and listings skip the checks on file names and on combined options. A
    // malformed option has already been refused in the loop, even when --help is also given.
    if (options.help || options.version || options.list || options.listPresets)
        return 0;

    // From here the modes are settled one at a time, analysis before batch before single file, and
    // each refuses the options that belong to another. That way a contradictory command line stops
    // with a message instead of having part of it ignored.
    if (options.analyze)
    {
        if (! positional.empty())
            return fail (kExitUsage, "--analyze takes no INPUT or OUTPUT, only its PNG (see --help)");
        if (options.demo || options.tailSeconds || options.asFloat)
            return fail (kExitUsage, "--demo, --tail and --float are for rendering audio, not for --analyze");
        if (options.outDir || options.jobs)
            return fail (kExitUsage, "--out-dir and --jobs are for rendering a batch, not for --analyze");
        return 0;
    }

    if (options.outDir)
    {
        if (options.demo)
            return fail (kExitUsage, "--demo writes one file, not a batch: leave out --out-dir");
        if (positional.empty())
            return fail (kExitUsage, "--out-dir needs at least one INPUT (see --help)");
        options.inputs = positional;
        return 0;
    }

    // Reached only without --out-dir, as the batch branch has returned by now.
    if (options.jobs)
        return fail (kExitUsage, "--jobs is for a batch: name the folder with --out-dir (see --help)");

    // The demo phrase replaces INPUT, leaving OUTPUT as the sole name. After the count is checked,
    // the last name is the output in both cases, which is why back() serves for one name or two.
    const size_t wanted = options.demo ? 1 : 2;
    if (positional.size() != wanted)
        return fail (kExitUsage,
                     options.demo ? "--demo takes one file name, OUTPUT (see --help)" : "expected INPUT and OUTPUT (see --help)");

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

    // Gathers the IDs from the processor itself, so the message matches the parameters it really
    // has. Parameters that are not ranged are left out.
    std::string valid;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            valid += (valid.empty() ? "" : ", ") + ranged->getParameterID().toStdString();

    fail (kExitUsage, "unknown parameter '" + id + "' (valid: " + valid + ")");
    return nullptr;
}

// Three decimals with the padding removed, for the listing and range messages: 0.1 becomes "0.100"
// and then "0.1". Zeros go before the point, so 100 becomes "100.000", "100." and "100"; the point
// stops the trimming before it reaches the number's own zeros.
std::string formatNumber (float value)
{
    return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".").toStdString();
}

// Takes a program by its command name, in any letter case, or by its index, and stores it in
// `settings`. Nothing is applied to a processor here.
int resolveProgram (const std::string& text, norlrender::RenderSettings& settings)
{
    int index = -1;
    for (int i = 0; i < norl::kNumPrograms; ++i)
        if (juce::String (text).equalsIgnoreCase (norl::kProgramNames[static_cast<size_t> (i)].command))
            index = i;

    // A name wins over a number, and the index is tried only when no name matched. parseIndex
    // cannot give a negative, so the upper bound is the one test left before the cast to the enum.
    if (const auto n = parseIndex (text); index < 0 && n && *n < norl::kNumPrograms)
        index = *n;

    if (index < 0)
        return fail (kExitUsage, "unknown program '" + text + "' (hall, plate, slap, symphony, double, or 0 to 4)");

    settings.program = static_cast<norl::Program> (index);
    return 0;
}

// Checks one --set pair against the parameter's own range and appends it to `settings.sets`. The
// processor is only asked for the range; its value does not change.
int resolveSet (TL01Processor& processor, const std::string& id, const std::string& text, norlrender::RenderSettings& settings)
{
    auto* parameter = findParameter (processor, id);
    // findParameter has already printed the error with the valid IDs, so another message here
    // would report it twice.
    if (parameter == nullptr)
        return kExitUsage;

    const auto range = parameter->getNormalisableRange();

    // A program is an index, as with --program: 2.5 or 1e0 is no program.
    if (id == norl::idOf (norl::Param::program))
    {
        const auto index = parseIndex (text);
        if (! index || *index > static_cast<int> (range.end))
            return fail (kExitUsage,
                         "value of " + id + " is not a whole number from 0 to " + formatNumber (range.end) + ": '" + text + "'");
        settings.sets.emplace_back (id, static_cast<float> (*index));
        return 0;
    }

    const auto value = parseNumber (text);
    if (! value)
        return fail (kExitUsage, "value of " + id + " is not a number: '" + text + "'");

    // The range's bounds are floats and --list prints them rounded: 0.1 is the float 0.100000001,
    // above the double 0.1. Compared in float, every bound as printed is inside the range; a value
    // far outside every range is refused before it is narrowed to a float it may not fit.
    const bool nearRange = std::abs (*value) < 1.0e9;
    // The 0 is a placeholder for a value too large to narrow: the condition below tests
    // `nearRange` first and refuses it. Converting a double beyond float's range would be
    // undefined behaviour, so the cast has to wait for that test.
    const auto plain = nearRange ? static_cast<float> (*value) : 0.0f;
    if (! nearRange || plain < range.start || plain > range.end)
        return fail (kExitUsage, "value of " + id + " out of range: " + text + " (range " + formatNumber (range.start) + " to "
                                     + formatNumber (range.end) + ")");

    settings.sets.emplace_back (id, plain);
    return 0;
}

/** Reads the state once, for every render, and checks it on `processor`. */
int resolveState (TL01Processor& processor, const std::string& path, norlrender::RenderSettings& settings)
{
    // A relative path is taken from the working directory explicitly, because juce::File is built
    // around absolute paths.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (! file.existsAsFile())
        return fail (kExitFailure, "cannot read state " + path + ": no such file");

    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return fail (kExitFailure, "cannot read state " + path + ": permission denied");

    // A trial run on the probe: if it accepts the bytes, applySettings can later restore the same
    // bytes on each render's own processor. The block is moved into `settings` after this, so it
    // must not be read here again.
    if (! processor.restoreState (block.getData(), static_cast<int> (block.getSize())))
        return fail (kExitFailure, "cannot use state " + path + ": not a Tellane state, or damaged");

    settings.state = std::move (block);
    settings.statePath = path;
    return 0;
}

// Finds a preset as resolveProgram finds a program: name first in any letter case, then index. The
// stored index is within kPresets, which render() relies on when it looks up the name for an
// analysis.
int resolvePreset (const std::string& text, norlrender::RenderSettings& settings)
{
    int index = -1;
    for (int i = 0; i < kNumPresets; ++i)
        if (juce::String (text).equalsIgnoreCase (kPresets[i].name))
            index = i;

    if (const auto n = parseIndex (text); index < 0 && n && *n < kNumPresets)
        index = *n;

    if (index < 0)
        return fail (kExitUsage, "unknown preset '" + text + "' (see --list-presets)");

    settings.preset = index;
    return 0;
}

/** Checks every setting in the order they apply, on a processor of its own, and fills `settings`
    with what every render then applies to its own processor. */
int resolveSettings (const Options& options, TL01Processor& probe, norlrender::RenderSettings& settings)
{
    // The first failure ends the checks with its status, its message already printed. `settings`
    // may then be partly filled and must not be used.
    if (options.state)
        if (const int status = resolveState (probe, *options.state, settings))
            return status;
    if (options.preset)
        if (const int status = resolvePreset (*options.preset, settings))
            return status;
    if (options.program)
        if (const int status = resolveProgram (*options.program, settings))
            return status;
    for (const auto& [id, value] : options.sets)
        if (const int status = resolveSet (probe, id, value, settings))
            return status;

    // These three need no more checking: parseArguments held the block and tail to their limits,
    // and the float flag has no wrong value.
    settings.block = options.block;
    settings.tailSeconds = options.tailSeconds;
    settings.asFloat = options.asFloat;
    return 0;
}

// The number in the first column is the index that --preset accepts as an alternative to the name.
void listPresets()
{
    std::printf ("%-3s %-16s %s\n", "#", "NAME", "PROGRAM");
    for (int i = 0; i < kNumPresets; ++i)
        std::printf ("%-3d %-16s %s\n", i, kPresets[i].name, norl::namesOf (kPresets[i].program).command);
}

void listParameters (TL01Processor& processor)
{
    std::printf ("%-10s %-16s %-22s %-9s %s\n", "ID", "NAME", "RANGE", "DEFAULT", "UNIT");
    // Walks the program's own parameter table, which supplies the unit and the order of the rows,
    // and asks the processor for the rest. An entry the processor does not have is skipped.
    for (const auto& info : norl::kParams)
    {
        auto* parameter = processor.parameters.getParameter (info.id);
        if (parameter == nullptr)
            continue;

        const std::string id (info.id);
        const auto range = parameter->getNormalisableRange();
        // JUCE keeps defaults normalised from 0 to 1. Converting gives the plain value, in the
        // same terms as the range beside it and the number --set takes.
        const auto defaultValue = range.convertFrom0to1 (parameter->getDefaultValue());
        const auto rangeText = formatNumber (range.start) + " .. " + formatNumber (range.end);
        std::printf ("%-10s %-16s %-22s %-9s %s\n", id.c_str(), parameter->getName (64).toRawUTF8(), rangeText.c_str(),
                     formatNumber (defaultValue).c_str(), info.unit);
    }
}

/** The bar of the progress line: 30 characters, # for the part done. */
std::string bar (double fraction)
{
    // Rounds down, so the bar fills only at 1.0: a fraction of 0.5 gives 15 marks and 15 dots. The
    // cap keeps `filled` at 30 or less; beyond that the count of dots would go negative and become
    // a huge size.
    const int filled = static_cast<int> (std::min (1.0, fraction) * 30.0);
    return "[" + std::string (static_cast<size_t> (filled), '#') + std::string (static_cast<size_t> (30 - filled), '.') + "]";
}

/** A single render's progress bar, drawn in place on a terminal. */
class Progress final : public norlrender::RenderObserver
{
public:
    explicit Progress (bool enabled) : on (enabled) {}

    // Messages are printed even when the bar is off, so --quiet does not hide errors and warnings.
    void report (const std::string& line) override { fail (0, line); }

    void started (std::int64_t expectedFrames, double rate) override
    {
        // At least 1, because update() divides by it and a render may expect no frames.
        totalSamples = std::max<juce::int64> (expectedFrames, 1);
        sampleRate = rate;
        // Restarts the clock here, so that time spent before the length was known does not lower
        // the displayed speed.
        start = Clock::now();
    }

    void progressed (std::int64_t done) override { update (done, false); }

    void finished (std::int64_t done) override
    {
        // The expected length was an upper bound that included the longest tail. Replacing it with
        // the real count makes the last draw show 100%: with 480000 frames expected and 240000
        // written, the bar would otherwise stop at 50%.
        totalSamples = std::max<juce::int64> (done, 1);
        update (done, true);
        if (on)
            std::fputc ('\n', stderr);
    }

private:
    using Clock = std::chrono::steady_clock;

    void update (juce::int64 done, bool force)
    {
        if (! on)
            return;

        const auto now = Clock::now();
        // At most ten draws a second, since progressed() is called after every block and writing
        // to a terminal is slow. The final call forces its way through so that the finished state
        // is shown.
        if (! force && now - lastDraw < std::chrono::milliseconds (100))
            return;

        lastDraw = now;
        const double fraction = std::min (1.0, static_cast<double> (done) / static_cast<double> (totalSamples));
        const double elapsed = std::chrono::duration<double> (now - start).count();
        // Seconds of audio written per second of waiting: 480000 frames at 48000 Hz in 2 seconds
        // is 10 / 2, shown as 5.0x. Zero elapsed time gives 0 instead of a division by zero.
        const double speed = elapsed > 0 ? static_cast<double> (done) / sampleRate / elapsed : 0.0;

        std::fprintf (stderr, "\r%s %3d%%  %.1fx real time", bar (fraction).c_str(), static_cast<int> (fraction * 100.0), speed);
        std::fflush (stderr);
    }

    bool on;
    juce::int64 totalSamples = 1;
    double sampleRate = 48000.0;
    Clock::time_point start = Clock::now(), lastDraw {};
};

/** The batch's one progress line: redrawn in place on a terminal; elsewhere (a log, a pipe) a
    whole line each time the batch passes another tenth, so a log stays short. Messages of
    finished files are printed between, never inside, progress lines. */
class BatchProgressLine final : public norlrender::BatchDisplay
{
public:
    BatchProgressLine (const std::vector<norlrender::RenderJob>& batchJobs, bool enabled, bool terminal)
        : jobs (batchJobs),
          on (enabled),
          inPlace (terminal)
    {
    }

    void update (const norlrender::BatchProgress& progress) override
    {
        // Kept so that finish() can draw the line once more after messages have erased it.
        last = progress;
        if (! on)
            return;

        if (inPlace)
        {
            // The carriage return goes back to the start of the line, and the closing escape
            // clears what remains of a longer earlier text. Failed files count towards the files
            // shown, because they need no more work.
            std::fprintf (stderr, "\r%s %3d%%  %zu of %zu files  %.1fx real time\033[K", bar (progress.fraction).c_str(),
                          percent (progress), progress.done + progress.failed, progress.total, speed (progress));
            std::fflush (stderr);
            drawn = true;
            return;
        }

        const int tenth = percent (progress) / 10;
        // `lastTenth` starts at -1, so the first update prints a line even at 0%. After that 37%
        // is tenth 3 and prints once, and 38% or 39% prints nothing; a jump over several tenths
        // gives one line.
        if (tenth <= lastTenth)
            return;
        lastTenth = tenth;
        std::fprintf (stderr, "tellane-render: %3d%%, %zu of %zu files done, %.1fx real time\n", percent (progress),
                      progress.done + progress.failed, progress.total, speed (progress));
        std::fflush (stderr);
    }

    void fileFinished (std::size_t, int, const std::vector<std::string>& messages) override
    {
        if (messages.empty())
            return;

        if (drawn)
            std::fputs ("\r\033[K", stderr); // the line goes, and is drawn again below the messages
        // Cleared so that finish() does not end a line that is no longer there. The next update
        // draws it again and sets this back.
        drawn = false;
        for (const auto& line : messages)
            fail (0, line);
    }

    /** Ends the progress line and prints the summary; returns the exit status. */
    int finish (const norlrender::BatchResult& result, const std::string& folder)
    {
        // Redraws the last state in case messages removed the line. Away from a terminal this
        // prints only if a new tenth was reached.
        if (on)
            update (last);
        if (drawn)
            std::fputc ('\n', stderr);

        std::string failed, skipped;
        size_t rendered = 0;
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            // Statuses are matched to jobs by index, so the result must hold one for each job in
            // the same order. A negative status is grouped with the interrupted files as not
            // rendered.
            const int status = result.status[i];
            if (status == 0)
            {
                ++rendered;
                continue;
            }
            auto& list = status == kExitInterrupted || status < 0 ? skipped : failed;
            list += (list.empty() ? "" : ", ") + *jobs[i].input;
        }

        const auto done = std::to_string (rendered) + " of " + std::to_string (jobs.size()) + " files rendered into " + folder;
        // An interruption outranks failures in the exit status, though the failed files are still
        // named. If the signal came when no file was left to skip, the batch is judged by its
        // failures like any other.
        if (result.interrupted && ! skipped.empty())
        {
            fail (0, "interrupted: " + done + (failed.empty() ? "" : "; failed: " + failed) + "; not rendered: " + skipped);
            return kExitInterrupted;
        }
        if (! failed.empty())
            return fail (kExitFailure, done + "; failed: " + failed);
        // The success summary is the one part of the ending that --quiet suppresses; failures and
        // interruptions were reported above regardless.
        if (on)
            fail (0, done);
        return 0;
    }

private:
    static int percent (const norlrender::BatchProgress& p) { return static_cast<int> (std::min (1.0, p.fraction) * 100.0); }

    static double speed (const norlrender::BatchProgress& p)
    {
        return p.wallSeconds > 0.0 ? p.audioSeconds / p.wallSeconds : 0.0;
    }

    // A reference, not a copy: the list must outlive the display and keep its order. renderBatch
    // fills it before building the display and leaves it alone afterwards.
    const std::vector<norlrender::RenderJob>& jobs;
    const bool on, inPlace;
    bool drawn = false;
    int lastTenth = -1;
    norlrender::BatchProgress last;
};

// Plans the whole batch before rendering starts, so a problem with the inputs or the folder ends
// it with no job run. The display is told separately whether it is on and whether standard error
// is a terminal, since a log still gets lines.
int renderBatch (const Options& options, const norlrender::RenderSettings& settings)
{
    std::vector<norlrender::RenderJob> jobs;
    if (const auto problem = norlrender::planBatch (options.inputs, *options.outDir, jobs))
        return fail (problem->code, problem->message);

    BatchProgressLine display (jobs, ! options.quiet, isatty (STDERR_FILENO) != 0);
    const auto result =
        norlrender::runBatch (jobs, settings, options.jobs.value_or (norlrender::availableCores()), display, interrupted);
    return display.finish (result, *options.outDir);
}

int render (const Options& options, int standardOutput)
{
    // Used for the listings and for checking settings, never for audio. A state tried on it may
    // have changed its values, so the work below runs on other processors.
    TL01Processor probe;

    if (options.list)
    {
        listParameters (probe);
        return 0;
    }

    if (options.listPresets)
    {
        listPresets();
        return 0;
    }

    // Settings first: a typo should fail before any file is touched.
    norlrender::RenderSettings settings;
    if (const int status = resolveSettings (options, probe, settings))
        return status;

    if (options.analyze)
    {
        TL01Processor processor;
        // The result can be ignored because resolveSettings has already accepted the state and the
        // IDs. This must come before currentTailSettings(), which would otherwise describe the
        // defaults.
        norlrender::applySettings (processor, settings);
        norlrender::AnalyzeRequest request;
        request.output = *options.analyze;
        request.block = options.block;
        request.settings = processor.currentTailSettings();
        // The label is marked as changed when --program or --set is given, as both are applied
        // after the preset. A state is applied before it and does not add the mark.
        if (settings.preset)
            request.preset =
                std::string (kPresets[*settings.preset].name) + (options.program || ! options.sets.empty() ? " (changed)" : "");
        return norlrender::analyze (processor, request, interrupted);
    }

    if (options.outDir)
        return renderBatch (options, settings);

    norlrender::RenderJob job;
    if (! options.demo)
        job.input = options.input;
    job.output = options.output;
    job.standardOutput = standardOutput;

    // Unlike the batch, a single render draws no progress at all when standard error is not a
    // terminal.
    Progress progress (! options.quiet && isatty (STDERR_FILENO) != 0);
    return norlrender::renderFile (settings, job, progress, interrupted);
}
} // namespace

int main (int argc, char** argv)
{
    // Installed before anything else, so a signal that arrives early is remembered in the flag and
    // seen once the work begins.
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
            norlrender::printUsage (std::cout);
            return 0;
        }

        if (options.version)
        {
            norlrender::printVersion (std::cout);
            return 0;
        }

        // With OUTPUT "-", standard output carries the WAV alone: the render keeps its own copy of
        // the descriptor, and anything else that would print there (the framework, a library) goes
        // to standard error instead.
        int standardOutput = STDOUT_FILENO;
        // Listings must keep the real standard output, and a batch has no single output. An
        // analysis leaves `output` empty, so it does not match "-" either.
        if (! options.list && ! options.listPresets && ! options.outDir && options.output == "-")
        {
            if (isatty (STDOUT_FILENO) != 0)
                return fail (kExitUsage, "will not write audio to a terminal: redirect standard output, or name a file");

            // The order matters: the copy has to be taken before dup2 points descriptor 1 at
            // standard error, or the real output would be lost.
            standardOutput = dup (STDOUT_FILENO);
            if (standardOutput < 0 || dup2 (STDERR_FILENO, STDOUT_FILENO) < 0)
                return fail (kExitFailure, "cannot write standard output: " + std::string (std::strerror (errno)));
        }

        // JUCE's message system must exist before a processor is built and outlast it. The
        // processors live inside render(), so they are gone before this is destroyed. It also
        // comes after the redirection, so its own output cannot reach the WAV.
        juce::ScopedJuceInitialiser_GUI framework;
        return render (options, standardOutput);
    }
    catch (const std::bad_alloc&)
    {
        // This handler has to precede the one for std::exception, from which bad_alloc derives.
        // Catching here also guarantees that the stack unwinds, so destructors run and the program
        // ends with an exit status instead of an abort.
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
