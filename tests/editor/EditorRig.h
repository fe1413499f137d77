#pragma once

#include "../MessageLoop.h"
#include "../diagnostics/TraceTestSupport.h"
#include "WindowSystem.h"

#include <TLEditor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

/** Reads the editor's display and meter state, which the panel only paints. */
class TLEditorProbe
{
public:
    explicit TLEditorProbe (TLEditor& e) : editor (e) {}

    bool revealed() const { return editor.revealed; }
    bool coverShowing() const { return editor.cover.isVisible(); }
    const juce::String& programLine() const { return editor.programLine; }
    const juce::String& parameterLine() const { return editor.parameterLine; }
    float level (size_t meter) const { return editor.levels[meter]; }
    float hold (size_t meter) const { return editor.holds[meter]; }
    const juce::RectangleList<int>& tickRepaints() const { return editor.getTickRepaints(); }

    juce::Rectangle<float> programWindow() const { return editor.programWindow; }
    juce::Rectangle<float> parameterWindow() const { return editor.parameterWindow; }
    juce::Rectangle<float> meterWindow() const { return editor.meterWindow; }

    int selectedProgram() const { return editor.programBox.getSelectedItemIndex(); }
    int selectedPreset() const { return editor.presetBox.getSelectedItemIndex(); }
    juce::String readoutText() const { return editor.readout.textSource(); }
    TLEditor::Readout& readout() const { return editor.readout; }

    norlui::cockpit::Key& programKey (int program) const { return *editor.programKeys[static_cast<size_t> (program)]; }
    norlui::cockpit::Key& prevKey() const { return editor.prevKey; }
    norlui::cockpit::Key& nextKey() const { return editor.nextKey; }
    norlui::cockpit::Key& nightKey() const { return editor.nightKey; }
    norlui::cockpit::Key& detailKey() const { return editor.detailKey; }
    norlui::Knob& knob (const juce::String& id) const { return *editor.knobs.at (id)->knob; }
    TLEditor::Tips& tips() const { return editor.tips; }

    /** IDs of the visible knobs, left to right. */
    juce::StringArray visibleKnobs() const
    {
        std::vector<std::pair<int, juce::String>> shown;
        for (const auto& [id, box] : editor.knobs)
            if (box->knob->isVisible())
                shown.emplace_back (box->knob->getX(), id);
        std::sort (shown.begin(), shown.end());

        juce::StringArray ids;
        for (const auto& entry : shown)
            ids.add (entry.second);
        return ids;
    }

private:
    TLEditor& editor;
};

