/*
 * Works out the mark's geometry once, in the constructor, so that draw only strokes stored paths
 * and glyphs and changes nothing. The constructor fills the ring pass by pass from one generator,
 * then lays out the name and derives the transform that places it. The name is drawn last and so
 * lies over the ring, each glyph coloured by its position.
 */
#include "MakersMark.h"

namespace norl
{
MakersMark::MakersMark (juce::Point<float> c)
{
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    // The order of the nextFloat calls is part of the shape: adding, removing or swapping one
    // changes the ring.
    juce::Random random (31693);

    for (size_t pass = 0; pass < ring.size(); ++pass)
    {
        const float r = 20.0f + 0.7f * (2.0f * random.nextFloat() - 1.0f);
        const float dx = 0.49f * (2.0f * random.nextFloat() - 1.0f);
        const float dy = 0.49f * (2.0f * random.nextFloat() - 1.0f);
        const float gap = 0.02f + 0.04f * random.nextFloat();
        const float start = twoPi * random.nextFloat();

        auto& stroke = ring[pass];
        stroke.arc.addCentredArc (c.x + dx, c.y + dy, r, r, 0.0f, start, start + twoPi - twoPi * gap, true);
        stroke.colour = kLogoGrey;
        stroke.thickness = 1.6f;
        if (pass > 0)
        {
            stroke.colour = norlui::withAlphaByte (
                kLogoGrey, std::min (255, juce::roundToInt ((0.35f + 0.25f * random.nextFloat()) * 255.0f)));
            stroke.thickness = 0.96f;
        }
    }

    name.addLineOfText (norlui::sans (15.6f, 2, 0.01f), "NORL", 0.0f, 0.0f);
    const auto b = name.getBoundingBox (0, -1, true);

    // Squeezed to 80 % of its width and centred on the ring.
    constexpr float squeeze = 0.8f;
    // The translation cancels the scaled box centre. For a box at x 2 and 50 wide, the centre 27
    // scales to 21.6, and c.x - 1.6 - 20 brings it to c.x.
    nameTransform = juce::AffineTransform (squeeze, 0.0f, c.x - squeeze * b.getX() - 0.5f * squeeze * b.getWidth(), 0.0f, 1.0f,
                                           c.y - b.getY() - b.getHeight() / 2.0f);
}

juce::Colour MakersMark::nameColour (int glyph) const { return glyph == 1 ? norlui::colours::orange : kLogoGrey; }

void MakersMark::draw (juce::Graphics& g) const
{
    for (const auto& stroke : ring)
    {
        g.setColour (stroke.colour);
        g.strokePath (stroke.arc,
                      juce::PathStrokeType (stroke.thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    int index = 0;
    for (const auto& glyph : name)
    {
        g.setColour (nameColour (index++));
        glyph.draw (g, nameTransform);
    }
}
} // namespace norl
