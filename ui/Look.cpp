/*
 * Paints the framework's stock widgets in the theme's colours and answers its questions about
 * fonts, sizes and placement. The constructor fills in the colour table that the framework's own
 * drawing reads, while the overrides paint with palette colours directly. Several methods work in
 * pairs that must agree on their numbers: popup item measuring with item drawing, combo label
 * placement with the chevron, tooltip bounds with tooltip painting, and the slider's text box with
 * label drawing. The class keeps no fields of its own, so each paint derives its result from the
 * arguments, the component's state and, for rotary sliders, the component's properties.
 */
#include "Look.h"

#include "Fonts.h"
#include "Palette.h"

namespace norlui
{
namespace
{
// The round caps reach half the width past each end of a path, so a 7 px stroke adds 3.5 px there.
juce::PathStrokeType roundStroke (float width) { return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded }; }

// Both the measuring and the painting of a tooltip go through this layout. If they used different
// fonts or widths, the lines could break differently and no longer fit the window that was sized
// for them. Text wider than 280 px wraps into lines of similar length.
juce::TextLayout layoutTooltip (const juce::String& text)
{
    juce::AttributedString s;
    s.append (text, sans (13.0f, 0, 0.0f), colours::text);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 280.0f);
    return layout;
}

// Insets are subtracted from sizes that may be tiny or zero while a window is being laid out. A
// width of 0 less 1 would be -1, and this turns it into an empty shape of width 0.
float nonNegative (float v) noexcept { return juce::jmax (0.0f, v); }
} // namespace

Look::Look()
{
    using namespace juce;

    // These are defaults for the whole look: a component that sets a colour for the same id itself
    // takes precedence over the entry here.
    const std::pair<int, Colour> colourIds[] = {
        { ResizableWindow::backgroundColourId, colours::bg },
        { PopupMenu::backgroundColourId, colours::panel },
        { PopupMenu::textColourId, colours::text },
        { PopupMenu::highlightedBackgroundColourId, colours::ember },
        { PopupMenu::highlightedTextColourId, colours::orange },
        { PopupMenu::headerTextColourId, colours::dim },
        { ComboBox::textColourId, colours::text },
        { ComboBox::backgroundColourId, colours::cell },
        { ComboBox::outlineColourId, colours::line },
        { ComboBox::arrowColourId, colours::dim },
        { Label::textColourId, colours::text },
        { TextEditor::backgroundColourId, colours::well },
        { TextEditor::textColourId, colours::text },
        { TextEditor::highlightColourId, colours::ember },
        { TextEditor::highlightedTextColourId, colours::orange },
        { TextEditor::outlineColourId, colours::line },
        { TextEditor::focusedOutlineColourId, colours::orange },
        { CaretComponent::caretColourId, colours::orange },
        { AlertWindow::backgroundColourId, colours::panel },
        { AlertWindow::textColourId, colours::text },
        { AlertWindow::outlineColourId, colours::line },
        { TextButton::buttonColourId, colours::cell },
        { TextButton::textColourOffId, colours::text },
        { TextButton::textColourOnId, colours::orange },
        { TooltipWindow::backgroundColourId, colours::panel },
        { TooltipWindow::textColourId, colours::text },
        { BubbleComponent::backgroundColourId, colours::panel },
        { BubbleComponent::outlineColourId, colours::line },
        { Slider::textBoxTextColourId, colours::text },
        { Slider::textBoxBackgroundColourId, Colours::transparentBlack },
        { Slider::textBoxOutlineColourId, Colours::transparentBlack },
        { Slider::textBoxHighlightColourId, colours::ember },
    };

    for (const auto& [id, colour] : colourIds)
        setColour (id, colour);
}

//==============================================================================
void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    const auto w = static_cast<float> (button.getWidth());
    const auto h = static_cast<float> (button.getHeight());

    // A corner radius of half the height gives fully round ends: a button 80 by 24 gets a pill of
    // 79 by 23 with a radius of 11.5.
    const juce::Rectangle<float> pill (0.5f, 0.5f, nonNegative (w - 1.0f), nonNegative (h - 1.0f));
    const auto corner = pill.getHeight() / 2.0f;

    // Pressed is tested before highlighted because a button held down under the mouse is usually
    // both.
    g.setColour (withAlphaByte (juce::Colours::white, down ? 0x14 : highlighted ? 0x0D : 0x05));
    g.fillRoundedRectangle (pill, corner);

    // The toggled state outranks hover here, so a button that is on keeps its orange rim and shows
    // hover through the fill alone.
    g.setColour (button.getToggleState() ? withAlphaByte (colours::orange, 0xCC)
                                         : withAlphaByte (juce::Colours::white, highlighted ? 0x38 : 0x24));
    g.drawRoundedRectangle ({ 1.0f, 1.0f, nonNegative (w - 2.0f), nonNegative (h - 2.0f) }, corner, 1.0f);
}

