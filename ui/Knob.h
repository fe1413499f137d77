#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace norlui
{
/** A rotary control that repaints as the mouse enters and leaves, so that the look's hover
    drawing follows the mouse. */
class Knob final : public juce::Slider,
                   private juce::Label::Listener
{
public:
    Knob() = default;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** Called after each wheel move has changed the value, for whoever groups a burst of them. */
    std::function<void()> onWheelMove;

    /** Remakes the text box under the new look, which centres the text typed into it as the box
        shows its value. */
    void lookAndFeelChanged() override;

private:
    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor& editor) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace norlui
