/*
 * Draws everything of the panel that is not a control of its own, from back to front: shadow,
 * face, mark and title, windows with their contents, then legends, brackets, knob captions and
 * footer. What the windows show comes from state that the timer refreshes, such as levels, holds,
 * programLine and parameterLine; painting only reads it. The same bar geometry and level scale
 * serve the drawing and meterLights, from which the timer decides whether the meter needs a
 * repaint. The glass reflection waits for paintOverChildren, and neither pass draws its content
 * until revealed is set.
 */
#include "MakersMark.h"
#include "TLEditor.h"

#include <cmath>

namespace
{
namespace cockpit = norlui::cockpit;
namespace col = norlui::cockpit::col;

// The meter shows -48 dB to +3 dB, so 0 dB sits at 48/51 of its height.
constexpr float kMeterFloorDb = -48.0f;
constexpr float kMeterSpanDb = 51.0f;

// Turns a linear peak into a share of the bar's height. A peak of 1.0 is 0 dB and gives 48/51,
// about 0.94; 0.5 is about -6 dB and gives 42/51, about 0.82.
float meterFraction (float v)
{
    // Written as a negated test so that NaN ends here too, along with zero and negative values
    // that have no usable logarithm.
    if (! (v > 0.0f))
        return 0.0f;

    // The -60 dB limit lies below the meter's floor, so whatever it catches still comes out as 0
    // after the clamp.
    const float db = std::max (20.0f * std::log10 (v), -60.0f);
    return juce::jlimit (0.0f, 1.0f, (db - kMeterFloorDb) / kMeterSpanDb);
}

// Scales the alpha a colour already has instead of replacing it: 200 at 0.8 becomes 160. The cap
// matters for factors above 1, where 200 at 1.5 would give 300.
juce::Colour withMultipliedAlphaByte (juce::Colour colour, float factor)
{
    return norlui::withAlphaByte (colour, std::min (255, juce::roundToInt (colour.getAlpha() * factor)));
}

} // namespace

