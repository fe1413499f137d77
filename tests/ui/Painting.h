#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace uitest
{
/** A cleared software image of the size, filled with the background and painted by paint. */
template <typename Paint>
juce::Image paintImage (int width, int height, Paint&& paint, juce::Colour background = juce::Colours::black)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.fillAll (background);
        paint (g);
    }
    return image;
}

/** The pixel that contains the point. */
inline juce::Colour pixelAt (const juce::Image& image, juce::Point<float> p)
{
    return image.getPixelAt (static_cast<int> (std::floor (p.x)), static_cast<int> (std::floor (p.y)));
}

/** Whether every channel is within the tolerance of the expected colour's. */
inline bool near (juce::Colour actual, juce::Colour expected, int tolerance = 6)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
           && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

inline juce::String describe (juce::Colour c) { return c.toDisplayString (false); }
} // namespace uitest
