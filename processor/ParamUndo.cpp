/*
 * Records parameter edits as undo steps by comparing values before and after, not by following
 * each change. The first gesture on the message thread takes a snapshot of all parameters, the end
 * of the last one posts a call, and that call stores the differences as a Step in the UndoManager.
 * Undo and redo play a Step back through the parameters with `applying` set. Apart from the atomic
 * flags, the state belongs to the message thread.
 */
#include "ParamUndo.h"

#include "PluginProcessor.h"

#include <cmath>

namespace norl
{

/** One undoable step: the parameters that changed, with their values before and after. */
class ParamUndo::Step final : public juce::UndoableAction
{
public:
    Step (ParamUndo& history, std::vector<Change> changesToApply) : owner (history), changes (std::move (changesToApply)) {}

    bool perform() override
    {
        // The values are already in place when the step is recorded.
        if (skipFirstPerform)
        {
            // UndoManager::perform calls this at once and keeps the action only if it returns
            // true. Later calls are redos and do set the values.
            skipFirstPerform = false;
            return true;
        }

        apply (false);
        return true;
    }

    bool undo() override
    {
        apply (true);
        return true;
    }

    // A step of one parameter counts 28 units, one of all nineteen 244. The manager drops old
    // steps only when it holds over 30000 units and more than 200 transactions.
    int getSizeInUnits() override { return 16 + 12 * static_cast<int> (changes.size()); }

private:
    void apply (bool backwards)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        const bool wasApplying = owner.applying;
        // The gestures below come straight back to parameterGestureChanged; without this flag an
        // undo would be recorded as a new edit.
        owner.applying = true;

        auto& processor = owner.owner;
        auto* program = processor.parameters.getParameter (norl::idOf (norl::Param::program));

        for (const auto& change : changes)
        {
            if (owner.parameters[static_cast<size_t> (change.index)] != program)
                continue;

            // Announced before the program changes, so that an open editor keeps these values
            // instead of loading the new program's first preset over them.
            const float value = backwards ? change.before : change.after;
            const int target = static_cast<int> (program->convertFrom0to1 (value));
            if (target != processor.getProgramChoice())
                processor.pendingPresetProgram.exchange (target);
        }

        for (const auto& change : changes)
        {
            auto* parameter = owner.parameters[static_cast<size_t> (change.index)];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (backwards ? change.before : change.after);
            parameter->endChangeGesture();
        }

        owner.applying = wasApplying;
    }

    ParamUndo& owner;
    std::vector<Change> changes;
    bool skipFirstPerform = true;
};

//==============================================================================
ParamUndo::ParamUndo (TL01Processor& processor) : owner (processor)
{
    for (auto* parameter : processor.getParameters())
    {
        if (parameter == nullptr)
            continue;

        // The position here, not the host's index, is what snapshot and Change::index refer to.
        parameters.push_back (parameter);
        parameter->addListener (this);
    }
}

ParamUndo::~ParamUndo()
{
    dueTimer.stopTimer();
    // A commit call still in the queue holds its own share of this flag, so it can read it after
    // this object has gone.
    alive->store (false);
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

void ParamUndo::parameterGestureChanged (int, bool gestureIsStarting)
{
    // Gestures come on whichever thread starts them; only the message thread's are edits, and
    // only that thread reads or writes the state below.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || ! messages->isThisTheMessageThread())
        return;

    if (applying)
        return;

    if (gestureIsStarting)
    {
        // A preset load makes 18 gestures in a row. The first takes the snapshot and its end posts
        // the commit; the other 17 find that commit pending and keep the snapshot, so the whole
        // load becomes one step.
        if (openGestures++ == 0 && ! commitPending)
        {
            snapshot.clear();
            for (auto* parameter : parameters)
                snapshot.push_back (parameter->getValue());
        }
        return;
    }

    // An end can arrive uncounted, for instance after clearIfRequested has zeroed the count. Going
    // to -1 would make the next gesture miss its snapshot.
    if (openGestures == 0)
        return;

    if (--openGestures > 0 || commitPending)
        return;

    commitPending = true;
    // If the queue refuses the call (the application is closing), the commit stays pending.
    juce::MessageManager::callAsync ([this, flag = alive] {
        if (flag->load())
            commitWhenDue();
    });
}

void ParamUndo::holdStepOpen (int ms)
{
    JUCE_ASSERT_MESSAGE_THREAD
    holdUntil = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
}

void ParamUndo::commitWhenDue()
{
    // Wrap-safe: the counter wraps after 49 days.
    const auto waitLeft = static_cast<int> (holdUntil - juce::Time::getMillisecondCounter());
    if (! commitPending || waitLeft <= 0)
    {
        commitNow();
        return;
    }

    dueTimer.startTimer (waitLeft);
}

void ParamUndo::commitNow()
{
    if (! commitPending || openGestures > 0)
        return;

    commitPending = false;

    if (clearRequested.exchange (false))
    {
        // The waiting edit goes too: its snapshot may be older than the restored state, and
        // undoing it would mix the two.
        snapshot.clear();
        manager.clearUndoHistory();
        return;
    }

    if (parameters.empty() || snapshot.size() != parameters.size())
    {
        snapshot.clear();
        return;
    }

    std::vector<Change> changes;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const float now = parameters[i]->getValue();
        // Values are normalised: one 0.001 step of the mix is a thousand times this threshold,
        // while a click that moves nothing records no step.
        if (std::abs (now - snapshot[i]) > 1e-6f)
            changes.push_back ({ static_cast<int> (i), snapshot[i], now });
    }

    snapshot.clear();

    if (! changes.empty())
    {
        // Otherwise the step would join the previous transaction and one undo would revert both.
        manager.beginNewTransaction();
        manager.perform (new Step (*this, std::move (changes)));
    }
}

void ParamUndo::clearIfRequested()
{
    if (! clearRequested.exchange (false))
        return;

    openGestures = 0;
    commitPending = false;
    snapshot.clear();
    manager.clearUndoHistory();
}

bool ParamUndo::undo()
{
    clearIfRequested();
    // An edit still waiting for its commit becomes a step first, so that this undo reverts it and
    // not the one before.
    commitNow();
    return manager.undo();
}

bool ParamUndo::redo()
{
    clearIfRequested();
    // If this records a step, the steps that could be redone are dropped and redo returns false.
    commitNow();
    return manager.redo();
}

void ParamUndo::requestClear() noexcept { clearRequested.store (true); }

} // namespace norl
