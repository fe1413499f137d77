#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace norl
{
/** Keeps the framework's message thread still while an instance is destroyed on another thread.

    A format wrapper may destroy an instance on the host's thread while the framework's own message
    thread runs the instance's timers (the parameter tree flushes its values on one): a timer
    destroyed during its callback has the callback go on in freed memory. Held, the message thread
    waits inside a message of this object's own, so none of the instance's timers or posted calls
    can run until the hold is released, after everything else of the instance has gone.

    Does nothing on the message thread itself, which is never inside a timer while it destroys,
    nor on a thread that holds the message manager's lock, which has that thread blocked already. */
class MessageThreadHold final
{
public:
    MessageThreadHold() = default;

    /** Releases the message thread, if it is held. */
    ~MessageThreadHold();

    /** Parks the message thread in a message, unless called on it. Gives up, leaving it free, if
        the message has not started within `limitMs` (a message thread busy elsewhere or not
        running): a destruction then goes on as it would have without the hold. */
    void hold (int limitMs);

    /** Whether the message thread is parked now. */
    bool isHolding() const noexcept { return held != nullptr; }

private:
    struct Park
    {
        juce::WaitableEvent started, released { true };
    };

    std::shared_ptr<Park> held;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageThreadHold)
};
} // namespace norl
