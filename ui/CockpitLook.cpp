/*
 * Gives JUCE's popup menus, knobs and value boxes the look of the panel. JUCE calls these
 * overrides as it lays out and paints components, and the knob and label painters read hover,
 * focus and enabled state from the component at each call. Measuring a menu item and painting it
 * are separate calls that have to agree on font and margins. A knob's value box is set up by
 * createSliderTextBox and painted by drawLabel, which leaves it to the framework during editing.
 */
#include "CockpitLook.h"

#include "CockpitDrawing.h"
#include "Fonts.h"
#include "Key.h"
#include "Palette.h"

namespace norlui::cockpit
{
// Colours set on the look serve every component that uses it and sets none of its own, so tooltips
// need no drawing code here.
Look::Look()
{
    setColour (juce::Slider::textBoxTextColourId, col::ink);
    setColour (juce::TooltipWindow::backgroundColourId, col::glass2);
    setColour (juce::TooltipWindow::textColourId, col::ink);
}

//==============================================================================
void Look::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (col::glass2);
    g.setColour (col::edge);
    g.drawRect (0, 0, width, height, 1);
}

// Paints one row in layers: hover bar, lamp, then text. The unnamed arguments are ignored, so a
// submenu arrow, shortcut text, icon or custom text colour is not shown.
void Look::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                              bool isHighlighted, bool isTicked, bool, const juce::String& text, const juce::String&,
                              const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        // In the 9-pixel row that getIdealPopupMenuItemSize asks for, the line falls on the middle
        // pixel, with 4 above and 4 below.
        g.setColour (col::divider);
        g.fillRect (area.getX() + 10, area.getY() + area.getHeight() / 2, juce::jmax (0, area.getWidth() - 20), 1);
        return;
    }

    const auto r = area.toFloat();

    if (isActive && isHighlighted)
    {
        g.setColour (juce::Colour (0xFF1C1F21u));
        g.fillRect (r.reduced (2.0f, 0.0f));
    }

    if (isTicked)
        Key::paintLamp (g, { r.getX() + 16.0f, r.getY() + r.getHeight() / 2.0f }, col::vfd, true);

    const auto colour = isActive ? col::vfd : col::legend;
    // The first 30 pixels are the lamp's column, kept free on rows without a tick too, so all
    // texts start at the same place.
    const auto textArea = r.withTrimmedLeft (30.0f);
    const auto font = getPopupMenuFont();

    // An inactive row can get here as well; its halo and text then use the legend colour.
    if (isHighlighted || isTicked)
    {
        glow (g, text, textArea, font, colour);
        return;
    }

    g.setFont (font);
    g.setColour (isActive ? withAlphaByte (colour, 0xB8) : col::legend);
    g.drawText (text, textArea, juce::Justification::centredLeft, false);
}

void Look::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& text)
{
    g.setFont (sans (9.0f, 1, 0.18f));
    g.setColour (col::legend);
    g.drawText (text, area.toFloat().withTrimmedLeft (14.0f).withTrimmedTop (6.0f), juce::Justification::centredLeft, false);
}

// Used both to measure and to paint a row, so a change of font keeps the widths right.
juce::Font Look::getPopupMenuFont() { return mono (13.5f, false); }

void Look::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 9;
        return;
    }

    // The 54 is the 30 pixels before the text plus 24 after it: a text 100 wide asks for 154.
    idealWidth = juce::roundToInt (getPopupMenuFont().getStringWidthFloat (text)) + 54;
    idealHeight = 26;
}

// Keeps the rows off the window's edge, where drawPopupMenuBackground draws its outline.
int Look::getPopupMenuBorderSize() { return 6; }

//==============================================================================
void Look::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Null for a label without a parent as well as for one whose parent is not a slider.
    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());

    // Only a knob's value box at rest is drawn here; everything else, the value box while it is
    // being edited included, is left to the framework.
    if (slider == nullptr || label.isBeingEdited())
    {
        juce::LookAndFeel_V4::drawLabel (g, label);
        return;
    }

    g.setFont (mono (13.5f, false));
    // The slider's own test does not count a child under the pointer, so the box is asked
    // separately.
    g.setColour (slider->isMouseOverOrDragging() || label.isMouseOver() ? col::ink : col::label);
    g.drawText (minus (label.getText()), label.getLocalBounds(), juce::Justification::centred, false);
}