//==============================================================================
void TLEditor::paint (juce::Graphics& g)
{
    g.fillAll (col::room);

    // Until the fonts are warm the window shows only the room colour.
    if (! revealed)
        return;

    const float dim = processorRef.nightMode.load() ? kNightAlpha : 1.0f;

    // The timer repaints small areas thirty times a second: whatever lies wholly outside the
    // area being painted is skipped rather than drawn into nothing.
    const auto needed = [&g] (juce::Rectangle<float> area) {
        // Rounding outwards keeps pixels that the area covers only in part.
        return g.clipRegionIntersects (area.getSmallestIntegerContainer());
    };

    // Inside this the opaque face hides the shadow and no edge passes.
    const auto faceInterior = panel.reduced (12.0f);
    // The inset equals the corner radius, so a clip inside it touches no rounded corner, edge line
    // or highlight.
    const bool nearEdge = ! faceInterior.contains (g.getClipBounds().toFloat());

    // Panel shadow: layers that overlap more towards the panel.
    if (nearEdge)
    {
        const auto shadow = panel.translated (0.0f, 10.0f);
        g.setColour (norlui::withAlphaByte (juce::Colours::black, 0x20));
        // Each layer adds alpha 32 of 255. Ten units outside the shifted panel only the widest
        // layer counts, one unit outside all six do. Adding e to the radius keeps the corners
        // concentric.
        for (const float e : { 10.8f, 9.0f, 7.2f, 5.4f, 3.6f, 1.8f })
            g.fillRoundedRectangle (shadow.expanded (e), 12.0f + e);
    }

    // Face, edge and the highlight along the top.
    g.setGradientFill (juce::ColourGradient::vertical (col::faceTop, panel.getY(), col::faceBot, panel.getBottom()));
    // The gradient is tied to the panel's height and not to the clip, so a small repaint gets the
    // same shades as a full one.
    if (nearEdge)
        g.fillRoundedRectangle (panel, 12.0f);
    else
        g.fillRect (faceInterior);

    if (nearEdge)
    {
        g.setColour (col::edge);
        // Half a unit inwards, because a stroke is centred on its path and would otherwise spill
        // half its width over the panel's edge.
        g.drawRoundedRectangle (panel.reduced (0.5f), 12.0f, 1.0f);
        g.setColour (norlui::withAlphaByte (juce::Colours::white, 0x0D));
        g.drawLine (panel.getX() + 12.0f, panel.getY() + 1.5f, panel.getRight() - 12.0f, panel.getY() + 1.5f, 1.0f);
    }

    const juce::Point<float> markCentre (panel.getX() + 36.0f, panel.getY() + 36.0f);
    // Both corners are the same point, so this is an empty rectangle grown into a 48 by 48 square.
    if (needed (juce::Rectangle<float> (markCentre, markCentre).expanded (24.0f)))
        norl::MakersMark (markCentre).draw (g);

    // The floor starts the one-unit line on a whole coordinate, which keeps it from smearing over
    // two columns.
    g.setColour (col::divider);
    g.fillRect (juce::Rectangle<float> (std::floor (panel.getX()) + 68.0f, markCentre.y - 17.0f, 1.0f, 34.0f));

    if (needed (juce::Rectangle<float> (panel.getX() + 82.0f, markCentre.y - 12.0f, 200.0f, 24.0f)))
    {
        const auto titleFont = norlui::sans (17.0f, 2, 0.14f);
        g.setFont (titleFont);
        g.setColour (norl::kLogoGrey);
        g.drawText ("TELLANE",
                    juce::Rectangle<float> (panel.getX() + 82.0f, markCentre.y - 12.0f,
                                            titleFont.getStringWidthFloat ("TELLANE") + 4.0f, 24.0f),
                    juce::Justification::centredLeft, false);
    }

    // The window backgrounds come before their contents, which would otherwise be covered.
    for (const auto& w : { programWindow, parameterWindow, meterWindow })
        if (needed (w))
            cockpit::window (g, w, 8.0f);

    // Program number, 01 to 05.
    if (needed (programWindow))
    {
        const auto digits = programNumber();
        const juce::Rectangle<float> box (programWindow.getX() + 16.0f, programWindow.getY() + 18.0f,
                                          std::max (0.0f, programWindow.getWidth() - 32.0f),
                                          std::max (0.0f, programWindow.getHeight() - 36.0f));
        // Two digits share the box with a gap of 12: a box 68 wide gives digits of 28. A box
        // narrower than the gap makes this negative, hence the limits on both rectangles below.
        const float digitWidth = (box.getWidth() - 12.0f) / 2.0f;
        const auto first = box.withWidth (std::max (0.0f, digitWidth));
        const auto second = juce::Rectangle<float>::leftTopRightBottom (
            first.getRight() + 12.0f, box.getY(), std::max (first.getRight() + 12.0f, box.getRight()), box.getBottom());
        cockpit::sevenSeg (g, digits[0], first, col::led);
        cockpit::sevenSeg (g, digits[1], second, col::led);
    }

    // Two text lines of sixteen 5 x 7 cells, centred as one block with two empty rows between.
    if (needed (parameterWindow))
    {
        // Sixteen cells of five dots with one empty column between them make 95 columns; 7 + 2 + 7
        // makes 16 rows. The tighter direction decides: a window of 226 by 74 allows 2 across and
        // 3 down, so the pitch is 2.
        const float pitch =
            std::min ((parameterWindow.getHeight() - 26.0f) / 16.0f, (parameterWindow.getWidth() - 36.0f) / 95.0f);
        const auto centre = parameterWindow.getCentre();
        // From the first to the last of 95 columns there are 94 steps, and 15 between 16 rows; the
        // origin lies half of each from the centre.
        const juce::Point<float> origin (centre.x - 47.0f * pitch, centre.y - 7.5f * pitch);
        cockpit::dotMatrix (g, programLine, 16, origin, pitch, col::vfd);
        cockpit::dotMatrix (g, parameterLine, 16, origin.translated (0.0f, 9.0f * pitch), pitch, col::vfd);
    }

    // Meter: IN on the left, OUT L and OUT R on the right, the scale between.
    if (needed (meterWindow))
    {
        // The bars, levels and holds share one order, IN, OUT L, OUT R, which the timer also uses
        // when it collects the peaks.
        const auto bars = meterBars();
        for (size_t m = 0; m < bars.size(); ++m)
            cockpit::segMeter (g, bars[m], meterFraction (levels[m]), meterFraction (holds[m]));

        g.setFont (norlui::mono (9.5f, false));
        g.setColour (col::legend);
        const float scaleLeft = bars[0].getRight() + 2.0f;
        const float scaleWidth = bars[1].getX() - 2.0f - scaleLeft;
        // These fractions repeat the sum in meterFraction by hand, (-12 + 48) / 51 for the middle
        // one, so a change to the meter's range must be made here as well.
        for (const auto& [text, fraction] :
             { std::pair { "0", 48.0f / 51.0f }, std::pair { "-12", 36.0f / 51.0f }, std::pair { "-48", 0.0f } })
        {
            const float y = bars[0].getBottom() - fraction * bars[0].getHeight();
            g.drawText (norlui::minus (text), juce::Rectangle<float> (scaleLeft, y - 6.0f, scaleWidth, 12.0f),
                        juce::Justification::centred, false);
        }

        g.setFont (norlui::sans (9.0f, 2, 0.14f));
        g.setColour (col::label);
        const float captionY = meterWindow.getY() + 9.0f;
        // 5.5 is half the bar width set in meterBars, and 14 is half the caption's box.
        g.drawText ("IN", juce::Rectangle<float> (bars[0].getX() + 5.5f - 14.0f, captionY, 28.0f, 12.0f),
                    juce::Justification::centred, false);
        g.drawText ("OUT",
                    juce::Rectangle<float>::leftTopRightBottom (bars[1].getX() - 6.0f, captionY, bars[2].getRight() + 6.0f,
                                                                captionY + 12.0f),
                    juce::Justification::centred, false);
    }

    // Legends under the windows.
    if (needed (juce::Rectangle<float>::leftTopRightBottom (programWindow.getX(), programWindow.getBottom() + 8.0f,
                                                            meterWindow.getRight() + 10.0f, programWindow.getBottom() + 18.0f)))
    {
        g.setFont (norlui::sans (8.5f, 1, 0.18f));
        g.setColour (col::legend);
        // The text goes through the UTF-8 reader because the last legend holds a two-byte middle
        // dot.
        const auto legend = [&g] (const char* text, juce::Rectangle<float> window) {
            g.drawText (juce::String (juce::CharPointer_UTF8 (text)),
                        juce::Rectangle<float> (window.getX(), window.getBottom() + 8.0f, window.getWidth(), 10.0f),
                        juce::Justification::centred, false);
        };
        legend ("PROGRAM", programWindow);
        legend ("PROGRAM / PARAMETER", parameterWindow);
        // Widened to give the longest legend room; the clip test above allows for the same 10
        // units on the right.
        legend ("LEVEL dB \xc2\xb7 PEAK HOLD", meterWindow.expanded (10.0f, 0.0f));
    }

    // Group brackets and the knob captions fade with the controls at night.
    const auto bracketOver = [this] (juce::Rectangle<float> area) { return area.withY (controlsTop).withHeight (10.0f); };
    if (needed (bracketOver (keysArea)))
        cockpit::bracket (g, bracketOver (keysArea), "PROGRAM", dim);
    // The key must be visible as well as on, so a toggle left on while the key is hidden still
    // reads EDIT.
    if (needed (bracketOver (knobsArea)))
        cockpit::bracket (g, bracketOver (knobsArea), detailKey.isVisible() && detailKey.getToggleState() ? "DETAIL" : "EDIT",
                          dim);
    if (needed (bracketOver (outputArea)))
        cockpit::bracket (g, bracketOver (outputArea), "OUTPUT", dim);

    g.setFont (norlui::sans (9.5f, 2, 0.14f));
    g.setColour (withMultipliedAlphaByte (col::label, dim));
    // The editor draws the captions, not the knobs, so showing or hiding a knob needs a repaint of
    // the editor below it too.
    for (const auto& entry : knobs)
    {
        const auto& knob = *entry.second->knob;
        if (! knob.isVisible())
            continue;

        const auto k = knob.getBounds().toFloat();
        if (needed (juce::Rectangle<float> (k.getX() - 10.0f, k.getBottom() + 1.0f, k.getWidth() + 20.0f, 14.0f)))
            g.drawText (entry.second->label,
                        juce::Rectangle<float> (k.getX() - 10.0f, k.getBottom() + 1.0f, k.getWidth() + 20.0f, 14.0f),
                        juce::Justification::centred, false);
    }

    const juce::Rectangle<float> footer (panel.getX() + 20.0f, panel.getBottom() - 24.0f, 420.0f, 14.0f);
    // This return ends the whole paint, so anything drawn regardless of the footer belongs above
    // it.
    if (! needed (footer))
        return;

    g.setFont (norlui::sans (8.5f, 1, 0.18f));
    // A fixed factor rather than dim: the footer does not fade at night.
    g.setColour (withMultipliedAlphaByte (col::legend, 0.8f));
    g.drawText ("NORL AUDIO     MADE IN THE UK     MONO IN, STEREO OUT     V" + juce::String (JucePlugin_VersionString), footer,
                juce::Justification::centredLeft, false);
}