juce::Font Look::getTextButtonFont (juce::TextButton&, int) { return sans (10.5f, 2, 0.08f); }

void Look::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto w = static_cast<float> (button.getWidth());
    const auto h = static_cast<float> (button.getHeight());
    const auto on = button.getToggleState();
    // Centres the 16 px switch vertically: at a height of 24 it runs from 4 to 20.
    const auto top = h / 2.0f - 8.0f;

    g.setColour (on ? withAlphaByte (colours::teal, 0x38) : withAlphaByte (juce::Colours::white, 0x0A));
    g.fillRoundedRectangle ({ 1.0f, top, 30.0f, 16.0f }, 8.0f);

    g.setColour (on ? withAlphaByte (colours::teal, 0xB2) : withAlphaByte (juce::Colours::white, highlighted ? 0x38 : 0x24));
    // The half-pixel inset keeps the 1 px outline inside the track, whose edges are at x 1 and 31.
    g.drawRoundedRectangle ({ 1.5f, top + 0.5f, 29.0f, 15.0f }, 8.0f, 1.0f);

    g.setColour (on ? colours::teal.brighter (0.3f) : highlighted ? colours::dim : colours::mute);
    // The 10 px thumb sits 3 px from the track's left end when off (4 - 1) and 3 px from its right
    // end when on (31 - 28). Changing the track's width means moving the 18 as well.
    g.fillEllipse (on ? 18.0f : 4.0f, top + 3.0f, 10.0f, 10.0f);

    g.setFont (sans (10.0f, 2, 0.08f));
    g.setColour (on || highlighted ? colours::text : colours::dim);
    g.drawText (button.getButtonText(), juce::Rectangle<float> (40.0f, 0.0f, nonNegative (w - 40.0f), h),
                juce::Justification::centredLeft, false);
}

//==============================================================================
void Look::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window, const juce::Rectangle<int>& textArea,
                         juce::TextLayout& layout)
{
    const auto bounds = window.getLocalBounds();

    g.setColour (colours::panel);
    g.fillRect (bounds);
    g.setColour (colours::line);
    g.drawRect (bounds, 1);

    g.setColour (colours::orange);
    // Painted after the outline so that the accent bar covers the outline's top edge.
    g.fillRect (0, 0, window.getWidth(), 3);

    // The layout arrives already broken into lines by the framework; trimming 6 px from the top
    // moves the text down, clear of the accent bar.
    layout.draw (g, textArea.withTrimmedTop (6).toFloat());
}

int Look::getAlertWindowButtonHeight() { return 30; }

juce::Font Look::getAlertWindowTitleFont() { return sans (17.0f, 2, 0.0f); }

juce::Font Look::getAlertWindowMessageFont() { return sans (14.0f, 0, 0.0f); }

juce::Font Look::getAlertWindowFont() { return sans (13.0f, 1, 0.0f); }

void Look::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&, const juce::Rectangle<float>& body)
{
    // Overlapping layers of one faint black make a shadow that darkens towards the body.
    const auto shadow = body.translated (0.0f, 2.0f);
    // Each layer has an alpha of 29/255, about 11%. Where all six overlap, the black adds up to
    // about 52%.
    g.setColour (withAlphaByte (juce::Colours::black, 0x1D));

    for (int k = 6; k >= 1; --k)
    {
        // The layers grow from the body by 4.8 px down to 0.8 px. Adding the same amount to the
        // corner radius keeps the rounded corners parallel to the body's.
        const auto grow = 0.8f * static_cast<float> (k);
        g.fillRoundedRectangle (shadow.expanded (grow), 5.0f + grow);
    }

    g.setColour (colours::well);
    g.fillRoundedRectangle (body, 5.0f);
}

//==============================================================================
void Look::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (colours::panel);
    g.setColour (withAlphaByte (colours::line, 0x99));
    g.drawRect (0, 0, width, height, 1);
}

