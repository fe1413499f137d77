// The program switch: the wet path is muted, then the engines are swapped and silenced, and the
// effect input fades back in.

#include "PluginProcessor.h"

using norl::ControlGroup;

void TL01Processor::switchProgram (const norl::ControlValues& t) noexcept
{
    currentProgram = readProgram();
    installVoiceFor (currentProgram);
    engine.clear();
    clearShortDelayState();

    // The short-delay programs advance their controls only while they run. Entering one starts
    // it afresh, so a value edited meanwhile takes effect at once instead of gliding in (a delay
    // gliding from 1000 ms to 1 ms would squeeze the first few hundred milliseconds of input into
    // a chirp).
    snapShortDelayControls (t);

    switchPending = false;
    runningProgram.store (static_cast<int> (currentProgram), std::memory_order_relaxed);
    switchRequested.store (false, std::memory_order_relaxed);
    switchGain.snap (1.0f);
    fadeIn.snap (0.0f);
    fadeIn.setTarget (1.0f);
}

void TL01Processor::clearShortDelayState() noexcept
{
    slap.clear();
    symphony.clear();
    doubler.clear();
    predelayLine.clear();
}

void TL01Processor::installVoiceFor (norl::Program program) noexcept
{
    if (program == norl::Program::hall)
        engine.setVoice (&norl::dsp::kHall, false);
    else if (program == norl::Program::plate)
        engine.setVoice (&norl::dsp::kPlate, false);
}

void TL01Processor::snapShortDelayControls (const norl::ControlValues& targets) noexcept
{
    for (const auto group : { ControlGroup::slap, ControlGroup::symphony, ControlGroup::doubler })
        ramps.snap (group, targets);
}
