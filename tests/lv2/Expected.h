#pragma once

// What an LV2 host must find, written out here rather than taken from the plug-in's own table, so
// that a slip in that table or in what the framework makes of it shows up as a difference.

#include <array>

namespace expected
{
struct Parameter
{
    const char* id;
    const char* label;
    float min, max, defaultValue;
};

// clang-format off
inline constexpr std::array<Parameter, 19> kParameters { {
    { "time",     "Reverb Time",    0.3f,   10.0f,   2.6f },
    { "predelay", "Delay",          0.1f,   120.0f,  30.0f },
    { "high",     "High",           0.1f,   1.0f,    0.6f },
    { "mix",      "Mix",            0.0f,   1.0f,    0.25f },
    { "output",   "Output",         -24.0f, 6.0f,    0.0f },
    { "lpf",      "LPF",            1.0f,   16.1f,   8.0f },
    { "hpf",      "HPF",            32.0f,  1000.0f, 32.0f },
    { "program",  "Program",        0.0f,   4.0f,    0.0f },
    { "ltime",    "Slap Left",      1.0f,   1000.0f, 100.0f },
    { "rtime",    "Slap Right",     1.0f,   1000.0f, 200.0f },
    { "feedback", "Slap Feedback",  0.0f,   0.99f,   0.0f },
    { "speed",    "Symphony Speed", 0.05f,  10.0f,   0.7f },
    { "depth",    "Symphony Depth", 0.0f,   100.0f,  50.0f },
    { "lpitch",   "Double L Pitch", -12.0f, 12.0f,   0.0f },
    { "lfine",    "Double L Fine",  -50.0f, 50.0f,   8.0f },
    { "rpitch",   "Double R Pitch", -12.0f, 12.0f,   0.0f },
    { "rfine",    "Double R Fine",  -50.0f, 50.0f,   -8.0f },
    { "ldelay",   "Double L Delay", 0.1f,   250.0f,  0.1f },
    { "rdelay",   "Double R Delay", 0.1f,   250.0f,  0.1f },
} };
// clang-format on

/** The programs by name, at their choice index. */
inline constexpr std::array<const char*, 5> kPrograms { "Hall", "Plate", "Slap", "Symphony", "Double" };
} // namespace expected
