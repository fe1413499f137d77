#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** What this host process can see of itself: which files are mapped, how many threads run. */
namespace hostprocess
{
/** True while any part of the file is mapped into this process. The mapping is matched by device
    and inode, so the spelling of the path that the loader was given does not matter. */
bool isMapped (const juce::File& file);

/** The dynamic symbols of a shared library that the compiler bound as GNU unique, demangled.
    The loader marks a library that defines any of them as never to be unloaded, so dlclose
    leaves it mapped. */
juce::StringArray uniqueSymbolsOf (const juce::File& library);

/** The number of threads this process runs now. */
int countThreads();

/** The names of the threads this process runs now, for messages. */
juce::StringArray threadNames();

/** Polls the condition until it holds or the bound passes; true when it held. */
bool waitUntil (const std::function<bool()>& condition, int boundMs = 20000);

/** Runs the message thread's messages until the condition holds or the bound passes, as a host's
    message loop runs meanwhile; true when it held. Call on the message thread. */
bool pumpUntil (const std::function<bool()>& condition, int boundMs = 20000);

/** Dispatches the message thread's pending messages, at most `limit` of them; returns how many
    it dispatched. Call on the message thread. */
int drainMessages (int limit = 10000);
} // namespace hostprocess
