// The decay picture of `tellane-render --analyze`, drawn with the framework's graphics in the
// panel's own colours and embedded fonts rather than with a plotting library such as PLplot.
// Why: the picture sits beside the panel in the README and should read as part of the same
// product; the embedded fonts make it the same on every machine (no installed font takes part,
// so the pictures in docs/ can be remade exactly and tests can rely on them); the renderer gains
// no run-time dependency (a plotting library and its dynamically loaded output drivers) and keeps
// its own safe file writing, where PLplot writes its output file itself and ends the process on
// an internal error. The charts need little of a plotting library: the bands are nine fixed
// categories, levels run in fixed decibel steps, and the one general axis (time) takes its ticks
// from analysis::axisTicks, which is tested.

#include "DecayPicture.h"

#include <Fonts.h>
#include <Palette.h>

#include <algorithm>
#include <cmath>

namespace norlrender
{
namespace
{
namespace colours = norlui::colours;

// Orange and teal change meaning between panels: left and right channel in the envelope and echo
// charts, impulse response and noise bursts in the band chart. Each chart therefore needs its own
// legend.
const juce::Colour kLeft = colours::orange;
const juce::Colour kRight = colours::teal;
const juce::Colour kBursts = colours::teal;

constexpr float kMargin = 24.0f;
constexpr float kGutter = 12.0f;
// Measured from the picture's top edge, margin included. drawDecayPicture hands drawHeader 96 - 24
// + 12 = 84 pixels, and the header's three rows take 18 + 40 + 22 = 80 of them, so a taller row
// needs a larger value here.
constexpr float kHeaderHeight = 96.0f;

/** The mark of a decay time fitted over 20 dB (T20) rather than 30: a degree sign, spelt out in
    UTF-8, which a narrow string literal would hand to juce::String as two Latin-1 characters. */
juce::String t20Mark() { return juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")); }

/** A chart's plotting area and the values at its edges. */
struct Axes
{
    juce::Rectangle<float> area;
    // x0 and y0 belong to the left and bottom edges, x1 and y1 to the right and top. Each pair
    // must differ, since both mappings divide by the difference.
    double x0, x1, y0, y1;

    // Linear and not clamped: a value outside x0 to x1 lands outside the area, so callers clip or
    // stop early. In the band chart, running from -0.5 to 8.5, band 0 falls at 0.5 / 9 of the
    // width, the middle of the first of nine slots.
    float x (double v) const noexcept { return area.getX() + static_cast<float> ((v - x0) / (x1 - x0)) * area.getWidth(); }

    // Measured up from the bottom edge because pixel rows grow downwards. With y0 = -100 and y1 =
    // 0, a level of -20 dB sits 80 % of the height above the bottom.
    float y (double v) const noexcept { return area.getBottom() - static_cast<float> ((v - y0) / (y1 - y0)) * area.getHeight(); }
};

juce::Font label (float size = 11.0f) { return norlui::mono (size, false); }

/** Text with typographic minus signs, as the panel prints numbers. */
juce::String number (double value, int places)
{
    const auto text = juce::String (value, places);
    // The test runs on the formatted text, so it follows the rounding that is actually printed:
    // -0.04 at one place gives "-0.0", nothing is left after the removal, and "0.0" is printed.
    // For -0.5 the 5 remains and the sign stays.
    const bool zero = text.removeCharacters ("-0.").isEmpty();
    return norlui::minus (zero ? text.removeCharacters ("-") : text); // no "-0" for a value that rounds to 0
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Font font, juce::Colour colour, juce::Rectangle<float> box,
               juce::Justification justification)
{
    g.setFont (font);
    g.setColour (colour);
    // The last argument turns the ellipsis off, so text too wide for its box is cut without a
    // mark. Callers that size a box from the measured text add a few pixels for this reason.
    g.drawText (text, box, justification, false);
}

/** The panel's well with its title and caption; returns the space inside. */
juce::Rectangle<float> drawPanel (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& title,
                                  const juce::String& caption)
{
    g.setColour (colours::well);
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (colours::line);
    // A stroke is centred on its outline, so the half pixel inset keeps the one pixel line inside
    // the filled box.
    g.drawRoundedRectangle (box.reduced (0.5f), 6.0f, 1.0f);

    // These insets and the 20 and 16 pixel rows below are taken off in place, so what is returned
    // starts under the caption. drawLevelGrid relies on the 16 pixels at the side for part of its
    // labels.
    auto inside = box.reduced (16.0f, 12.0f);
    auto heading = inside.removeFromTop (20.0f);
    drawText (g, title, norlui::sans (15.0f, 2, 0.02f), colours::text, heading, juce::Justification::centredLeft);
    drawText (g, caption, label (11.0f), colours::mute, inside.removeFromTop (16.0f), juce::Justification::centredLeft);
    return inside;
}

/** Horizontal grid lines and their labels on the left, at the given values. */
void drawLevelGrid (juce::Graphics& g, const Axes& axes, const std::vector<double>& values, int places, const juce::String& unit)
{
    for (const double v : values)
    {
        const float y = axes.y (v);
        g.setColour (colours::grid.brighter (0.25f));
        g.drawHorizontalLine (juce::roundToInt (y), axes.area.getX(), axes.area.getRight());
        // The label box starts 54 pixels left of the plot and ends 6 short of it. The charts trim
        // only 48 pixels on that side, and the other 6 come out of the panel's own padding.
        drawText (g, number (v, places) + unit, label(), colours::mute, { axes.area.getX() - 54.0f, y - 7.0f, 48.0f, 14.0f },
                  juce::Justification::centredRight);
    }
}

/** Time ticks under the plot, in ms below a second and in s from there. */
void drawTimeAxis (juce::Graphics& g, const Axes& axes)
{
    // The ticks are computed in the unit that is printed, so that they are round numbers there,
    // and divided by the scale again to find their place. An axis that ends at exactly 1 s is
    // already labelled in seconds.
    const bool inMs = axes.x1 < 1.0;
    const double scale = inMs ? 1000.0 : 1.0;
    const auto ticks = analysis::axisTicks (axes.x0 * scale, axes.x1 * scale, 8);
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
    // Decimals follow the tick step, not the values: a step of 50 prints none, 0.5 prints one and
    // 0.05 prints two. A lone tick has no step and counts as 1, thus no decimals.
    const int places = step >= 1.0 ? 0 : step >= 0.1 ? 1 : 2;

    for (const double t : ticks)
    {
        const float x = axes.x (t / scale);
        g.setColour (colours::grid.brighter (0.25f));
        g.drawVerticalLine (juce::roundToInt (x), axes.area.getY(), axes.area.getBottom());
        drawText (g, number (t, places), label(), colours::mute, { x - 30.0f, axes.area.getBottom() + 4.0f, 60.0f, 14.0f },
                  juce::Justification::centredTop);
    }
    // The unit goes in a second row, from 18 to 32 pixels under the plot, which is why charts with
    // a time axis trim 32 pixels at the bottom.
    drawText (g, inMs ? "ms" : "s", label(), colours::mute,
              { axes.area.getRight() - 40.0f, axes.area.getBottom() + 18.0f, 40.0f, 14.0f }, juce::Justification::centredRight);
}

/** A small legend entry: a swatch and its text; returns the entry's width. */
float drawLegend (juce::Graphics& g, float x, float y, juce::Colour colour, const juce::String& text)
{
    g.setColour (colour);
    g.fillRoundedRectangle (x, y + 3.0f, 10.0f, 10.0f, 2.0f);
    const auto font = label();
    const float width = font.getStringWidthFloat (text);
    drawText (g, text, font, colours::dim, { x + 15.0f, y, width + 4.0f, 16.0f }, juce::Justification::centredLeft);
    // Swatch and gap, then the text, then 18 pixels of space: added to x, this is where the next
    // entry starts.
    return 15.0f + width + 18.0f;
}

//==============================================================================
void drawDecayByBand (juce::Graphics& g, juce::Rectangle<float> box, const DecayReport& report)
{
    using analysis::FitRange;

    // One maximum over both sets gives the paired bars a common scale. It stays 0 when no fit has
    // a positive time, and the check further down then replaces the chart with a message.
    double longest = 0.0;
    for (const auto* fits : { &report.impulseFits, &report.burstFits })
        for (const auto& fit : *fits)
            longest = std::max (longest, fit.rt60);

    auto inside = drawPanel (g, box, "Decay time by octave band", decayCaption (report));

    // A reason in noDecay takes the place of the whole chart. Title and caption are already drawn
    // at this point, and the fits are not plotted even if they hold values.
    if (report.noDecay.isNotEmpty())
    {
        auto note = inside.withSizeKeepingCentre (inside.getWidth() - 40.0f, 80.0f);
        drawText (g, "No decay to measure", norlui::sans (16.0f, 1, 0.0f), colours::dim, note.removeFromTop (28.0f),
                  juce::Justification::centred);
        g.setFont (norlui::sans (13.0f, 0, 0.0f));
        g.setColour (colours::mute);
        // Wraps the reason over at most three lines. The minimum scale of 1.0 keeps the letters
        // from being squeezed to fit.
        g.drawFittedText (report.noDecay, note.toNearestInt(), juce::Justification::centredTop, 3, 1.0f);
        return;
    }

    inside.removeFromTop (8.0f);
    const float legendY = inside.getY();
    inside.removeFromTop (22.0f);
    // Room for the two rows of printed times under the 20 pixels of the band names: they start 15
    // pixels apart and are 14 high, so they use 29 of the 34.
    const float valueRows = 34.0f;
    // The x axis counts bands, with half a slot of room at both ends, so band b is centred on the
    // value b. The upper y value of 1.0 is a placeholder until the ticks are known; the message
    // below needs only the area.
    Axes axes { inside.withTrimmedLeft (48.0f).withTrimmedBottom (20.0f + valueRows), -0.5,
                static_cast<double> (analysis::kNumBands) - 0.5, 0.0, 1.0 };

    if (! (longest > 0.0))
    {
        drawText (g, "No band fell 25 dB within the " + number (report.analysedSeconds, 1) + " s analysed",
                  norlui::sans (14.0f, 1, 0.0f), colours::dim, axes.area, juce::Justification::centred);
        return;
    }

    const auto ticks = analysis::axisTicks (0.0, longest * 1.12, 5);
    // The axis leaves 12 % above the longest bar, so 2.5 s asks for at least 2.8 s, and it is
    // stretched if the last tick lies higher, which would otherwise put its grid line above the
    // plot. The tick list must not be empty here.
    axes.y1 = std::max (longest * 1.12, ticks.back());
    const int places = ticks.size() > 1 && ticks[1] - ticks[0] < 1.0 ? 1 : 0;
    drawLevelGrid (g, axes, ticks, places, " s");

    float x = axes.area.getX();
    x += drawLegend (g, x, legendY, kLeft, "impulse response, Schroeder curve");
    drawLegend (g, x, legendY, kBursts, "mean of " + juce::String (report.bursts) + " noise bursts");

    const float slot = axes.area.getWidth() / static_cast<float> (analysis::kNumBands);
    // Each bar takes 30 % of its slot. The pair stands 2 pixels apart around the centre, and about
    // 40 % of the slot is left to separate it from the next band.
    const float barWidth = slot * 0.3f;
    const auto valueFont = label (10.5f);
    for (size_t b = 0; b < analysis::kNumBands; ++b)
    {
        const float centre = axes.x (static_cast<double> (b));
        // The order matters: entry 0 is drawn left of the centre with its time in the upper row,
        // entry 1 on the right with its time in the lower row. The pointers refer into the report,
        // which outlives the loop.
        const std::pair<const analysis::DecayFit*, juce::Colour> bars[] = { { &report.impulseFits[b], kLeft },
                                                                            { &report.burstFits[b], kBursts } };
        for (size_t k = 0; k < 2; ++k)
        {
            const auto& [fit, colour] = bars[k];
            const float left = k == 0 ? centre - barWidth - 1.0f : centre + 1.0f;
            const float rowY = axes.area.getBottom() + 20.0f + 15.0f * static_cast<float> (k);
            // Times below 10 s get two decimals and longer ones a single decimal. A band without a
            // valid fit gets a dash, which tells "not measured" apart from a very short decay.
            auto text = juce::String (fit->valid() ? number (fit->rt60, fit->rt60 < 10.0 ? 2 : 1) : "-");
            if (fit->range == FitRange::t20)
                text << t20Mark();
            drawText (g, text, valueFont, colour, { centre - slot / 2.0f, rowY, slot, 14.0f }, juce::Justification::centred);

            // Only the bar is skipped. The dash above and the band's name below are still drawn,
            // so the columns stay complete.
            if (! fit->valid())
                continue;
            const float top = axes.y (fit->rt60);
            // A fit that is not over the full 30 dB is drawn paler, so the weaker basis shows in
            // the bar as well as in the mark on its number.
            g.setColour (colour.withAlpha (fit->range == FitRange::t30 ? 1.0f : 0.6f));
            g.fillRect (juce::Rectangle<float> (left, top, barWidth, axes.area.getBottom() - top));
        }

        drawText (g, analysis::kBandLabels[b], label (11.0f), colours::dim,
                  { centre - slot / 2.0f, axes.area.getBottom() + 4.0f, slot, 14.0f }, juce::Justification::centred);
    }

    // Drawn after the bars, so that the base line stays whole across their feet.
    g.setColour (colours::line);
    g.drawHorizontalLine (juce::roundToInt (axes.area.getBottom()), axes.area.getX(), axes.area.getRight());
    drawText (g, "Hz", label(), colours::mute, { axes.area.getX() - 48.0f, axes.area.getBottom() + 4.0f, 40.0f, 14.0f },
              juce::Justification::centredRight);
}

//==============================================================================
void drawEnvelope (juce::Graphics& g, juce::Rectangle<float> box, const DecayReport& report)
{
    auto inside = drawPanel (g, box, "Impulse response envelope",
                             norlui::minus ("RMS level in " + number (report.envelopeStepSeconds * 1000.0, 0)
                                            + " ms steps, dB relative to the impulse"));

    // A floor far below the chart, so that empty envelopes still leave a usable number.
    double loudest = -300.0;
    size_t lastAudible = 0;
    for (const auto& levels : report.envelopeDb)
        for (const double v : levels)
            loudest = std::max (loudest, v);
    // The next multiple of 10 that leaves at least 1 dB above the loudest step, but never under 0
    // dB: a loudest level of 3.2 gives 10, one of 9.5 gives 20, one of -12 gives 0. The chart then
    // spans a fixed 100 dB downwards.
    const double top = std::max (0.0, 10.0 * std::ceil ((loudest + 1.0) / 10.0));
    const double bottom = top - 100.0;
    // Keeps a count of steps, not an index (hence i + 1), so that multiplying it by the step
    // length reaches the end of the last step above the chart's bottom. The later of the two
    // channels decides.
    for (const auto& levels : report.envelopeDb)
        for (size_t i = 0; i < levels.size(); ++i)
            if (levels[i] > bottom)
                lastAudible = std::max (lastAudible, i + 1);

    // Up to where both channels have left the chart, on a whole tick.
    const double audible = std::max (0.02, static_cast<double> (lastAudible) * report.envelopeStepSeconds);
    const double scale = audible < 1.0 ? 1000.0 : 1.0;
    const auto spanTicks = analysis::axisTicks (0.0, audible * scale, 8);
    const double tickStep = spanTicks.size() > 1 ? spanTicks[1] - spanTicks[0] : audible * scale;
    // Rounds up to a whole tick: 0.43 s is 430 ms, and with a tick step of 50 that becomes 9
    // steps, or 0.45 s. The cap keeps the axis from running past the time that was analysed.
    // drawTimeAxis chooses its ticks afresh from this span.
    const double span = std::min (report.analysedSeconds, std::ceil (audible * scale / tickStep) * tickStep / scale);

    inside.removeFromTop (8.0f);
    const float legendY = inside.getY();
    inside.removeFromTop (22.0f);
    const Axes axes { inside.withTrimmedLeft (48.0f).withTrimmedBottom (32.0f), 0.0, span, bottom, top };

    std::vector<double> levels;
    // The small tolerance keeps the bottom line if the repeated subtraction should end a hair
    // below it. Over 100 dB this gives six lines.
    for (double v = top; v >= bottom - 1e-9; v -= 20.0)
        levels.push_back (v);
    drawLevelGrid (g, axes, levels, 0, " dB");
    drawTimeAxis (g, axes);

    float x = axes.area.getX();
    x += drawLegend (g, x, legendY, kLeft, "left");
    drawLegend (g, x, legendY, kRight, "right");

    // The clip keeps the curve, which may run below the chart, off the labels. It must be undone
    // by the matching restoreState before anything outside the plot is drawn.
    g.saveState();
    g.reduceClipRegion (axes.area.toNearestInt());
    for (size_t ch = 0; ch < 2; ++ch)
    {
        juce::Path path;
        const auto& env = report.envelopeDb[ch];
        for (size_t i = 0; i < env.size(); ++i)
        {
            // Each level covers a whole step, so its point goes to the middle: with 10 ms steps
            // the first lies at 5 ms.
            const double t = (static_cast<double> (i) + 0.5) * report.envelopeStepSeconds;
            if (t > span)
                break;
            // Levels are held 5 dB under the chart's bottom, so the line leaves through the edge
            // and runs on out of sight instead of lying along it. This also gives a level of minus
            // infinity a finite position.
            const auto point = juce::Point<float> (axes.x (t), axes.y (std::max (env[i], bottom - 5.0)));
            if (i == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }
        g.setColour ((ch == 0 ? kLeft : kRight).withAlpha (0.9f));
        g.strokePath (path, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved));
    }
    g.restoreState();
}

//==============================================================================
struct Stem
{
    // Both channels' peaks go into one list, so that one sort can rank them together; the channel
    // is kept for the colour.
    double seconds, levelDb;
    size_t channel;
};

void drawEchoes (juce::Graphics& g, juce::Rectangle<float> box, const DecayReport& report)
{
    const juce::String title = report.earlyPart ? "Early part of the impulse response" : "Echo pattern";
    auto inside = drawPanel (g, box, title, echoCaption (report));

    std::vector<Stem> stems;
    double loudest = -300.0;
    for (size_t ch = 0; ch < 2; ++ch)
        for (const auto& e : report.echoes[ch])
        {
            stems.push_back ({ e.seconds, e.levelDb, ch });
            loudest = std::max (loudest, e.levelDb);
        }

    // Room above the loudest peak for its label, and below the weakest a peak can have (the
    // range under the loudest) for its head, on the 12 dB grid.
    const double top = std::max (-40.0, 6.0 * std::ceil ((loudest + 9.0) / 6.0));
    // Works from the weakest level a peak may have, not the weakest found. With the loudest at
    // -6.5 dB and a 40 dB range, top is 6, reach is 52.5 and five steps of 12 put the bottom at
    // -54. Without peaks, top is -40 and the range alone gives a bottom of -88.
    const double reach = stems.empty() ? report.echoRangeDb : top - (loudest - report.echoRangeDb);
    const double bottom = top - 12.0 * std::ceil ((reach + 3.0) / 12.0);

    inside.removeFromTop (8.0f);
    const float legendY = inside.getY();
    inside.removeFromTop (22.0f);
    const Axes axes { inside.withTrimmedLeft (48.0f).withTrimmedBottom (32.0f), 0.0, report.echoSeconds, bottom, top };

    std::vector<double> levels;
    for (double v = top; v >= bottom - 1e-9; v -= 12.0)
        levels.push_back (v);
    drawLevelGrid (g, axes, levels, 0, " dB");
    drawTimeAxis (g, axes);

    float x = axes.area.getX();
    x += drawLegend (g, x, legendY, kLeft, "left");
    x += drawLegend (g, x, legendY, kRight, "right");
    drawText (g, "shaded: the response's peak level in each pixel column", label(), colours::mute,
              { x, legendY, axes.area.getRight() - x, 16.0f }, juce::Justification::centredLeft);

    g.saveState();
    g.reduceClipRegion (axes.area.toNearestInt());

    // The response's magnitude, column by column, as a shaded silhouette behind the stems.
    const int columns = juce::roundToInt (axes.area.getWidth());
    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto& samples = report.echoResponse[ch];
        juce::Path shape;
        shape.startNewSubPath (axes.area.getX(), axes.area.getBottom());
        for (int c = 0; c < columns; ++c)
        {
            // Splits the samples evenly over the columns: with 1000 columns and 4800 samples,
            // column 0 covers samples 0 to 3 and column 1 covers 4 to 8. With fewer samples than
            // columns, the first + 1 below gives each column one sample, repeated as needed.
            const auto first = static_cast<size_t> (static_cast<double> (c) / columns * static_cast<double> (samples.size()));
            const auto last = std::max (
                first + 1, static_cast<size_t> (static_cast<double> (c + 1) / columns * static_cast<double> (samples.size())));
            double peak = 0.0;
            for (size_t i = first; i < std::min (last, samples.size()); ++i)
                peak = std::max (peak, std::abs (samples[i]));
            // The logarithm of 0 is minus infinity, so a silent column gets a level 10 dB under
            // the chart. Quieter columns are held at that same level, and the clip hides this part
            // of the outline.
            const double db = peak > 0.0 ? 20.0 * std::log10 (peak) : bottom - 10.0;
            shape.lineTo (axes.area.getX() + static_cast<float> (c) + 0.5f, axes.y (std::max (db, bottom - 10.0)));
        }
        shape.lineTo (axes.area.getRight(), axes.area.getBottom());
        shape.closeSubPath();
        // Light enough for the grid and the other channel's shape to show through where they
        // overlap.
        g.setColour ((ch == 0 ? kLeft : kRight).withAlpha (0.22f));
        g.fillPath (shape);
    }

    // Stems, the right channel's a pixel and a half to the right where the two coincide.
    for (const auto& s : stems)
    {
        const float sx = axes.x (s.seconds) + (s.channel == 1 ? 1.5f : 0.0f);
        const float sy = axes.y (s.levelDb);
        const auto colour = s.channel == 0 ? kLeft : kRight;
        g.setColour (colour);
        g.drawLine (sx, axes.area.getBottom(), sx, sy, 1.5f);
        g.fillEllipse (sx - 3.5f, sy - 3.5f, 7.0f, 7.0f);
    }
    g.restoreState();

    // Labels for the strongest peaks, wherever one fits without covering another.
    std::vector<const Stem*> order;
    // These pointers refer into stems, so nothing may be added to or removed from that vector from
    // here on.
    for (const auto& s : stems)
        order.push_back (&s);
    // The strongest peaks choose their places first. Being stable, the sort leaves equal levels in
    // list order, the left channel before the right.
    std::stable_sort (order.begin(), order.end(), [] (const Stem* a, const Stem* b) { return a->levelDb > b->levelDb; });

    const auto font = label (10.5f);
    // Every stem's head stays visible; at most a dozen labels keep the chart readable.
    std::vector<juce::Rectangle<float>> placed;
    // Squares of the size of the drawn heads, entered before the first label is placed, so that a
    // label also keeps clear of the heads of weaker peaks.
    for (const auto& s : stems)
        placed.push_back (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ axes.x (s.seconds), axes.y (s.levelDb) }));
    int labels = 0;
    for (const auto* s : order)
    {
        const double ms = s->seconds * 1000.0;
        const juce::String time = number (ms, ms < 10.0 ? 2 : 1) + " ms";
        const juce::String level = number (s->levelDb, 1) + " dB";
        const float width = std::max (font.getStringWidthFloat (time), font.getStringWidthFloat (level)) + 6.0f;
        const float sx = axes.x (s->seconds);
        const float sy = axes.y (s->levelDb);
        // Above the head, else beside it on the right, else on the left.
        const juce::Rectangle<float> choices[] = { { sx - width / 2.0f, sy - 34.0f, width, 28.0f },
                                                   { sx + 7.0f, sy - 14.0f, width, 28.0f },
                                                   { sx - 7.0f - width, sy - 14.0f, width, 28.0f } };
        // A place fits if it lies within the plot's width, at most 8 pixels over its top or bottom
        // edge, and stays 3 pixels clear of everything already placed.
        const auto fits = [&] (const juce::Rectangle<float>& r) {
            return axes.area.expanded (0.0f, 8.0f).contains (r)
                   && std::none_of (placed.begin(), placed.end(),
                                    [&r] (const auto& other) { return other.expanded (3.0f).intersects (r); });
        };
        const auto* choice = std::find_if (std::begin (choices), std::end (choices), fits);
        // A peak without a free place goes unlabelled and the loop moves on to weaker ones, so the
        // labelled peaks are not necessarily the strongest twelve.
        if (choice == std::end (choices) || labels == 12)
            continue;
        const auto tag = *choice;
        ++labels;

        // Recorded so that the labels of weaker peaks keep clear of this one.
        placed.push_back (tag);
        // A mostly opaque patch in the panel's background colour keeps the text readable over
        // stems, grid and shading.
        g.setColour (colours::well.withAlpha (0.8f));
        g.fillRect (tag);
        const auto colour = (s->channel == 0 ? kLeft : kRight).brighter (0.3f);
        drawText (g, time, font, colour, tag.withHeight (14.0f), juce::Justification::centred);
        drawText (g, level, font, colours::dim, tag.withTrimmedTop (14.0f), juce::Justification::centred);
    }
}

