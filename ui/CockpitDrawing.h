#pragma once

#include <juce_graphics/juce_graphics.h>

/** The recurring elements of the front panel, drawn into the caller's graphics context in its
    own coordinates. None of them keeps anything between calls. */
namespace norlui::cockpit
{
/** A display window: dark glass with an inner shadow under its top edge. */
void window (juce::Graphics&, juce::Rectangle<float> area, float cornerSize);

/** The glass reflection over the top of a window, laid over what the window shows. */
void sheen (juce::Graphics&, juce::Rectangle<float> area, float cornerSize);

/** A group bracket along the top of the area, broken in the middle for its legend; alpha
    dims the whole bracket. */
void bracket (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text, float alpha);

/** The mark of the control that has the keyboard focus: a thin outline in the display's colour
    just inside the area, with rounded corners. */
void focusMark (juce::Graphics&, juce::Rectangle<float> area, float cornerSize);

/** What one bar of the level meter shows: how many segments are lit from the bottom, and the
    peak segment marked apart above them (counted from 1; 0 when none shows apart). Two bars with
    equal lights are drawn with the same pixels. */
struct SegMeterLights
{
    int lit = 0;
    int peak = 0;

    bool operator== (const SegMeterLights& other) const noexcept { return lit == other.lit && peak == other.peak; }
    bool operator!= (const SegMeterLights& other) const noexcept { return ! (*this == other); }
};

/** The lights of a bar of segMeter for a level and a hold, fractions of full scale. */
SegMeterLights segMeterLights (float level, float hold) noexcept;

/** One bar of the level meter: twelve segments, the top two hot. level lights the segments
    from the bottom; hold marks one peak segment above them. Both are fractions of full scale.
    The two integers are unused: the bar always has twelve segments with two hot ones. */
void segMeter (juce::Graphics&, juce::Rectangle<float> area, float level, float hold, int segments = 12, int hot = 2);

/** Text with a soft halo, laid out centred-left whatever justification is given. */
void glow (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font, juce::Colour colour,
           juce::Justification justification = juce::Justification::centredLeft);
} // namespace norlui::cockpit
