/*
 * Paints the parts that the panel's controls share, working only from the arguments and the
 * panel's colours and fonts. Where a clip is needed it is set inside a saved graphics state, so
 * the caller's clip returns afterwards; functions that save no state leave their last colour or
 * font set. segMeter takes its counts from segMeterLights, so a caller can compare those to learn
 * whether a bar would look different.
 */
#include "CockpitDrawing.h"

#include "Fonts.h"
#include "Palette.h"

#include <cmath>

namespace norlui::cockpit
{
namespace
{
// A level that is not a number lights nothing rather than an arbitrary count.
float fraction (float v) noexcept { return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f; }

// Shared by segMeterLights and segMeter, so the counts match the segments drawn.
constexpr int kMeterSegments = 12;
} // namespace

void window (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    g.setGradientFill (juce::ColourGradient::vertical (col::glass, r.getY(), col::glass2, r.getBottom()));
    g.fillRoundedRectangle (r, corner);

    // The ring strokes reach past the rounded edge, so the rest is clipped to the glass.
    juce::Graphics::ScopedSaveState state (g);
    juce::Path glass;
    glass.addRoundedRectangle (r, corner);
    g.reduceClipRegion (glass);

    // Each outline sits one step lower than it is inset, so the shadow is heaviest under the top
    // edge, where light from above would be cut off by the bezel.
    constexpr int kShadowAlphas[] = { 0x38, 0x2B, 0x1F, 0x12 };

    for (int i = 0; i < 4; ++i)
    {
        // The ring tops lie 2, 4, 6 and 8 pixels below the window's top. In a window at least 7
        // pixels high the bottoms all lie 1 pixel below its lower edge, where the clip hides them.
        const auto d = 0.5f + static_cast<float> (i);
        const juce::Rectangle<float> ring (r.getX() + d, r.getY() + 2.0f * d + 1.0f, juce::jmax (0.0f, r.getWidth() - 2.0f * d),
                                           juce::jmax (0.0f, r.getHeight() - 2.0f * d));
        g.setColour (withAlphaByte (juce::Colours::black, kShadowAlphas[i]));
        g.drawRoundedRectangle (ring, corner, 1.5f);
    }

    g.setColour (withAlphaByte (juce::Colours::white, 0x12));
    g.drawLine (r.getX() + corner, r.getBottom() - 0.5f, r.getRight() - corner, r.getBottom() - 0.5f, 1.0f);
}

void sheen (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    juce::Graphics::ScopedSaveState state (g);
    juce::Path glass;
    glass.addRoundedRectangle (r, corner);
    g.reduceClipRegion (glass);

    // The gradient ends where the filled strip ends, so the sheen fades out without a visible
    // lower edge.
    const auto bottom = r.getY() + 0.42f * r.getHeight();
    g.setGradientFill (juce::ColourGradient::vertical (withAlphaByte (juce::Colours::white, 0x0E), r.getY(),
                                                       juce::Colours::white.withAlpha (0.0f), bottom));
    g.fillRect (r.withHeight (0.42f * r.getHeight()));
}

void bracket (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, float alpha)
{
    const auto font = sans (9.0f, 1, 0.18f);
    // Keeps 8 pixels free on each side of the text. In an area 200 wide from x = 0, a text 44 wide
    // gives a gap of 60, and the rule runs from 0.5 to 70 and from 130 to 199.5.
    const auto gap = font.getStringWidthFloat (text) + 16.0f;
    const auto cx = r.getCentreX();
    const auto ym = r.getY() + 5.0f;
    const auto left = r.getX() + 0.5f;
    const auto right = r.getRight() - 0.5f;

    g.setColour (col::rule.withMultipliedAlpha (alpha));
    g.drawLine (left, ym, cx - gap / 2.0f, ym, 1.0f);
    g.drawLine (cx + gap / 2.0f, ym, right, ym, 1.0f);
    g.drawLine (left, ym, left, ym + 6.0f, 1.0f);
    g.drawLine (right, ym, right, ym + 6.0f, 1.0f);

    g.setFont (font);
    g.setColour (col::legend.withMultipliedAlpha (alpha));
    g.drawText (text, juce::Rectangle<float> (cx - gap / 2.0f, r.getY(), gap, 10.0f), juce::Justification::centred, false);
}

void focusMark (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    g.setColour (withAlphaByte (col::vfd, 0xE0));
    // Inset by half the stroke width, so the line's outer edge falls on the area's edge.
    g.drawRoundedRectangle (area.reduced (0.75f), corner, 1.5f);
}

SegMeterLights segMeterLights (float level, float hold) noexcept
{
    // Rounds to the nearest segment: a level of 0.5 lights 6, and a hold of 0.8 gives 9.6, which
    // marks segment 10.
    const auto lit = juce::roundToInt (fraction (level) * kMeterSegments);
    const auto peak = juce::roundToInt (fraction (hold) * kMeterSegments);

    // A peak in the bottom segment, or inside the lit ones, is not marked apart.
    return { lit, peak >= 2 && peak > lit ? peak : 0 };
}

void segMeter (juce::Graphics& g, juce::Rectangle<float> r, float level, float hold, int, int)
{
    constexpr int kSegments = kMeterSegments;
    constexpr int kFirstHot = 10;
    constexpr float kGap = 2.0f;

    // Eleven gaps take 22 pixels, so a bar 118 high has segments of 8. The limit keeps lower bars
    // from getting a negative height.
    const auto s = juce::jmax (0.0f, (r.getHeight() - kGap * (kSegments - 1)) / kSegments);
    const auto [lit, peak] = segMeterLights (level, hold);

    for (int i = 0; i < kSegments; ++i)
    {
        const auto fi = static_cast<float> (i);
        const juce::Rectangle<float> segment (r.getX(), r.getBottom() - (fi + 1.0f) * s - kGap * fi, r.getWidth(), s);
        const auto c = i >= kFirstHot ? col::hot : col::vfd;

        // peak counts from 1 and i from 0; a peak of 0 becomes -1, which matches no segment.
        if (i < lit || i == peak - 1)
        {
            // The halo grows by 1.5 pixels, less than the gap of 2, so it does not reach the
            // neighbouring segments.
            g.setColour (withAlphaByte (c, 0x2E));
            g.fillRoundedRectangle (segment.expanded (1.5f), 2.0f);
            g.setColour (c);
            g.fillRoundedRectangle (segment, 1.0f);
        }
        else
        {
            g.setColour (withAlphaByte (c, 0x1A));
            g.fillRoundedRectangle (segment, 1.0f);
        }
    }
}

void glow (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font, juce::Colour colour,
           juce::Justification)
{
    g.setFont (font);
    g.setColour (withAlphaByte (colour, 0x29));

    // Four faint copies, each shifted by one pixel, form the halo. The text itself is drawn last
    // so its shape stays sharp on top.
    for (auto [dx, dy] :
         { std::pair { -1.0f, 0.0f }, std::pair { 1.0f, 0.0f }, std::pair { 0.0f, -1.0f }, std::pair { 0.0f, 1.0f } })
        g.drawText (text, area.translated (dx, dy), juce::Justification::centredLeft, false);

    g.setColour (colour);
    g.drawText (text, area, juce::Justification::centredLeft, false);
}
} // namespace norlui::cockpit
