#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace norlui::cockpit
{
/** The panel's push key: a dark cap on a lip, with either a caption (optionally beside a lamp)
    or an up or down chevron in place of the caption. */
class Key final : public juce::Button
{
public:
    /** The caption becomes the button's name and text. arrow is 0 for a caption, -1 for an
        upward chevron, +1 for a downward one. */
    Key (const juce::String& caption, bool hasLamp, int arrow);

    /** Decides whether the lamp is lit; when empty, the toggle state does. */
    std::function<bool()> isLit;

    /** Colour of a lit lamp. */
    juce::Colour lampColour;

    /** Caption font size. */
    float textSize = 10.5f;

    const bool hasLamp;
    const int arrow;

    /** A lamp centred on the point: a lit one glows in the colour, an unlit one is a dark dot.
        Popup menus mark their ticked items with the same lamp. */
    static void paintLamp (juce::Graphics&, juce::Point<float> centre, juce::Colour colour, bool lit);

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Key)
};
} // namespace norlui::cockpit