namespace editortest
{
/** Runs the message loop until the condition holds or the limit passes; true if it held. */
template <typename Condition>
bool waitFor (Condition&& done, int limitMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (limitMs);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

/** Has the panel fonts' warm-up of the current set begin now, as opening an editor does, and
    waits for it to finish. */
inline bool waitForWarmFonts()
{
    {
        const juce::SharedResourcePointer<norlui::Fonts> set;
        set->hurryWarmUp();
    }
    return waitFor ([] { return norlui::fontWarmState.load() == 2; });
}

/** Sets a parameter's plain value the way a host's automation does. */
inline void hostSet (TL01Processor& processor, const char* id, float plain)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

inline float plain (TL01Processor& processor, const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }

/** An editor of a processor, opened in its own window as a host opens it and driven through the
    window's peer: mouse and key events take the same way as a user's. */
class OpenEditor
{
public:
    explicit OpenEditor (TL01Processor& processorToEdit) : processor (processorToEdit)
    {
        tolerateBareDisplay();
        // The display's own pointer waits in a corner no window covers: where a window opened
        // under it, the window system would send that window real pointer events of its own.
        juce::Desktop::setMousePosition ({ 0, 0 });
        editor.reset (new TLEditor (processor));

        // In a window of its own that takes no keyboard focus, as a host's window holds a panel:
        // when the window system's first notice of the window's focus comes, the framework then
        // leaves the focus with whichever control of the panel has it, instead of handing it to
        // the window's top component.
        frame.setWantsKeyboardFocus (false);
        frame.setSize (editor->getWidth(), editor->getHeight());
        frame.addAndMakeVisible (*editor);
        // Windows opened one after the other never overlap: the window system routes a click to
        // the window on top.
        static int opened = 0;
        frame.setTopLeftPosition (20, 20 + 440 * (opened++ % 2));
        frame.addToDesktop (0);
        frame.setVisible (true);

        // As the plug-in wrappers give a panel that wants the keys the focus when they open it.
        editor->grabKeyboardFocus();
    }

    ~OpenEditor()
    {
        editor.reset();
        frame.removeFromDesktop();
        testing_support::runMessages (0);
    }

    /** One timer tick, run here rather than waited for. */
    void tick() { editor->timerCallback(); }

    /** Ticks until the panel shows. */
    bool reveal()
    {
        return waitFor ([this] {
            tick();
            return probe().revealed();
        });
    }

    TLEditorProbe probe() const { return TLEditorProbe (*editor); }

    /** The point in the editor of a point in one of its children (default: the child's centre). */
    juce::Point<float> at (juce::Component& child) const
    {
        return editor->getLocalPoint (&child, child.getLocalBounds().toFloat().getCentre());
    }

    void mouseMove (juce::Point<float> p) { send (p, {}); }

    void click (juce::Point<float> p)
    {
        nextGesture();
        send (p, {});
        send (p, juce::ModifierKeys::leftButtonModifier);
        send (p, {});
        settle();
    }

    void click (juce::Component& child) { click (at (child)); }

    /** Presses at `from`, drags in steps to `to` and releases there. */
    void drag (juce::Point<float> from, juce::Point<float> to, int steps = 8)
    {
        nextGesture();
        send (from, {});
        send (from, juce::ModifierKeys::leftButtonModifier);
        for (int i = 1; i <= steps; ++i)
            send (from + (to - from) * (static_cast<float> (i) / static_cast<float> (steps)),
                  juce::ModifierKeys::leftButtonModifier);
        send (to, {});
        settle();
    }

    /** A key as X11 delivers it; with Ctrl held the text character is a control character. */
    bool press (const juce::KeyPress& key)
    {
        const bool used = editor->getPeer()->handleKeyPress (key);
        settle();
        return used;
    }

    /** Ctrl+Z (Ctrl+Shift+Z with shift), as the window system reports it. */
    static juce::KeyPress ctrlZ (bool shift = false)
    {
        const int mods = juce::ModifierKeys::ctrlModifier | (shift ? juce::ModifierKeys::shiftModifier : 0);
        return juce::KeyPress (shift ? 'Z' : 'z', juce::ModifierKeys (mods), static_cast<juce::juce_wchar> (0x1a));
    }

    /** Runs what the last action posted (undo commits, attachment updates, menu results). */
    static void settle() { testing_support::runMessages (0); }

    /** One notch of a mouse wheel over p: up for a positive count, down for a negative one. */
    void wheel (juce::Point<float> p, int notches = 1)
    {
        send (p, {});
        juce::MouseWheelDetails details {};
        details.deltaY = 0.25f * static_cast<float> (notches);
        editor->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, p, eventTime, details);
        eventTime += 10;
    }

    /** The whole window painted as the screen shows it, without a tooltip that the mouse left
        resting on a control may have opened. */
    juce::Image snapshot() const
    {
        for (auto* child : editor->getChildren())
            if (auto* tip = dynamic_cast<TLEditor::Tips*> (child))
                tip->hideTip();
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    TL01Processor& processor;
    juce::Component frame;
    std::unique_ptr<TLEditor> editor;

private:
    void send (juce::Point<float> p, juce::ModifierKeys::Flags buttons)
    {
        const auto mods = juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags (buttons);
        juce::ModifierKeys::currentModifiers = mods;
        editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                             eventTime);
        eventTime += 10;
    }

    // Far apart in time, so that two gestures never make a double click.
    void nextGesture() { eventTime += 2000; }

    juce::int64 eventTime = juce::Time::currentTimeMillis();
};

/** The trace lines a processor writes while the fixture lives. */
struct TraceCapture
{
    explicit TraceCapture (TL01Processor& processor)
    {
        processor.getTrace().attachStream (std::make_unique<tracetest::CaptureStream> (capture));
    }

    /** The lines' texts, without their time stamps. */
    juce::StringArray lines() const
    {
        juce::StringArray texts;
        for (const auto& line : capture->lines())
            texts.add (line.fromFirstOccurrenceOf (" ms  ", false, false));
        return texts;
    }

    std::shared_ptr<tracetest::Capture> capture = std::make_shared<tracetest::Capture>();
};

/** A processor as a host builds it, with one editor open and revealed. */
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (waitForWarmFonts());
        open();
    }

    void open()
    {
        window = std::make_unique<OpenEditor> (processor);
        ASSERT_TRUE (window->reveal());
    }

    void close() { window.reset(); }

    TLEditorProbe probe() const { return window->probe(); }

    TL01Processor processor { TL01Processor::PanelFonts::atConstruction };
    std::unique_ptr<OpenEditor> window;
};
} // namespace editortest