//==============================================================================
void drawHeader (juce::Graphics& g, juce::Rectangle<float> box, const DecayReport& report)
{
    auto top = box.removeFromTop (18.0f);
    drawText (g, "TELLANE  DECAY PICTURE", norlui::sans (11.0f, 2, 0.14f), colours::mute, top, juce::Justification::centredLeft);
    drawText (g, norlui::minus (report.excitation), label (11.0f), colours::mute, top, juce::Justification::centredRight);

    auto titleRow = box.removeFromTop (40.0f);
    const auto titleFont = norlui::sans (28.0f, 2, 0.04f);
    // The name's own width is cut from the row, so the preset starts right after it whatever the
    // name's length.
    const float titleWidth = titleFont.getStringWidthFloat (report.program) + 4.0f;
    drawText (g, report.program, titleFont, colours::orange, titleRow.removeFromLeft (titleWidth),
              juce::Justification::centredLeft);
    if (report.preset.isNotEmpty())
        drawText (g, "  " + report.preset, norlui::sans (20.0f, 1, 0.0f), colours::text, titleRow,
                  juce::Justification::centredLeft);

    drawText (g, norlui::minus (report.settings.joinIntoString ("   ")), label (12.5f), colours::dim, box.removeFromTop (22.0f),
              juce::Justification::centredLeft);
}
} // namespace

