#pragma once

// What a host must find in the bundles, written out here rather than taken from the plug-in's own
// tables (a host never sees them): a slip in those tables, or in what a format's wrapper makes of
// them, shows up as a difference.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace expectations
{
/** One parameter of the layout as hosts see it. */
struct Parameter
{
    const char* id;
    const char* name;

    /** The VST3 parameter ID, which hosts store with automation and saved sessions: derived
        from the layout's ID, so that it survives a change of the layout's order. */
    juce::uint32 vst3Id;

    /** The plain range: a value moves in steps of `step` from `min`, and the normalised value a
        VST3 host sees is skewed by `skew` (1: linear). */
    float min, max, step, skew, defaultValue;

    /** The plain range as the plug-in maps it to a normalised value. */
    juce::NormalisableRange<float> range() const { return { min, max, step, skew }; }
};

// The layout in host index order.
// clang-format off
inline const std::array<Parameter, 19> kParameters { {
    //  id          name              VST3 ID       min      max      step    skew   default
    { "time",     "Reverb Time",    3560141u,    0.3f,    10.0f,   0.1f,   0.5f,  2.6f },
    { "predelay", "Delay",          856962240u,  0.1f,    120.0f,  0.1f,   1.0f,  30.0f },
    { "high",     "High",           3202466u,    0.1f,    1.0f,    0.1f,   1.0f,  0.6f },
    { "mix",      "Mix",            108124u,     0.0f,    1.0f,    0.001f, 1.0f,  0.25f },
    { "output",   "Output",         1141971201u, -24.0f,  6.0f,    0.1f,   1.0f,  0.0f },
    { "lpf",      "LPF",            107362u,     1.0f,    16.1f,   0.1f,   0.6f,  8.0f },
    { "hpf",      "HPF",            103518u,     32.0f,   1000.0f, 1.0f,   0.4f,  32.0f },
    { "program",  "Program",        1838096004u, 0.0f,    4.0f,    1.0f,   1.0f,  0.0f },
    { "ltime",    "Slap Left",      103300409u,  1.0f,    1000.0f, 0.1f,   0.5f,  100.0f },
    { "rtime",    "Slap Right",     108841535u,  1.0f,    1000.0f, 0.1f,   0.5f,  200.0f },
    { "feedback", "Slap Feedback",  1955982213u, 0.0f,    0.99f,   0.01f,  1.0f,  0.0f },
    { "speed",    "Symphony Speed", 109641799u,  0.05f,   10.0f,   0.01f,  0.35f, 0.7f },
    { "depth",    "Symphony Depth", 95472323u,   0.0f,    100.0f,  1.0f,   1.0f,  50.0f },
    { "lpitch",   "Double L Pitch", 1051141716u, -12.0f,  12.0f,   1.0f,   1.0f,  0.0f },
    { "lfine",    "Double L Fine",  102883366u,  -50.0f,  50.0f,   1.0f,   1.0f,  8.0f },
    { "rpitch",   "Double R Pitch", 1222916622u, -12.0f,  12.0f,   1.0f,   1.0f,  0.0f },
    { "rfine",    "Double R Fine",  108424492u,  -50.0f,  50.0f,   1.0f,   1.0f,  -8.0f },
    { "ldelay",   "Double L Delay", 1039932567u, 0.1f,    250.0f,  0.1f,   0.4f,  0.1f },
    { "rdelay",   "Double R Delay", 1211707473u, 0.1f,    250.0f,  0.1f,   0.4f,  0.1f },
} };
// clang-format on

inline constexpr int kParameterCount = static_cast<int> (std::tuple_size_v<decltype (kParameters)>);

/** The layout parameter with this ID; throws for an ID the layout does not have. */
const Parameter& parameter (const juce::String& id);

/** The names of the `program` parameter's choices, at their index. */
inline const std::array<const char*, 5> kProgramChoices { "Hall", "Plate", "Slap", "Symphony", "Double" };

/** One factory preset: its name and the values it sets. Every preset also sets the DOUBLE
    controls to 0 and +8 (left), 0 and -8 (right) and both delays to 0.1 ms; none sets `output`. */
struct Preset
{
    const char* name;
    int program;
    float time, predelay, high, lpf, hpf, ltime, rtime, feedback, speed, depth, mix;

    /** The value the preset gives a layout parameter; nothing for `output`, which it leaves alone. */
    std::optional<float> valueOf (const juce::String& id) const;
};

// The factory presets in program order.
// clang-format off
inline const std::array<Preset, 18> kPresets { {
    //  name               prog time  pre    high  lpf    hpf    ltime    rtime    fdbk   speed depth  mix
    { "Hall 2.6",          0, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, 0.25f },
    { "Short Hall 1.0",    0, 1.0f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, 0.25f },
    { "Long Hall 4.0",     0, 4.0f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, 0.25f },
    { "Plate 1.8",         1, 1.8f, 10.0f, 0.7f, 10.0f, 40.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, 0.25f },
    { "Bright Plate",      1, 1.8f, 10.0f, 1.0f, 10.0f, 40.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, 0.25f },
    { "Dark Plate",        1, 1.8f, 10.0f, 0.1f, 10.0f, 40.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, 0.25f },
    { "Long Plate 4.0",    1, 4.0f, 10.0f, 0.7f, 10.0f, 40.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, 0.25f },
    { "Slap 100/200",      2, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, 0.25f },
    { "Slap Repeats",      2, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.3f,  0.7f, 50.0f, 0.25f },
    { "Wide Slap",         2, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 500.0f,  200.0f,  0.0f,  0.7f, 50.0f, 0.25f },
    { "Symphony",          3, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, 0.25f },
    { "Fast Symphony",     3, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  3.4f, 50.0f, 0.25f },
    { "Wide Lead",         3, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.1f, 77.0f, 0.25f },
    { "Double",            4, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, 0.2f },
    { "Snare Hall",        0, 1.2f, 35.0f, 1.0f, 16.1f, 32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, 0.25f },
    { "Dark Castle",       0, 5.8f, 80.0f, 1.0f, 5.5f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, 0.25f },
    { "Tight Room",        0, 0.4f, 0.1f,  1.0f, 16.1f, 32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, 0.25f },
    { "Long Echo",         2, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 1000.0f, 1000.0f, 0.06f, 0.7f, 50.0f, 0.2f },
} };
// clang-format on

inline constexpr int kPresetCount = static_cast<int> (std::tuple_size_v<decltype (kPresets)>);

/** The preset with this name; throws for a name that is not a factory preset's. */
const Preset& preset (const juce::String& name);

/** The plain value of every layout parameter, by ID, after a fresh instance loads the preset
    (nullptr: none) and then takes the edits. */
std::map<juce::String, float> valuesAfter (const char* presetName, const std::vector<std::pair<const char*, float>>& edits = {});
} // namespace expectations
