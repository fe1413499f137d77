#pragma once

#include <NORLUI.h>

#include <array>

namespace norl
{
/** One of the ring's four strokes. */
struct MarkStroke
{
    juce::Path arc;
    juce::Colour colour;
    float thickness;
};

/** The maker's mark centred on `centre`: a ring of radius about 20 drawn as four slightly
    wandering strokes (from a fixed seed, so every call gives the same ring), and the name. */
struct MakersMark
{
    explicit MakersMark (juce::Point<float> centre);

    /** Strokes the ring and draws the name, as the front panel shows them. */
    void draw (juce::Graphics& g) const;

    /** Every stroke is stroked with curved joints and rounded end caps. */
    std::array<MarkStroke, 4> ring;

    /** The name's glyphs; `nameTransform` squeezes them and centres them on the ring. */
    juce::GlyphArrangement name;
    juce::AffineTransform nameTransform;

    /** The colour of each of the name's glyphs: the second one stands out. */
    juce::Colour nameColour (int glyph) const;
};

/** The grey of the mark, the title and the logo letters. */
inline const juce::Colour kLogoGrey { 0xFFDDE0E3 };
} // namespace norl
