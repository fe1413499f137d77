/*
 * Describes every parameter in one table and builds the host's parameter layout from it. Rows must
 * stand in the order of Param, because info() and the loop in makeParameterLayout take the row
 * number as the enum value, and the order of adding sets the host index. The small functions at
 * the top give the table its value texts.
 */
#include "Parameters.h"

#include "ParameterText.h"

namespace norl
{
namespace
{
// The table holds plain pointers to functions of one float, so these wrappers fix the decimals and
// the unit: 100 gives "100.0 ms".
juce::String seconds (float v) { return text::decimals (v, 1, " s"); }
juce::String milliseconds (float v) { return text::decimals (v, 1, " ms"); }
juce::String decibels (float v) { return text::decimals (v, 1, " dB"); }
// Two decimals, because the speed moves in steps of 0.01 from 0.05 up; with one, neighbouring
// settings would read alike.
juce::String hertz (float v) { return text::decimals (v, 2, " Hz"); }
juce::String semitones (float v) { return text::signedSteps (v, " st"); }
juce::String cents (float v) { return text::signedSteps (v, " c"); }
} // namespace

// clang-format off
const std::array<ParamInfo, kNumParams> kParams { {
    //  id          name              ver  min      max      step    skew  default ramp   unit
    { "time",     "Reverb Time",    1,  0.3f,    10.0f,   0.1f,   0.5f,  2.6f,   0.05,  "s", seconds },
    { "predelay", "Delay",          1,  0.1f,    120.0f,  0.1f,   1.0f,  30.0f,  0.12,  "ms", milliseconds },
    { "high",     "High",           1,  0.1f,    1.0f,    0.1f,   1.0f,  0.6f,   0.05,  "ratio of the mid decay", nullptr },
    { "mix",      "Mix",            1,  0.0f,    1.0f,    0.001f, 1.0f,  0.25f,  0.03,  "0 dry .. 1 wet", text::percentOfUnit },
    { "output",   "Output",         1,  -24.0f,  6.0f,    0.1f,   1.0f,  0.0f,   0.03,  "dB", decibels },
    { "lpf",      "LPF",            2,  1.0f,    16.1f,   0.1f,   0.6f,  8.0f,   0.05,  "kHz (16.05 and up: off)", text::lowpass },
    { "hpf",      "HPF",            2,  32.0f,   1000.0f, 1.0f,   0.4f,  32.0f,  0.05,  "Hz (32: off)", text::highpass },
    { "program",  "Program",        3,  0.0f,    4.0f,    1.0f,   1.0f,  0.0f,   0.0,   "0 hall, 1 plate, 2 slap, 3 symphony, 4 double", nullptr },
    { "ltime",    "Slap Left",      3,  1.0f,    1000.0f, 0.1f,   0.5f,  100.0f, 0.08,  "ms", milliseconds },
    { "rtime",    "Slap Right",     3,  1.0f,    1000.0f, 0.1f,   0.5f,  200.0f, 0.08,  "ms", milliseconds },
    { "feedback", "Slap Feedback",  3,  0.0f,    0.99f,   0.01f,  1.0f,  0.0f,   0.05,  "0 .. 0.99", text::percentOfUnit },
    { "speed",    "Symphony Speed", 3,  0.05f,   10.0f,   0.01f,  0.35f, 0.7f,   0.05,  "Hz", hertz },
    { "depth",    "Symphony Depth", 3,  0.0f,    100.0f,  1.0f,   1.0f,  50.0f,  0.05,  "%", text::percent },
    { "lpitch",   "Double L Pitch", 4,  -12.0f,  12.0f,   1.0f,   1.0f,  0.0f,   0.05,  "semitones", semitones },
    { "lfine",    "Double L Fine",  4,  -50.0f,  50.0f,   1.0f,   1.0f,  8.0f,   0.05,  "cents", cents },
    { "rpitch",   "Double R Pitch", 4,  -12.0f,  12.0f,   1.0f,   1.0f,  0.0f,   0.05,  "semitones", semitones },
    { "rfine",    "Double R Fine",  4,  -50.0f,  50.0f,   1.0f,   1.0f,  -8.0f,  0.05,  "cents", cents },
    { "ldelay",   "Double L Delay", 4,  0.1f,    250.0f,  0.1f,   0.4f,  0.1f,   0.12,  "ms", milliseconds },
    { "rdelay",   "Double R Delay", 4,  0.1f,    250.0f,  0.1f,   0.4f,  0.1f,   0.12,  "ms", milliseconds },
} };
// clang-format on

juce::StringArray programChoices()
{
    juce::StringArray choices;
    // kProgramNames is in Program order, so a choice's position is the program's number:
    // "Symphony" is 3.
    for (const auto& names : kProgramNames)
        choices.add (names.choice);
    return choices;
}

juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (size_t i = 0; i < kParams.size(); ++i)
    {
        const auto& p = kParams[i];
        // The version is the framework's hint for ordering Audio Unit parameters: a parameter
        // added later takes a higher number, and existing ones keep theirs.
        const juce::ParameterID id { p.id, p.version };

        if (static_cast<Param> (i) == Param::program)
        {
            // The choice derives its range from the number of names, 0 to 4 here, so the row's
            // min, max, step, skew and text are not used. A further program needs an entry in
            // kProgramNames.
            layout.add (
                std::make_unique<juce::AudioParameterChoice> (id, p.name, programChoices(), static_cast<int> (p.defaultValue)));
            continue;
        }

        auto attributes = juce::AudioParameterFloatAttributes();
        // The call returns a changed copy, hence the assignment. `high` has no function and keeps
        // the framework's text; wrapping its null pointer would crash at the first display.
        if (p.text != nullptr)
            attributes = attributes.withStringFromValueFunction ([text = p.text] (float v, int) { return text (v); });

        // A skew below 1 gives low values more of the travel. For the time, skew 0.5 puts the
        // middle at 0.3 + 9.7 × 0.25 = 2.725 s before snapping, where a linear range would have
        // 5.15 s.
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            id, p.name, juce::NormalisableRange<float> (p.min, p.max, p.step, p.skew), p.defaultValue, attributes));
    }

    return layout;
}
} // namespace norl
