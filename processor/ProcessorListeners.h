#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace norl
{
/** Tells the processor's listeners (in the VST3 build, the framework's wrapper) of every
    parameter's current value, as a change of each made on the calling thread would.

    The framework offers this only through each parameter, whose notice takes the parameter's
    listener lock and reaches its attachments too; this goes to the processor's listeners alone,
    without a lock, so the audio thread may call it. Their list is kept private by the framework
    and read here, as the framework's own parameters read it, without its lock: listeners are
    added and removed only while no audio runs. Allocates nothing. */
void tellListenersEveryValue (juce::AudioProcessor& processor) noexcept;
} // namespace norl
