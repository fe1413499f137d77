#include "Vst3HostEdits.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow", "-Wunused-parameter", "-Wzero-as-null-pointer-constant")
#include <pluginterfaces/vst/ivsteditcontroller.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace norl
{

Vst3HostEdits::~Vst3HostEdits() { setHandler (nullptr); }

void Vst3HostEdits::setHandler (Steinberg::FUnknown* newHandler)
{
    if (newHandler != nullptr)
        newHandler->addRef();

    Steinberg::FUnknown* previous = nullptr;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        previous = std::exchange (handler, newHandler);
    }

    if (previous != nullptr)
        previous->release();
}

void Vst3HostEdits::reportAll (juce::AudioProcessor& processor)
{
    // A reference of its own for the calls, made without the lock: the host may call back.
    Steinberg::FUnknown* held = nullptr;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        held = handler;
        if (held != nullptr)
            held->addRef();
    }

    if (held == nullptr)
        return;

    // The wrapper hands over the controller's IComponentHandler, seen as its base interface; the
    // handler's own interface is reached by the cast rather than by a query, so that this code
    // needs none of the format's interface IDs (absent from the other formats' builds).
    auto* host = static_cast<Steinberg::Vst::IComponentHandler*> (held);

    for (auto* parameter : processor.getParameters())
    {
        const auto id = vst3IdOf (*parameter);
        host->beginEdit (id);
        host->performEdit (id, static_cast<Steinberg::Vst::ParamValue> (parameter->getValue()));
        host->endEdit (id);
    }

    held->release();
}

juce::uint32 Vst3HostEdits::vst3IdOf (const juce::AudioProcessorParameter& parameter)
{
    const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter);
    const auto id = withId != nullptr ? withId->paramID : juce::String (parameter.getParameterIndex());
    return static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu;
}

} // namespace norl
