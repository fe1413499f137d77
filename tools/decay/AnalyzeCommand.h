#pragma once

#include "DecayPicture.h"

#include <TailPlan.h>

#include <atomic>
#include <optional>
#include <string>

class TL01Processor;

namespace norlrender
{
/** What `tellane-render --analyze PNG` was asked for, beyond the processor's settings. */
struct AnalyzeRequest
{
    std::string output;                // the PNG file to write
    int block = 512;                   // block size of the render
    norl::TailSettings settings;       // the settings' delays and decay, for the render's length
    std::optional<std::string> preset; // the factory preset loaded, if any, by its own name
};

/** Renders an impulse, then noise bursts, through the processor as its settings stand (with the
    mix at fully wet, so that the picture shows the effect itself), measures the response and
    writes the decay picture as PNG: beside OUTPUT first, renamed into place once complete.
    Returns the exit status (0, 1 cannot be done, 2 bad arguments, 130 interrupted) after
    reporting any failure on standard error. */
int analyze (TL01Processor& processor, const AnalyzeRequest& request, const std::atomic<bool>& interrupted);

/** The measuring part of analyze(): renders the impulse and the bursts through the processor (mix
    set to fully wet, the processor prepared at 48 kHz) and returns what the picture shows, or
    nothing when interrupted. */
std::optional<DecayReport> measureDecay (TL01Processor& processor, const AnalyzeRequest& request,
                                         const std::atomic<bool>& interrupted);
} // namespace norlrender
