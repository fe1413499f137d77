#include "TLEditor.h"

TLEditor::Readout::Readout()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Presets: click for the list, or step with the arrows");
}

void TLEditor::Readout::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void TLEditor::Readout::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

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

    cockpit::sheen (g, area, 6.0f);
}
