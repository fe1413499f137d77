#include "MessageThreadHold.h"

namespace norl
{
namespace
{
// However a release goes wrong, the parked message thread moves on after this.
constexpr int kLongestPark = 10000;
} // namespace

MessageThreadHold::~MessageThreadHold()
{
    if (held != nullptr)
        held->released.signal();
}

void MessageThreadHold::hold (int limitMs)
{
    // A thread that holds the message manager's lock has the message thread blocked already (the
    // VST3 wrapper destroys so).
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (held != nullptr || messages == nullptr || messages->isThisTheMessageThread()
        || messages->currentThreadHasLockedMessageManager())
        return;

    auto park = std::make_shared<Park>();
    const bool posted = juce::MessageManager::callAsync ([park] {
        park->started.signal();
        park->released.wait (kLongestPark);
    });

    if (posted && park->started.wait (limitMs))
        held = std::move (park);
    else
        park->released.signal(); // should it start later, it passes straight through
}
} // namespace norl
