#pragma once

#include <Parameters.h>

namespace norl
{
/** The settings that decide how long the effect can go on sounding after its input ends, as plain
    values. Both the renderer, which decides when a file's tail ends, and the processor, which tells
    hosts how long its tail can be, plan from them. */
struct TailSettings
{
    norl::Program program = norl::Program::hall;
    double time = 2.6, predelayMs = 30.0;
    double ltimeMs = 100.0, rtimeMs = 200.0, feedback = 0.0;
    double ldelayMs = 0.1, rdelayMs = 0.1;
};

/** When an automatic tail ends: after `quietSeconds` in a row below the quiet level, and at the
    latest after `capSeconds`, where it is faded out. */
struct TailPlan
{
    double quietSeconds = 0.0;
    double capSeconds = 0.0;
};

/** The level below which the tail counts as quiet: -90 dBFS. */
inline constexpr float kQuietLevel = 3.1622776e-5f;

/** No automatic tail runs longer than an hour. */
inline constexpr double kMaxTailSeconds = 3600.0;

/** The raised-cosine fade wherever a tail is cut rather than ending by itself. */
inline constexpr double kCutFadeSeconds = 0.01;

/** The longest gap, in seconds, the settings can leave between the input and a sound it causes:
    the longest delay any path of the current program applies. */
double longestDelaySeconds (const TailSettings& settings) noexcept;

/** The time, in seconds, the effect's own recirculation needs to fall from the loudest output it
    can make (+6 dBFS) to the quiet level; 0 for programs that do not recirculate. */
double decaySeconds (const TailSettings& settings) noexcept;

/** The automatic tail for these settings: quiet for half a second longer than the longest delay,
    capped at the longest delay plus the decay plus that quiet window, and never past an hour. */
TailPlan planAutomaticTail (const TailSettings& settings) noexcept;
} // namespace norl
