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
        {
            box->addListener (this);
            // An editable box that Tab reached would open for typing as it took the focus.
            box->setWantsKeyboardFocus (false);
        }
}

bool Knob::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        showTextBox();
        return true;
    }

    double target = 0.0;
    if (key.isKeyCode (juce::KeyPress::homeKey))
        target = getMinimum();
    else if (key.isKeyCode (juce::KeyPress::endKey))
        target = getMaximum();
    else
    {
        const int direction = key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::rightKey)    ? 1
                              : key.isKeyCode (juce::KeyPress::downKey) || key.isKeyCode (juce::KeyPress::leftKey) ? -1
                                                                                                                   : 0;
        if (direction == 0)
            return false;

        // Steps of the knob's travel rather than of its value, so that a skewed range moves as
        // evenly under the keys as under the mouse.
        const double step = mods.isShiftDown() ? 0.001 : 0.01;
        const double position = juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue()) + direction * step);
        target = proportionOfLengthToValue (position);
    }

    if (onKeyGesture != nullptr)
        onKeyGesture (true);
    setValue (target, juce::sendNotificationSync);
    if (onKeyGesture != nullptr)
        onKeyGesture (false);
    if (onNudge != nullptr)
        onNudge();
    return true;
}

void Knob::focusGained (FocusChangeType) { repaint(); }

void Knob::focusLost (FocusChangeType) { repaint(); }

void Knob::editorShown (juce::Label* box, juce::TextEditor& editor) { editor.setJustification (box->getJustificationType()); }

void Knob::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    // When the focus moves to another component the box closes too; that component keeps it.
    if (editor.hasKeyboardFocus (false) && onValueBoxClosed != nullptr)
        onValueBoxClosed();
}

void Knob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    Slider::mouseWheelMove (e, wheel);
    if (onNudge != nullptr)
        onNudge();
}
} // namespace norlui
