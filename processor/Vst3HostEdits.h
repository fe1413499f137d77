#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>

namespace norl
{

/** Tells a VST3 host of values the plug-in changed by itself, as edits through the host's
    component handler (begin, perform and end edit for each parameter).

    The framework's wrapper passes on a value changed away from its message thread only in the
    next process call's output changes. Hosts differ in what they make of those: some ignore them
    for what they show, some keep them until after whatever they do next (a restored state
    included) and then write them back. An edit reaches every host at once, on the thread that
    made the change, and a host that sends values to the processor replaces its pending ones.

    The handler is the one the host gave the controller when it was connected to the component;
    a reference is held until it is replaced or this object goes. Message thread or the host's
    thread that changed the values; never the audio thread. */
class Vst3HostEdits final
{
public:
    Vst3HostEdits() = default;
    ~Vst3HostEdits();

    /** The host's handler, or null; passed on by the wrapper as a plain interface pointer. */
    void setHandler (Steinberg::FUnknown* handler);

    /** Reports every parameter's current value as an edit. Does nothing without a handler. */
    void reportAll (juce::AudioProcessor& processor);

    /** The VST3 parameter ID the wrapper gives a parameter: its ID's hash, with the top bit clear
        (the wrapper's default, for hosts that read IDs as signed). */
    static juce::uint32 vst3IdOf (const juce::AudioProcessorParameter& parameter);

private:
    mutable std::mutex mutex;
    Steinberg::FUnknown* handler = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vst3HostEdits)
};

} // namespace norl
