/*
 * Provides the clickable preset strip and a text component through which screen readers can read
 * what the panel displays. On the strip, a mouse click, Return or Space, and an accessibility
 * press all end in the same onClick callback. Both components fetch their text through callbacks
 * at the moment it is needed and keep no copy, so whoever changes the text must ask for a repaint
 * of the strip or call changed() on the display text.
 */
#include "TLEditor.h"

TLEditor::Readout::Readout()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Presets: click for the list, or step with the arrows");
}

// Presents the strip as a button. The title is asked for on each query, so it follows the current
// preset source without the handler being rebuilt.
std::unique_ptr<juce::AccessibilityHandler> TLEditor::Readout::createAccessibilityHandler()
{
    class Handler final : public juce::AccessibilityHandler
    {
    public:
        explicit Handler (Readout& r)
            : AccessibilityHandler (r, juce::AccessibilityRole::button,
                                    juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                            [&r] {
                                                                                if (r.onClick != nullptr)
                                                                                    r.onClick();
                                                                            })),
              readout (r)
        {
        }

        juce::String getTitle() const override { return readout.titleSource != nullptr ? readout.titleSource() : juce::String(); }
        juce::String getDescription() const override { return readout.getTooltip(); }

    private:
        Readout& readout;
    };

    return std::make_unique<Handler> (*this);
}

//==============================================================================
TLEditor::DisplayText::DisplayText (const juce::String& title, std::function<juce::String()> text) : textSource (std::move (text))
{
    setTitle (title);
    // Lets the mouse through to whatever lies beneath, since this component exists for its
    // accessible text.
    setInterceptsMouseClicks (false, false);
}

// Announces a new value without passing it on; a reader then fetches it through textSource. The
// handler can be null, for instance while the component is not on a window.
void TLEditor::DisplayText::changed()
{
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

std::unique_ptr<juce::AccessibilityHandler> TLEditor::DisplayText::createAccessibilityHandler()
{
    class Text final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit Text (DisplayText& d) : display (d) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return display.textSource(); }
        // The interface demands this method; it stays empty because the text is read-only.
        void setValueAsString (const juce::String&) override {}

    private:
        DisplayText& display;
    };

    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::staticText, juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces (std::make_unique<Text> (*this)));
}

//==============================================================================
void TLEditor::Readout::mouseEnter (const juce::MouseEvent&) { repaint(); }

void TLEditor::Readout::mouseExit (const juce::MouseEvent&) { repaint(); }

bool TLEditor::Readout::keyPressed (const juce::KeyPress& key)
{
    // Key comparison includes the modifiers, so Ctrl+Return does not match. Refused keys travel on
    // to the parent, which is how undo reaches the editor while the strip has focus.
    if (key != juce::KeyPress (juce::KeyPress::returnKey) && key != juce::KeyPress (juce::KeyPress::spaceKey))
        return false;

    if (onClick != nullptr)
        onClick();
    // The key counts as handled even when no callback is set.
    return true;
}

// The focus mark is part of paint, so gaining or losing focus needs a redraw.
void TLEditor::Readout::focusGained (FocusChangeType) { repaint(); }

void TLEditor::Readout::focusLost (FocusChangeType) { repaint(); }

void TLEditor::Readout::mouseUp (const juce::MouseEvent& e)
{
    // A drag that ends on the strip is not a click.
    if (onClick != nullptr && ! e.mouseWasDraggedSinceMouseDown())
        onClick();
}

void TLEditor::Readout::paint (juce::Graphics& g)
{
    namespace cockpit = norlui::cockpit;
    namespace col = norlui::cockpit::col;

    const auto area = getLocalBounds().toFloat();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    cockpit::window (g, area, 6.0f);

    g.setFont (norlui::sans (8.5f, 1, 0.18f));
    g.setColour (col::legend);
    g.drawText ("PRESET", juce::Rectangle<float> (12.0f, 0.0f, 54.0f, h), juce::Justification::centredLeft, false);

    // The text starts after the PRESET label and leaves 24 at the right for the arrow: a strip 300
    // wide gives it 210. The limits keep a very narrow strip from producing a negative width.
    cockpit::glow (g, textSource != nullptr ? textSource() : juce::String(),
                   juce::Rectangle<float> (66.0f, 0.0f, std::max (0.0f, std::max (0.0f, w - 66.0f) - 24.0f), h),
                   norlui::mono (13.5f, false), col::vfd);

    // The menu arrow brightens while the mouse is over the strip.
    const juce::Point<float> c (w - 13.0f, h / 2.0f);
    juce::Path arrow;
    arrow.startNewSubPath (c.x - 3.5f, c.y - 1.5f);
    arrow.lineTo (c.x, c.y + 2.0f);
    arrow.lineTo (c.x + 3.5f, c.y - 1.5f);
    g.setColour (isMouseOver() ? col::ink : col::legend);
    g.strokePath (arrow, juce::PathStrokeType (1.4f));

    // The strip lays its own reflection over the text, because the editor's pass covers only its
    // three windows.
    cockpit::sheen (g, area, 6.0f);

    // Drawn last so that the reflection does not veil it; false means that only the strip's own
    // focus counts, not that of a child.
    if (hasKeyboardFocus (false))
        cockpit::focusMark (g, area.reduced (1.0f), 5.0f);
}