// Gives two characters, as paint reads digits 0 and 1. The enum counts from zero, so value 0 shows
// as 01; with no program selected it shows hall's number.
juce::String TLEditor::programNumber() const
{
    const auto program = selectedProgram().value_or (norl::Program::hall);
    return juce::String (static_cast<int> (program) + 1).paddedLeft ('0', 2);
}

// The output bars are placed from the right: in a window at x = 0 and 100 wide, IN starts at 12,
// OUT L at 61 and OUT R at 77, ending 12 short of the edge. The height leaves 26 above for the
// captions and 10 below.
std::array<juce::Rectangle<float>, 3> TLEditor::meterBars() const
{
    const float x0 = meterWindow.getX() + 12.0f;
    const float inner = std::max (0.0f, meterWindow.getWidth() - 24.0f);
    constexpr float barWidth = 11.0f;
    const float barHeight = std::max (0.0f, meterWindow.getHeight() - 36.0f);
    const float barTop = meterWindow.getY() + 26.0f;
    return { juce::Rectangle<float> (x0, barTop, barWidth, barHeight),
             { x0 + inner - barWidth - 16.0f, barTop, barWidth, barHeight },
             { x0 + inner - barWidth, barTop, barWidth, barHeight } };
}

// Uses the same fractions as paint, so equal lights mean the level can move without a visible
// change and the timer can skip the repaint.
norlui::cockpit::SegMeterLights TLEditor::meterLights (size_t meter) const
{
    return cockpit::segMeterLights (meterFraction (levels[meter]), meterFraction (holds[meter]));
}

void TLEditor::paintOverChildren (juce::Graphics& g)
{
    if (! revealed)
        return;

    // The glass reflection lies over what the windows show.
    for (const auto& w : { programWindow, parameterWindow, meterWindow })
        if (g.clipRegionIntersects (w.getSmallestIntegerContainer()))
            cockpit::sheen (g, w, 8.0f);
}

// The same colour as the editor's own background, so the window looks evenly blank until reveal
// hides the cover.
void TLEditor::Cover::paint (juce::Graphics& g) { g.fillAll (col::room); }
