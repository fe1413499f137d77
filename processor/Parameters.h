#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace norl
{
/** The nineteen parameters in host index order. Hosts and saved automation address them by this
    index and saved states by ID, so neither the order nor an ID may ever change. */
enum class Param
{
    time,
    predelay,
    high,
    mix,
    output,
    lpf,
    hpf,
    program,
    ltime,
    rtime,
    feedback,
    speed,
    depth,
    lpitch,
    lfine,
    rpitch,
    rfine,
    ldelay,
    rdelay
};

inline constexpr int kNumParams = 19;

/** The `program` parameter's choice: the five programs in key order. */
enum class Program
{
    hall,
    plate,
    slap,
    symphony,
    doubler
};

inline constexpr int kNumPrograms = 5;

/** A program's names: on its key and the display, as the host lists the `program` choices, and as
    the renderer's --program takes it. */
struct ProgramNames
{
    const char* panel;
    const char* choice;
    const char* command;
};

/** Every program's names, by program. */
inline constexpr std::array<ProgramNames, kNumPrograms> kProgramNames { { { "HALL", "Hall", "hall" },
                                                                          { "PLATE", "Plate", "plate" },
                                                                          { "SLAP", "Slap", "slap" },
                                                                          { "SYMPHONY", "Symphony", "symphony" },
                                                                          { "DOUBLE", "Double", "double" } } };

constexpr const ProgramNames& namesOf (Program p) noexcept { return kProgramNames[static_cast<size_t> (p)]; }

/** The program a raw `program` value selects: truncated, as every reader of the parameter does,
    and held to the five programs. */
inline Program programFromValue (float value) noexcept
{
    return static_cast<Program> (juce::jlimit (0, kNumPrograms - 1, static_cast<int> (value)));
}

/** One parameter: its ID, name and plain range as the host sees them, how long the audio path
    takes to follow a change of it, and the unit its plain value is given in. */
struct ParamInfo
{
    const char* id;
    const char* name;
    int version;
    float min, max, step, skew, defaultValue;
    double rampSeconds; // 0: read as it stands (the program, which switches with a mute instead)
    const char* unit;
    juce::String (*text) (float); // plain value to text; nullptr for the framework's own
};

/** Every parameter in host index order. The `program` row describes its choice index. */
extern const std::array<ParamInfo, kNumParams> kParams;

constexpr const ParamInfo& info (Param p) noexcept { return kParams[static_cast<size_t> (p)]; }

/** The ID of a parameter, as hosts, saved states and attachments know it. */
constexpr const char* idOf (Param p) noexcept { return info (p).id; }

/** The choice names of the `program` parameter, in index order. */
juce::StringArray programChoices();

/** The nineteen parameters, built from kParams. */
juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout();
} // namespace norl
