#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace norlui
{
/** A rotary control that repaints as the mouse enters and leaves and as the keyboard focus comes
    and goes, so that the look's hover and focus drawing follow. Tab reaches the knob, never its
    value box, which opens only on Return. */
class Knob final : public juce::Slider, private juce::Label::Listener
{
public:
    Knob() = default;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** With the keyboard focus: the arrow keys move the value a hundredth of the knob's travel
        (a thousandth with Shift), Home and End go to the ends, Return opens the value box. */
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    /** Called after each wheel notch or arrow key has changed the value, for whoever groups a
        burst of them. */
    std::function<void()> onNudge;

    /** Called as a key starts (true) and ends (false) its change of the value, so that whoever
        holds the parameter makes the change a gesture, as a drag or a wheel notch is. */
    std::function<void (bool starting)> onKeyGesture;

    /** Called as the value box closes while it has the keyboard focus (Return or Escape), for
        whoever should take the focus back: otherwise it would go nowhere. */
    std::function<void()> onValueBoxClosed;

    /** Remakes the text box under the new look, which centres the text typed into it as the box
        shows its value. */
    void lookAndFeelChanged() override;

private:
    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor& editor) override;
    void editorHidden (juce::Label*, juce::TextEditor& editor) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace norlui
