#pragma once

#include "Parameters.h"

#include <array>

/** One factory setting: a program and a plain value for every parameter except the output level. */
struct FactoryPreset
{
    const char* name;
    norl::Program program;
    float time, predelay, high, lpf, hpf, ltime, rtime, feedback, speed, depth, lpitch, lfine, rpitch, rfine, ldelay, rdelay, mix;
};

constexpr int kNumPresets = 18;

/** The factory presets, grouped by program, then four extras. Preset 0 holds the defaults. */
extern const FactoryPreset kPresets[kNumPresets];

namespace norl
{
/** The parameters a preset load writes, in the order it writes them. `program` comes first, so that
    an editor reacting to it at once finds the other values on their way; `output` is never part of
    a preset. */
inline constexpr std::array<Param, 18> kPresetParams { Param::program,  Param::time,   Param::predelay, Param::high,
                                                       Param::lpf,      Param::hpf,    Param::ltime,    Param::rtime,
                                                       Param::feedback, Param::speed,  Param::depth,    Param::lpitch,
                                                       Param::lfine,    Param::rpitch, Param::rfine,    Param::ldelay,
                                                       Param::rdelay,   Param::mix };

/** A preset's plain value of one of kPresetParams (the program as its index); 0 for `output`. */
float presetValue (const FactoryPreset& preset, Param p) noexcept;

/** The preset a program's key loads: the first of its group. */
int firstPresetOf (Program program) noexcept;
} // namespace norl
