/*
 * Opens and closes the panel against a live processor and checks the trace it writes, the state
 * that outlasts a panel, and that opening needs no audio lock. The first test drives the editor by
 * hand through the processor, while the others let a scoped window object own it. All three share
 * a fixture that waits for warm fonts before any editor exists.
 */
#include "EditorRig.h"

#include <thread>

using namespace editortest;

namespace
{
/** A processor with its trace captured, and editors opened and closed as a host does. */
class Lifecycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (waitForWarmFonts());
        tolerateBareDisplay();
    }

    /** The host's way: the processor's one active editor, told before it goes. */
    TLEditor* openActive()
    {
        auto* editor = dynamic_cast<TLEditor*> (processor.createEditorIfNeeded());
        EXPECT_NE (editor, nullptr) << "the processor's editor is the panel";
        return editor;
    }

    // The processor must forget the editor before the delete, or its active-editor pointer would
    // dangle and the next open could return it.
    void closeActive()
    {
        auto* editor = processor.getActiveEditor();
        processor.editorBeingDeleted (editor);
        delete editor;
        OpenEditor::settle();
    }

    // Cuts the parts that vary from run to run: "editor: fonts warm after 312 ms waiting; showing
    // the window" becomes "editor: fonts warm".
    juce::StringArray editorLines() const
    {
        juce::StringArray lines;
        for (const auto& line : trace.lines())
            if (line.startsWith ("editor: "))
                lines.add (
                    line.upToFirstOccurrenceOf (" after", false, false).upToFirstOccurrenceOf ("; background", false, false));
        return lines;
    }

    // Declared before the trace, which refers to it, so it is also destroyed after it.
    TL01Processor processor { TL01Processor::PanelFonts::atConstruction };
    TraceCapture trace { processor };
};
} // namespace

TEST_F (Lifecycle, OpeningAndClosingWriteTheirLinesInOrder)
{
    auto* editor = openActive();
    ASSERT_NE (editor, nullptr);
    editor->timerCallback();
    closeActive();

    EXPECT_EQ (editorLines().joinIntoString ("\n"),
               juce::StringArray ({ "editor: creating", "editor: constructor done", "editor: created",
                                    "editor: text input context unchanged (no window yet)", "editor: fonts warm",
                                    "editor: closed", "editor: fully destroyed" })
                   .joinIntoString ("\n"));
}

TEST_F (Lifecycle, APanelReopenedManyTimesShowsTheSameUnit)
{
    for (int round = 0; round < 18; ++round)
    {
        OpenEditor window (processor);
        ASSERT_TRUE (window.reveal());
        // Each round clicks once, so round 3 opens after three clicks: night on, preset 3.
        EXPECT_EQ (window.probe().nightKey().getToggleState(), round % 2 == 1) << "round " << round;
        EXPECT_EQ (window.probe().selectedPreset(), round) << "round " << round;
        EXPECT_FALSE (window.probe().detailKey().getToggleState()) << "DETAIL starts off in every new panel";

        window.click (window.probe().nightKey());
        window.click (window.probe().nextKey());
        window.click (window.probe().detailKey());
    }

    const auto lines = trace.lines();
    int opened = 0, gone = 0;
    for (const auto& line : lines)
    {
        opened += line == "editor: constructor done" ? 1 : 0;
        gone += line == "editor: fully destroyed" ? 1 : 0;
    }
    EXPECT_EQ (opened, 18);
    EXPECT_EQ (gone, 18);
}

TEST_F (Lifecycle, OpensWhileTheAudioCallbackHoldsItsLock)
{
    // A host holds the processor's callback lock around every audio block; a panel that waited for
    // it would stall while audio runs, or the audio while it opens.
    std::atomic<bool> holding { false }, release { false }, gaveUp { false };
    // The lock is re-entrant, so another thread has to hold it; the message thread would pass
    // through its own.
    std::thread audio ([&] {
        const juce::ScopedLock hold (processor.getCallbackLock());
        holding = true;
        // After 30 seconds the lock is let go, so a blocked panel fails the test instead of
        // hanging it.
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        while (! release)
        {
            if (juce::Time::getMillisecondCounter() > end)
            {
                gaveUp = true;
                break;
            }
            juce::Thread::sleep (1);
        }
    });
    while (! holding)
        juce::Thread::sleep (1);

    {
        // The inner scope closes the window while the lock is still held.
        OpenEditor window (processor);
        EXPECT_TRUE (window.reveal());
        window.click (window.probe().programKey (3));
        window.tick();
    }

    // Not a fatal assertion, since the thread must still be joined.
    EXPECT_FALSE (gaveUp.load()) << "the panel waited for the audio callback's lock";
    release = true;
    audio.join();
}