void Look::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                              bool isHighlighted, bool isTicked, bool, const juce::String& text, const juce::String&,
                              const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (colours::grid.brighter (0.2f));
        // The line is inset 10 px at each end. In the 9 px row requested for separators it falls
        // at offset 4, leaving 4 px above and below.
        g.fillRect (area.getX() + 10, area.getY() + area.getHeight() / 2, juce::jmax (0, area.getWidth() - 20), 1);
        return;
    }

    const auto r = area.toFloat();

    // An inactive item gets no highlight even with the mouse over it, which matches the order of
    // the tests for the text colour below.
    if (isActive && isHighlighted)
    {
        g.setColour (colours::ember);
        g.fillRoundedRectangle (r.reduced (3.0f, 1.0f), 4.0f);
    }

    if (isTicked)
    {
        g.setColour (colours::orange);
        // The tick dot spans 12 to 18 px from the left, inside the 28 px indent that every item's
        // text has, so ticked and unticked texts line up.
        g.fillEllipse (r.getX() + 12.0f, r.getCentreY() - 3.0f, 6.0f, 6.0f);
    }

    // The first matching state wins: inactive, then highlighted, then ticked. A ticked item under
    // the mouse is therefore orange.
    g.setColour (! isActive ? colours::mute : isHighlighted ? colours::orange : isTicked ? colours::text : colours::dim);
    g.setFont (getPopupMenuFont());
    g.drawText (text, r.withTrimmedLeft (28.0f), juce::Justification::centredLeft, false);
}

juce::Font Look::getPopupMenuFont() { return sans (14.5f, 1, 0.0f); }

void Look::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 9;
        return;
    }

    // The 48 px cover the 28 px text indent used in drawing plus 20 px of room on the right. The
    // width is rounded up because a fraction lost here could cut off the last character: 61.3
    // becomes 62, giving 110. Measuring must use the same font as drawing.
    idealWidth = static_cast<int> (std::ceil (getPopupMenuFont().getStringWidthFloat (text))) + 48;
    idealHeight = 30;
}

int Look::getPopupMenuBorderSize() { return 5; }

//==============================================================================
void Look::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    const juce::Rectangle<float> body (0.5f, 0.5f, nonNegative (w - 1.0f), nonNegative (h - 1.0f));
    // Children count as part of the box, since its label covers most of it and would otherwise end
    // the hover.
    const auto hover = box.isMouseOver (true);

    g.setColour (hover ? colours::cellHover : colours::cell);
    g.fillRoundedRectangle (body, 5.0f);

    // The rim also stays lit while a child, such as the label's editor, has the focus, and while
    // the list is open.
    g.setColour (box.hasKeyboardFocus (true) || box.isPopupActive() ? withAlphaByte (colours::orange, 0xB2) : colours::line);
    g.drawRoundedRectangle (body, 5.0f, 1.0f);

    juce::Path arrow;
    // The chevron is 9 px wide and centred 16 px from the right edge.
    arrow.startNewSubPath (w - 20.5f, h / 2.0f - 2.2f);
    arrow.lineTo (w - 16.0f, h / 2.0f + 2.6f);
    arrow.lineTo (w - 11.5f, h / 2.0f - 2.2f);

    g.setColour (hover ? colours::text : colours::dim);
    g.strokePath (arrow, roundStroke (1.6f));
}

juce::Font Look::getComboBoxFont (juce::ComboBox&) { return sans (15.0f, 1, 0.0f); }