// Paints from the back to the front, each layer covering part of the one before: scale, shadow,
// body, knurling, focus ring, cap and pointer. sliderPos is the knob's place in its range from 0
// to 1.
void Look::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle,
                             float endAngle, juce::Slider& slider)
{
    const auto fw = static_cast<float> (width);
    const auto fh = static_cast<float> (height);

    // The knob hangs from the top of its area; the value box sits below it.
    const auto R = juce::jmax (0.0f, (juce::jmin (fw, fh) - 4.0f) / 2.0f);
    // An area 60 wide and 80 high gives R = 28 and a centre 30 from the left and the top, leaving
    // 2 pixels free around the scale.
    const auto cx = static_cast<float> (x) + fw / 2.0f;
    const auto cy = static_cast<float> (y) + 2.0f + R;
    const auto span = endAngle - startAngle;
    const auto angle = startAngle + sliderPos * span;

    const auto hover = slider.isMouseOverOrDragging() && slider.isEnabled();
    // Dims only the scale and the pointer; the body of a disabled knob keeps its colours.
    const auto fade = slider.isEnabled() ? 1.0f : 0.4f;

    // Angles run clockwise from the top, as JUCE's rotary angles do: 0 points straight up, since y
    // grows downwards.
    const auto at = [cx, cy] (float radius, float a) {
        return juce::Point<float> (cx + radius * std::sin (a), cy - radius * std::cos (a));
    };

    juce::Path minorTicks, majorTicks;

    // Eleven ticks bound ten equal steps. Those at 0, 5 and 10 are the long ones, 5 pixels against
    // 3.
    for (int i = 0; i <= 10; ++i)
    {
        const auto a = startAngle + static_cast<float> (i) * span / 10.0f;
        const auto major = i % 5 == 0;
        auto& ticks = major ? majorTicks : minorTicks;
        ticks.startNewSubPath (at (R - 1.0f, a));
        ticks.lineTo (at (major ? R - 6.0f : R - 4.0f, a));
    }

    g.setColour (col::rule.withMultipliedAlpha (fade));
    g.strokePath (minorTicks, juce::PathStrokeType (1.0f));
    g.strokePath (majorTicks, juce::PathStrokeType (1.4f));

    const auto kr = juce::jmax (0.0f, R - 8.0f);

    // The shadow falls down and to the right, away from light above the panel.
    const auto s = 0.22f * kr + 2.0f;
    // More layers get a lower alpha each, so the darkness stays similar across sizes. With kr =
    // 20, s is 6.4, which gives 6 layers at an alpha of about 0.15.
    const auto m = juce::jlimit (2, 6, juce::roundToInt (s));
    const juce::Point<float> shadowTopLeft (cx - kr + 1.0f, cy - kr + 0.12f * kr + 2.0f);
    g.setColour (juce::Colours::black.withAlpha (1.04f / static_cast<float> (m + 1)));

    // The ellipses shrink towards the knob and overlap, so the shadow is darkest inside and fades
    // outwards.
    for (int j = m; j >= 1; --j)
    {
        const auto q = static_cast<float> (j) * s / static_cast<float> (m) * 0.6f;
        g.fillEllipse (shadowTopLeft.x - q, shadowTopLeft.y - q, 2.0f * kr + 2.0f * q, 2.0f * kr + 2.0f * q);
    }

    g.setColour (juce::Colour (0xFF161719u));
    g.fillEllipse (cx - kr, cy - kr, 2.0f * kr, 2.0f * kr);

    // The knurling turns with the knob.
    juce::Path knurl;

    for (int k = 0; k < 30; ++k)
    {
        // Thirty strokes stand 12 degrees apart, counted from the pointer's angle. They start at
        // 0.8 of the radius, just outside the cap, which reaches 0.76.
        const auto a = angle + static_cast<float> (k) * juce::MathConstants<float>::twoPi / 30.0f;
        knurl.startNewSubPath (at (0.8f * kr, a));
        knurl.lineTo (at (kr - 0.8f, a));
    }

    g.setColour (juce::Colour (0xFF2E3033u));
    g.strokePath (knurl, juce::PathStrokeType (1.6f));

    g.setColour (juce::Colours::black);
    g.drawEllipse (cx - kr + 0.5f, cy - kr + 0.5f, juce::jmax (0.0f, 2.0f * kr - 1.0f), juce::jmax (0.0f, 2.0f * kr - 1.0f),
                   1.0f);

    // The keyboard's knob: a ring between the knob and its scale.
    if (slider.hasKeyboardFocus (false))
        focusMark (g, juce::Rectangle<float> (2.0f * kr + 6.0f, 2.0f * kr + 6.0f).withCentre ({ cx, cy }), kr + 3.0f);

    // The gradient is radial, with its bright centre up and to the left, in keeping with the
    // shadow's direction.
    const auto cr = 0.76f * kr;
    g.setGradientFill (juce::ColourGradient (juce::Colour (hover ? 0xFF45484Cu : 0xFF3C3F43u), cx - 0.3f * cr, cy - 0.45f * cr,
                                             juce::Colour (0xFF151618u), cx + 0.4f * cr, cy + 0.9f * cr, true));
    g.fillEllipse (cx - cr, cy - cr, 2.0f * cr, 2.0f * cr);
    g.setColour (withAlphaByte (juce::Colours::white, 0x1A));
    g.drawEllipse (cx - cr + 0.5f, cy - cr + 0.5f, juce::jmax (0.0f, 2.0f * cr - 1.0f), juce::jmax (0.0f, 2.0f * cr - 1.0f),
                   1.0f);

    juce::Path pointer;
    pointer.startNewSubPath (at (0.3f * cr, angle));
    pointer.lineTo (at (0.88f * cr, angle));

    const auto pc = hover ? col::vfd.brighter (0.25f) : col::vfd;
    const auto stroke = [] (float thickness) {
        return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    };

    // A wide faint stroke under a narrow one makes the pointer glow. The minimum widths of 5 and
    // 2.2 apply until cr reaches about 28, so small knobs keep a readable pointer.
    g.setColour (pc.withAlpha (0.25f * fade));
    g.strokePath (pointer, stroke (juce::jmax (0.18f * cr, 5.0f)));
    g.setColour (pc.withMultipliedAlpha (fade));
    g.strokePath (pointer, stroke (juce::jmax (0.08f * cr, 2.2f)));
}

// The slider takes ownership of the returned label.
juce::Label* Look::createSliderTextBox (juce::Slider& slider)
{
    auto* box = norlui::Look::createSliderTextBox (slider);

    // This font and the text colour do not show at rest, where drawLabel chooses its own; the
    // editing colours below apply once the box is opened for typing.
    box->setFont (mono (13.0f, false));
    box->setColour (juce::Label::textColourId, col::label);
    box->setColour (juce::Label::textWhenEditingColourId, col::ink);
    box->setColour (juce::Label::backgroundWhenEditingColourId, col::glass2);
    box->setColour (juce::Label::outlineWhenEditingColourId, col::vfd);
    return box;
}
} // namespace norlui::cockpit