juce::String decayCaption (const DecayReport& report)
{
    // One T20 fit in either set is enough to switch to the caption that explains the mark;
    // otherwise the mark appears nowhere in the chart. The factors bring the fitted fall to 60 dB:
    // 30 dB in 1.3 s gives 2.6 s, and 20 dB in 0.9 s gives 2.7 s.
    const auto isT20 = [] (const analysis::DecayFit& fit) { return fit.range == analysis::FitRange::t20; };
    const bool anyT20 = std::any_of (report.impulseFits.begin(), report.impulseFits.end(), isT20)
                        || std::any_of (report.burstFits.begin(), report.burstFits.end(), isT20);

    return norlui::minus (anyT20 ? "RT60: fit from -5 to -35 dB (T30; " + t20Mark() + " from -5 to -25 dB, T20), x 2 (or x 3)"
                                 : juce::String ("RT60: straight fit from -5 to -35 dB (T30), extrapolated to -60 dB"));
}

juce::String echoCaption (const DecayReport& report)
{
    // A limit of 0 means that no peaks were dropped, hence "Every peak"; any other value is the
    // number kept for each side.
    const auto range = number (report.echoRangeDb, 0) + " dB";
    const juce::String which = report.echoLimit > 0 ? "The " + juce::String (report.echoLimit)
                                                          + " strongest peaks of each side of the impulse response within "
                                                          + range + " of the strongest"
                                                    : "Every peak of the impulse response within " + range + " of the strongest";
    return norlui::minus (which + ", the strongest labelled with time and level"
                          + (report.earlyPart ? ": the early reflections, then the onset of the reverb" : ""));
}

