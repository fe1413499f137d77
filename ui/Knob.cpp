#include "Knob.h"

namespace norlui
{
void Knob::mouseEnter (const juce::MouseEvent& e)
{
    Slider::mouseEnter (e);
    repaint();
}

void Knob::mouseExit (const juce::MouseEvent& e)
{
    Slider::mouseExit (e);
    repaint();
}

void Knob::lookAndFeelChanged()
{
    Slider::lookAndFeelChanged();
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            box->addListener (this);
}

void Knob::editorShown (juce::Label* box, juce::TextEditor& editor)
{
    editor.setJustification (box->getJustificationType());
}

void Knob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    Slider::mouseWheelMove (e, wheel);
    if (onWheelMove != nullptr)
        onWheelMove();
}
} // namespace norlui
