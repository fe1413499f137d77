#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <vector>

class TL01Processor;

namespace norl
{

/** Undo and redo of parameter edits, built from the parameters' change gestures.

    Everything that changes between the first gesture that starts on the message thread and the
    commit posted when the last one ends becomes one step: a knob drag, a key press, a whole
    preset load. Gestures from other threads are not recorded on their own, and the gestures
    that undo and redo make themselves are ignored.
*/
class ParamUndo final : public juce::AudioProcessorParameter::Listener
{
public:
    /** Listens to every parameter of the processor; construct on the message thread. */
    explicit ParamUndo (TL01Processor& processor);
    ~ParamUndo() override;

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    /** Turns the changes since the snapshot into a step, if every gesture has ended. */
    void commitNow();

    /** Keeps the step being built open until `ms` from now, so that edits which come as a burst
        of separate gestures (the notches of a mouse wheel) become one step. Undo and redo still
        close it at once. */
    void holdStepOpen (int ms);

    /** Undoes or redoes one step; false when there was nothing to do. */
    bool undo();
    bool redo();

    /** Asks for the whole history to be forgotten at the next commit, undo or redo.
        Safe from any thread. */
    void requestClear() noexcept;

    /** The framework manager holding the steps, for inspection. */
    const juce::UndoManager& getManager() const noexcept { return manager; }

private:
    struct Change
    {
        int index;
        float before, after;
    };

    class Step;

    void clearIfRequested();
    void commitWhenDue();

    TL01Processor& owner;
    std::vector<juce::AudioProcessorParameter*> parameters;
    std::vector<float> snapshot;
    // Message thread only.
    int openGestures = 0;
    bool commitPending = false;
    bool applying = false;
    juce::uint32 holdUntil = 0;

    // Calls commitWhenDue once its time comes. A timer of our own rather than a self-deleting
    // one-shot, which a process that ends first would leave allocated.
    struct DueTimer final : juce::Timer
    {
        explicit DueTimer (ParamUndo& u) : undo (u) {}
        void timerCallback() override
        {
            stopTimer();
            undo.commitWhenDue();
        }
        ParamUndo& undo;
    } dueTimer { *this };
    juce::UndoManager manager { 30000, 200 };
    std::atomic<bool> clearRequested { false };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamUndo)
};

} // namespace norl
