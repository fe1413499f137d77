#pragma once

#include <juce_graphics/juce_graphics.h>

/** The display characters: slanted seven-segment digits and a 5 x 7 dot-matrix line. Both draw
    every segment or dot position, unlit ones faintly, as a real display shows them. */
namespace norlui::cockpit
{
/** One digit, as large as fits with the digit's aspect and centred in the area. Characters
    other than 0 to 9 show all seven segments unlit. */
void sevenSeg (juce::Graphics&, juce::juce_wchar character, juce::Rectangle<float> area, juce::Colour colour);

/** One line of sixteen character cells. origin is the centre of the first cell's top-left dot
    and pitch the distance between dot centres; cells advance by six pitches. Characters past
    the sixteenth are not drawn, lower case shows as upper case, and characters without a
    pattern show as blank cells. The integer is unused: a line always has sixteen cells. */
void dotMatrix (juce::Graphics&, const juce::String& text, int cells, juce::Point<float> origin, float pitch,
                juce::Colour colour);
} // namespace norlui::cockpit
