#pragma once

// tellane-render's exit statuses: one table for every part that decides one and for the usage
// that documents them. Plain C++, since the usage is built without the framework.

namespace norlrender
{
/** The render cannot be done: an input, state or output that is missing, refused or unwritable. */
inline constexpr int kExitFailure = 1;

/** Bad arguments, found before any output is written. */
inline constexpr int kExitUsage = 2;

/** Stopped by SIGINT, SIGTERM or SIGHUP: 128 + SIGINT, the status a shell gives a program Ctrl+C ends. */
inline constexpr int kExitInterrupted = 130;
} // namespace norlrender
