#pragma once

#include "ExitCodes.h"

#include <PluginProcessor.h>
#include <TailPlan.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norlrender
{
// A file's tail is planned as the processor reports its tail to hosts.
using norl::decaySeconds;
using norl::kCutFadeSeconds;
using norl::kMaxTailSeconds;
using norl::kQuietLevel;
using norl::planAutomaticTail;
using norl::TailSettings;

inline constexpr int kDefaultBlock = 512;
inline constexpr int kMaxBlock = 65536;

/** What every file of a render gets, resolved and checked from the command line before any file
    is touched, so that applying it to a new processor cannot fail. */
struct RenderSettings
{
    std::optional<juce::MemoryBlock> state; ///< a saved state, read once from its file
    std::string statePath;                  ///< where it came from, for messages
    std::optional<int> preset;              ///< a factory preset, 0 to 17
    std::optional<norl::Program> program;
    std::vector<std::pair<std::string, float>> sets; ///< parameter ID and plain value, in order
    int block = kDefaultBlock;
    std::optional<double> tailSeconds; ///< a fixed tail; automatic when empty
    bool asFloat = false;
};

/** Sets a parameter to a plain value as a user's gesture would. */
void setPlain (juce::RangedAudioParameter& parameter, float value);

/** Applies the settings in the order state, preset, program, then each --set. False only when the
    state or a parameter ID is refused, which checked settings never are. */
bool applySettings (TL01Processor& processor, const RenderSettings& settings);

/** One file to render: its input (none for the built-in demo phrase) and its output ("-" for
    standard output, written to `standardOutput`). */
struct RenderJob
{
    std::optional<std::string> input;
    std::string output;
    int standardOutput = -1;
};

/** Hears what a render has to say as it goes. A render calls these on its own thread. */
class RenderObserver
{
public:
    virtual ~RenderObserver() = default;

    /** An error or warning, one line without the program's name or a newline. */
    virtual void report (const std::string& line) = 0;

    /** The render knows its length: at most `expectedFrames` frames in all (the input as its
        header gives it, plus the longest tail), at `sampleRate`. */
    virtual void started (std::int64_t expectedFrames, double sampleRate) = 0;

    /** Frames written so far; called after every block. */
    virtual void progressed (std::int64_t written) = 0;

    /** The last frame is written (before the warnings and the file's completion). */
    virtual void finished (std::int64_t written) = 0;
};

/** Renders one file with a processor of its own: opens the input (hardened against damaged
    headers), checks the output, runs the processor with the input's rate and the settings, and
    writes the output beside itself, renamed into place only when complete. Returns the exit
    status: 0, kExitFailure, kExitUsage (the output names the input) or kExitInterrupted once
    `stop` is raised, which leaves no partial output. Messages go to the observer. Any thread;
    several renders may run at once on different threads. */
int renderFile (const RenderSettings& settings, const RenderJob& job, RenderObserver& observer, const std::atomic<bool>& stop);
} // namespace norlrender
