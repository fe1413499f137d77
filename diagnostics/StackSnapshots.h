#pragma once

#include <juce_core/juce_core.h>

#include <pthread.h>

#include <cstdint>
#include <functional>

namespace norlstall
{
/** One sample of a thread's stack: code addresses, innermost first. */
struct Stack
{
    static constexpr int maxFrames = 48;

    /** Valid entries in frames, 1 to maxFrames. */
    std::int32_t count = 0;

    /** The instruction pointer, then one return address per frame, each masked to 47 bits. */
    std::uint64_t frames[maxFrames] {};

    bool operator== (const Stack& other) const noexcept;
    bool operator!= (const Stack& other) const noexcept { return ! operator== (other); }
};

/** Samples another thread of this process a few times and describes where it was.

    Each pass interrupts the thread briefly, copies its instruction pointer and frame chain,
    and lets it go on; identical stacks are grouped in order of first appearance. The result
    is a header line ("<label>: N snapshot(s), M different") followed by one block per group.
    A null handle or the calling thread's own handle gives the header alone.

    @param thread       the thread to sample; 0 for none
    @param snapshots    number of sampling passes
    @param pauseMs      pause between passes
    @param threadLabel  name of the thread in the header line
    @param shouldStop   asked before each pass (true: return no lines at all) and before each
                        group is written out (true: end with a "cut short" line); may be empty
*/
juce::StringArray describe (pthread_t thread, int snapshots, int pauseMs, const juce::String& threadLabel,
                            const std::function<bool()>& shouldStop);

/** Names a code address by module and symbol as the dynamic loader sees it, looking up the
    byte before it so that a return address resolves to the call that made it. */
juce::String describeAddress (std::uint64_t address);

} // namespace norlstall
