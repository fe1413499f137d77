/*
 * Finds expected parameters and presets by linear search in the header's constant tables, and
 * layers defaults, a preset and edits into one full set of values. The two table lookups return
 * references into those tables and throw on an unknown key, while Preset::valueOf reports one as
 * an empty optional.
 */
#include "Expectations.h"

#include <stdexcept>

namespace expectations
{
const Parameter& parameter (const juce::String& id)
{
    for (const auto& p : kParameters)
        if (id == p.id)
            return p;

    throw std::invalid_argument ("no layout parameter " + id.toStdString());
}

std::optional<float> Preset::valueOf (const juce::String& id) const
{
    // clang-format off
    const std::pair<const char*, float> values[] = {
        { "program", static_cast<float> (program) }, { "time", time }, { "predelay", predelay }, { "high", high },
        { "mix", mix }, { "lpf", lpf }, { "hpf", hpf }, { "ltime", ltime }, { "rtime", rtime },
        { "feedback", feedback }, { "speed", speed }, { "depth", depth },
        { "lpitch", 0.0f }, { "lfine", 8.0f }, { "rpitch", 0.0f }, { "rfine", -8.0f },
        { "ldelay", 0.1f }, { "rdelay", 0.1f },
    };
    // clang-format on

    for (const auto& [key, value] : values)
        if (id == key)
            return value;

    return std::nullopt;
}

// The reference must point into kPresets itself: HostOrderTest.cpp subtracts the array's start
// from its address to get the program index.
const Preset& preset (const juce::String& name)
{
    for (const auto& p : kPresets)
        if (name == p.name)
            return p;

    throw std::invalid_argument ("no factory preset " + name.toStdString());
}
std::map<juce::String, float> valuesAfter (const char* presetName, const std::vector<std::pair<const char*, float>>& edits)
{
    std::map<juce::String, float> values;

    for (const auto& p : kParameters)
        values[p.id] = p.defaultValue;

    // The test is for presence, not for a non-zero value, so a preset's feedback of 0 is still
    // written. `output` has no preset value and keeps its default.
    if (presetName != nullptr)
        for (const auto& p : kParameters)
            if (const auto v = preset (presetName).valueOf (p.id))
                values[p.id] = *v;

    // Edits come last so that they win: "Dark Castle" with mix 0.5 gives time 5.8 and mix 0.5, not
    // the preset's 0.25. IDs are not checked here; an unknown one adds an entry.
    for (const auto& [id, value] : edits)
        values[id] = value;

    return values;
}
} // namespace expectations