juce::Image drawDecayPicture (const DecayReport& report)
{
    // Held while drawing, so that the embedded typefaces are built once for all the text.
    const juce::SharedResourcePointer<norlui::Fonts> fonts;

    juce::Image image (juce::Image::RGB, kPictureWidth, kPictureHeight, true);
    juce::Graphics g (image);
    g.fillAll (colours::bg);

    auto area = juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (kPictureWidth), static_cast<float> (kPictureHeight))
                    .reduced (kMargin);
    drawHeader (g, area.removeFromTop (kHeaderHeight - kMargin + 12.0f), report);
    area.removeFromTop (kGutter);

    // Each removeFrom call shrinks the rectangle it is called on. After margin, header and gutter,
    // 1152 x 656 pixels remain: the upper row gets 0.52 of 644, about 335, and the echo panel the
    // last 309 or so. The upper row then splits into two panels 570 wide.
    auto upper = area.removeFromTop ((area.getHeight() - kGutter) * 0.52f);
    area.removeFromTop (kGutter);
    const auto left = upper.removeFromLeft ((upper.getWidth() - kGutter) / 2.0f);
    upper.removeFromLeft (kGutter);

    drawDecayByBand (g, left, report);
    drawEnvelope (g, upper, report);
    drawEchoes (g, area, report);
    return image;
}
} // namespace norlrender