void Look::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends at w - 25 (5 + w - 30), which leaves 4.5 px before the chevron starts at w -
    // 20.5. Move one and the other has to follow.
    label.setBounds (5, 1, juce::jmax (0, box.getWidth() - 30), juce::jmax (0, box.getHeight() - 2));
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
void Look::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // A label whose parent is a slider is taken to be its value box; other labels, and a value box
    // open for typing, keep the framework's drawing.
    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());

    if (slider == nullptr || label.isBeingEdited())
    {
        LookAndFeel_V4::drawLabel (g, label);
        return;
    }

    g.setFont (label.getFont());
    // The label is a child of the slider, so the mouse over it does not count as over the slider
    // and has to be asked for separately.
    g.setColour (slider->isMouseOverOrDragging() || label.isMouseOver() ? colours::text : colours::dim);
    g.drawText (minus (label.getText()), label.getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
void Look::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle,
                             float endAngle, juce::Slider& slider)
{
    const auto& props = slider.getProperties();
    const auto dia = static_cast<float> (static_cast<double> (props.getWithDefault ("dia", 0)));
    const auto bipolar = static_cast<bool> (props.getWithDefault ("bipolar", false));
    // Going through 64 bits keeps the low 32 bits whatever the sign: a value stored as -1 still
    // reads as 0xFFFFFFFF.
    const auto accent = props.contains ("accent")
                            ? juce::Colour (static_cast<juce::uint32> (static_cast<juce::int64> (props["accent"])))
                            : colours::orange;

    const auto fx = static_cast<float> (x);
    const auto fy = static_cast<float> (y);
    const auto fw = static_cast<float> (width);
    const auto fh = static_cast<float> (height);

    const auto cx = fx + fw / 2.0f;
    // Without a "dia" the knob fits the shorter side with 3 px to spare all round: an area of 60
    // by 80 gives a diameter of 54, centred at y + 40. With a "dia" of 40 the centre is at y + 23,
    // whatever the height.
    const auto diameter = dia > 0.0f ? dia : nonNegative (juce::jmin (fw, fh) - 6.0f);
    const auto cy = dia > 0.0f ? fy + 3.0f + diameter / 2.0f : fy + fh / 2.0f;
    const auto r = diameter / 2.0f;
    // The arcs run 2 px inside the knob's radius, so the widest stroke, 7 px, ends 1.5 px outside
    // it and stays within the 3 px margin.
    const auto rt = nonNegative (r - 2.0f);

    const auto hover = slider.isMouseOverOrDragging() && slider.isEnabled();
    const auto fade = slider.isEnabled() ? 1.0f : 0.4f;
    // Angles are in radians, clockwise from twelve o'clock. With a start of 1.2 pi and an end of
    // 2.8 pi, a position of 0.25 gives 1.6 pi, and the bipolar origin is 2 pi, straight up.
    const auto angle = startAngle + sliderPos * (endAngle - startAngle);

    juce::Path track;
    track.addCentredArc (cx, cy, rt, rt, 0.0f, startAngle, endAngle, true);
    g.setColour (juce::Colours::white.withAlpha (0.08f * fade));
    g.strokePath (track, roundStroke (1.6f));

    const auto from = bipolar ? (startAngle + endAngle) / 2.0f : startAngle;

    // The round caps would show even a nearly empty arc as a dot, so nothing is drawn at the
    // origin.
    if (std::abs (angle - from) > 0.01f)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, rt, rt, 0.0f, juce::jmin (angle, from), juce::jmax (angle, from), true);
        const auto boost = hover ? 1.5f : 1.0f;

        // Three strokes over the same arc, each narrower and stronger than the last, make a glow
        // around a solid core. The order matters: the core must go on last.
        g.setColour (accent.withAlpha (0.06f * boost * fade));
        g.strokePath (arc, roundStroke (7.0f));
        g.setColour (accent.withAlpha (0.12f * boost * fade));
        g.strokePath (arc, roundStroke (4.0f));
        g.setColour (accent.brighter (hover ? 0.4f : 0.2f).withMultipliedAlpha (fade));
        g.strokePath (arc, roundStroke (2.0f));
    }

    // The body stays at least 6 px inside the arc. A radius of 27 gives rt 25 and kr 19; the
    // proportional gap takes over above a radius of about 35.
    const auto kr = nonNegative (rt - juce::jmax (0.17f * r, 6.0f));

    const auto s = 0.25f * kr + 2.0f;
    const auto n = juce::jlimit (2, 6, juce::roundToInt (s));
    // The shadow's strength is divided by the number of layers, so knobs with few layers and with
    // many darken to a similar degree. For kr 19, s is 6.75 and n is limited to 6, giving an alpha
    // of about 0.11 each.
    g.setColour (juce::Colours::black.withAlpha (0.8f / static_cast<float> (n + 1)));

    for (int i = n; i >= 1; --i)
    {
        const auto q = static_cast<float> (i) * s / static_cast<float> (n) * 0.6f;
        g.fillEllipse (cx - kr - q, cy - kr + 1.5f + 0.06f * kr - q, 2.0f * kr + 2.0f * q, 2.0f * kr + 2.0f * q);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (hover ? 0xFF31312Eu : 0xFF2A2A27u), cx, cy - 0.6f * kr,
                                             juce::Colour (0xFF1A1A18u), cx, cy + kr, false));
    g.fillEllipse (cx - kr, cy - kr, 2.0f * kr, 2.0f * kr);

    g.setColour (withAlphaByte (juce::Colours::white, 0x12));
    g.drawEllipse (cx - kr + 0.5f, cy - kr + 0.5f, nonNegative (2.0f * kr - 1.0f), nonNegative (2.0f * kr - 1.0f), 1.0f);

    const auto at = [&] (float radius) {
        // Sine for x and negated cosine for y, because the angle starts at the top and y grows
        // downwards. This is the arc's own convention, so the pointer aims at the arc's moving
        // end.
        return juce::Point<float> (cx + radius * std::sin (angle), cy - radius * std::cos (angle));
    };

    juce::Path pointer;
    pointer.startNewSubPath (at (0.55f * kr));
    pointer.lineTo (at (0.88f * kr));
    g.setColour (colours::text.withAlpha (fade));
    g.strokePath (pointer, roundStroke (juce::jmax (0.06f * kr, 1.8f)));
}

