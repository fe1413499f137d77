#include "ProcessorListeners.h"

namespace
{
// The framework keeps the processor's listener list private. An explicit instantiation may name a
// private member, so this one hands out a pointer to it: the standard way in, with no change to the
// framework's layout or to what it compiles.
using ListenerList = juce::Array<juce::AudioProcessorListener*> juce::AudioProcessor::*;

struct ListenersTag
{
    friend ListenerList listenerList (ListenersTag) noexcept;
};

template <ListenerList member>
struct ExposeListeners
{
    friend ListenerList listenerList (ListenersTag) noexcept { return member; }
};

template struct ExposeListeners<&juce::AudioProcessor::listeners>;
} // namespace

namespace norl
{
void tellListenersEveryValue (juce::AudioProcessor& processor) noexcept
{
    const auto& listeners = processor.*listenerList (ListenersTag {});
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        const float value = parameters.getUnchecked (i)->getValue();
        for (int k = listeners.size(); --k >= 0;)
            if (auto* listener = listeners.getUnchecked (k))
                listener->audioProcessorParameterChanged (&processor, i, value);
    }
}
} // namespace norl
