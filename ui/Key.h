#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace norlui::cockpit
{
/** A caption as it is said aloud, not spelt out letter by letter: "L FINE" becomes "L fine". */
juce::String spokenCaption (const juce::String& caption);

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

    /** Space presses a key that has the keyboard focus, as Return does. */
    bool keyPressed (const juce::KeyPress&) override;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    /** For screen readers: a key with isLit is one of a set of which one is selected (a radio
        button), a key that toggles is a toggle, any other a plain button. The title is the
        caption as said aloud unless one is set, the description the tooltip. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Key)
};
} // namespace norlui::cockpit
