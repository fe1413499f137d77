#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own dispatcher, which its modal loops use; declared here because this build
// leaves modal loops off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace testing_support
{
/** Runs the message thread's queue (call from the test's main thread): every message already
    posted, however long that takes on a busy machine, then whatever arrives for about `ms` ms. */
inline void runMessages (int ms = 20)
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }

    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace testing_support
