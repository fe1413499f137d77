#include "TLEditor.h"

namespace
{
// A tip that has just gone gives way to the next at once, as the pointer moves along the panel.
constexpr juce::uint32 kFollowOnMs = 500;

// A pointer that travels this far between two events is passing by, not resting.
constexpr int kRestingDistance = 12;

juce::String tipOf (juce::Component* c)
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (c))
        if (! c->isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();
    return {};
}
} // namespace

TLEditor::Tips::Tips (juce::Component& panelToWatch, int delayMs) : panel (panelToWatch), delay (delayMs)
{
    setAlwaysOnTop (true);
    setAccessible (false);
    setInterceptsMouseClicks (false, false);
    panel.addChildComponent (this);
    panel.addMouseListener (this, true);
}

TLEditor::Tips::~Tips()
{
    stopTimer();
    panel.removeMouseListener (this);
}

void TLEditor::Tips::paint (juce::Graphics& g) { getLookAndFeel().drawTooltip (g, shown, getWidth(), getHeight()); }

void TLEditor::Tips::mouseEnter (const juce::MouseEvent& e) { pointerAt (e); }
void TLEditor::Tips::mouseMove (const juce::MouseEvent& e) { pointerAt (e); }

void TLEditor::Tips::mouseExit (const juce::MouseEvent& e)
{
    // Moving on to another control brings that one's enter at once; leaving the panel, nothing.
    if (e.eventComponent == under.getComponent())
    {
        under = nullptr;
        stopTimer();
        hide();
    }
}

void TLEditor::Tips::mouseDown (const juce::MouseEvent&)
{
    dismissed = true;
    stopTimer();
    hide();
}

void TLEditor::Tips::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&) { mouseDown (e); }

void TLEditor::Tips::pointerAt (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    const auto at = panel.getLocalPoint (c, e.getPosition());
    const bool otherControl = c != under.getComponent();
    const bool passing = at.getDistanceFrom (pointer) > kRestingDistance;
    under = c;
    pointer = at;
    if (otherControl)
        dismissed = false;
    if (dismissed)
        return;

    const auto tip = tipOf (c);
    if (tip.isEmpty())
    {
        stopTimer();
        hide();
        return;
    }

    // A tip on show, or one that has only just gone, is followed by the next control's at once.
    const bool following = shown.isNotEmpty() || juce::Time::getApproximateMillisecondCounter() < hiddenAt + kFollowOnMs;
    if (following && (otherControl || tip != shown))
    {
        show();
        return;
    }

    // Otherwise the tip waits until the pointer has rested for the delay.
    if (shown.isEmpty() && (otherControl || passing || ! isTimerRunning()))
        startTimer (delay);
}

void TLEditor::Tips::hideTip()
{
    stopTimer();
    hide();
}

void TLEditor::Tips::timerCallback()
{
    stopTimer();
    if (under != nullptr && ! dismissed)
        show();
}

void TLEditor::Tips::show()
{
    const auto tip = tipOf (under.getComponent());
    if (tip.isEmpty())
        return;

    shown = tip;
    setBounds (getLookAndFeel().getTooltipBounds (tip, pointer, panel.getLocalBounds()));
    toFront (false);
    setVisible (true);
    repaint();
}

void TLEditor::Tips::hide()
{
    if (shown.isEmpty())
        return;

    shown.clear();
    hiddenAt = juce::Time::getApproximateMillisecondCounter();
    setVisible (false);
}
