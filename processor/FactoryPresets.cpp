/*
 * Keeps the factory settings in one constant table and looks values up in it. The processor's
 * loadPreset walks kPresetParams, asks presetValue for each entry and sets the parameter to the
 * answer. Row numbers are used outside the table as well: by the host's program list, by the
 * tlPreset attribute of saved states and by firstPresetOf, so moving a row changes what each of
 * them means.
 */
#include "FactoryPresets.h"

// Every preset holds the DOUBLE reference setting: no pitch shift, +8 and -8 cents, no extra delay.
#define TELLANE_DOUBLE_REFERENCE 0.0f, 8.0f, 0.0f, -8.0f, 0.1f, 0.1f

namespace
{
// These names stay local to this source. The rows below fill FactoryPreset by position, so numbers
// must follow the order of its members: two swapped floats still compile, and so does a missing
// row, which leaves a zeroed last entry with a null name.
constexpr auto hall = norl::Program::hall, plate = norl::Program::plate, slap = norl::Program::slap,
               symphony = norl::Program::symphony, doubler = norl::Program::doubler;
} // namespace

// clang-format off
const FactoryPreset kPresets[kNumPresets] = {
    //  name              program   time predelay high  lpf    hpf    ltime    rtime    fdbk   speed depth  double                    mix
    { "Hall 2.6",        hall,     2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Short Hall 1.0",  hall,     1.0f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Long Hall 4.0",   hall,     4.0f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Plate 1.8",       plate,    1.8f, 10.0f, 0.7f, 10.0f, 40.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Bright Plate",    plate,    1.8f, 10.0f, 1.0f, 10.0f, 40.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Dark Plate",      plate,    1.8f, 10.0f, 0.1f, 10.0f, 40.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Long Plate 4.0",  plate,    4.0f, 10.0f, 0.7f, 10.0f, 40.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Slap 100/200",    slap,     2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Slap Repeats",    slap,     2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.3f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Wide Slap",       slap,     2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 500.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Symphony",        symphony, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Fast Symphony",   symphony, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  3.4f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Wide Lead",       symphony, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.1f, 77.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Double",          doubler,  2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.2f },
    { "Snare Hall",      hall,     1.2f, 35.0f, 1.0f, 16.1f, 32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Dark Castle",     hall,     5.8f, 80.0f, 1.0f, 5.5f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Tight Room",      hall,     0.4f, 0.1f,  1.0f, 16.1f, 32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Long Echo",       slap,     2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 1000.0f, 1000.0f, 0.06f, 0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.2f },
};
// clang-format on

#undef TELLANE_DOUBLE_REFERENCE

namespace norl
{
// Returns plain units, not the host's 0 to 1: "Long Echo" gives 1000 for ltime, and
// setPlainWithGesture converts that before the parameter takes it.
float presetValue (const FactoryPreset& preset, Param p) noexcept
{
    switch (p)
    {
        case Param::program:
            return static_cast<float> (static_cast<int> (preset.program));
        case Param::time:
            return preset.time;
        case Param::predelay:
            return preset.predelay;
        case Param::high:
            return preset.high;
        case Param::lpf:
            return preset.lpf;
        case Param::hpf:
            return preset.hpf;
        case Param::ltime:
            return preset.ltime;
        case Param::rtime:
            return preset.rtime;
        case Param::feedback:
            return preset.feedback;
        case Param::speed:
            return preset.speed;
        case Param::depth:
            return preset.depth;
        case Param::lpitch:
            return preset.lpitch;
        case Param::lfine:
            return preset.lfine;
        case Param::rpitch:
            return preset.rpitch;
        case Param::rfine:
            return preset.rfine;
        case Param::ldelay:
            return preset.ldelay;
        case Param::rdelay:
            return preset.rdelay;
        case Param::mix:
            return preset.mix;
        // Presets store no output level, so this ends at the 0 below. With no default label, a
        // compiler's switch warning can point out a new Param that lacks a case.
        case Param::output:
            break;
    }
    return 0.0f;
}

int firstPresetOf (Program program) noexcept
{
    // Indexed by Program, giving the row where each group starts: hall 0 to 2, plate 3 to 6, slap
    // 7 to 9, symphony 10 to 12, double 13. Rows 14 to 17 are the extras, which no entry points
    // to. A row added to a group shifts the entries after it.
    static constexpr int kFirst[kNumPrograms] = { 0, 3, 7, 10, 13 };
    // The clamp keeps an odd cast inside the array: 5 becomes 4 and gives preset 13, -1 becomes 0
    // and gives preset 0.
    return kFirst[juce::jlimit (0, kNumPrograms - 1, static_cast<int> (program))];
}
} // namespace norl