// Takes the framework's label and restyles it; the slider owns the returned box. The three "when
// editing" colours are passed on to the text editor that the label opens, while the others apply
// to the closed box.
juce::Label* Look::createSliderTextBox (juce::Slider& slider)
{
    auto* box = LookAndFeel_V4::createSliderTextBox (slider);

    box->setFont (mono (13.0f, false));
    box->setJustificationType (juce::Justification::centred);
    box->setColour (juce::Label::textColourId, colours::dim);
    box->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    box->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    box->setColour (juce::Label::textWhenEditingColourId, colours::text);
    box->setColour (juce::Label::backgroundWhenEditingColourId, colours::well);
    box->setColour (juce::Label::outlineWhenEditingColourId, colours::orange);
    return box;
}

juce::Font Look::getSliderPopupFont (juce::Slider&) { return mono (13.0f, true); }

int Look::getSliderPopupPlacement (juce::Slider&) { return juce::BubbleComponent::above; }

//==============================================================================
juce::Rectangle<int> Look::getTooltipBounds (const juce::String& text, juce::Point<int> mouse, juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip (text);
    // The added 20 and 14 are the padding on both sides together: drawTooltip starts the text at
    // 10, 7 and takes the same totals off the size.
    const auto w = static_cast<int> (layout.getWidth()) + 20;
    const auto h = static_cast<int> (layout.getHeight()) + 14;

    // Open away from the nearer edges so that the tip stays beside the mouse, not under it.
    const auto leftHalf = static_cast<float> (mouse.x)
                          <= static_cast<float> (parentArea.getX()) + static_cast<float> (parentArea.getWidth()) / 2.0f;
    const auto topHalf = static_cast<float> (mouse.y)
                         <= static_cast<float> (parentArea.getY()) + static_cast<float> (parentArea.getHeight()) / 2.0f;

    // In an 800 by 600 area at the origin, a mouse at 100, 100 puts the tip at 112, 118. At 700,
    // 500 a tip of 200 by 30 goes to 488, 462. The final constraint shifts a tip that would still
    // cross an edge.
    return juce::Rectangle<int> (leftHalf ? mouse.x + 12 : mouse.x - w - 12, topHalf ? mouse.y + 18 : mouse.y - h - 8, w, h)
        .constrainedWithin (parentArea);
}

void Look::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    g.setColour (colours::well);
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, 5.0f);

    layoutTooltip (text).draw (g, { 10.0f, 7.0f, nonNegative (w - 20.0f), nonNegative (h - 14.0f) });
}

void Look::drawCornerResizer (juce::Graphics& g, int w, int h, bool mouseOver, bool dragging)
{
    g.setColour (withAlphaByte (colours::mute, mouseOver || dragging ? 0xCC : 0x59));

    // The offsets count back from the bottom right corner and place three 2 px dots in an L: in a
    // 16 px square they are at 9, 9, at 4, 9 and at 9, 4.
    for (auto [dx, dy] : { std::pair { 7, 7 }, std::pair { 12, 7 }, std::pair { 7, 12 } })
        g.fillRect (w - dx, h - dy, 2, 2);
}
} // namespace norlui
