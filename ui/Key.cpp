/*
 * Paints a push key and presents it to the keyboard and to screen readers. Space and the
 * accessibility actions all end in triggerClick, so the button's ordinary click handling does the
 * work. Whether the key is on comes from isLit when that is set and from the toggle state
 * otherwise. The painting and the accessibility handler each ask afresh instead of keeping a copy,
 * so the lamp and the spoken state follow the same source.
 */
#include "Key.h"

#include "CockpitDrawing.h"
#include "Fonts.h"
#include "Palette.h"

namespace norlui::cockpit
{
// Only the first character keeps its capital, so "MIDI IN" becomes "Midi in"; an empty caption
// stays empty.
juce::String spokenCaption (const juce::String& caption)
{
    return caption.substring (0, 1).toUpperCase() + caption.substring (1).toLowerCase();
}

namespace
{
// Role, actions and interfaces are worked out once, as the handler is built, while the checked
// state is read at each query. Set isLit or the toggling mode before the handler is created, or
// the role will not match the state.
class KeyAccessibility final : public juce::AccessibilityHandler
{
public:
    explicit KeyAccessibility (Key& keyToWrap)
        : AccessibilityHandler (keyToWrap, roleOf (keyToWrap), actionsOf (keyToWrap), interfacesOf (keyToWrap)),
          key (keyToWrap)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        // The base supplies the general state, such as focus; a plain button returns it without a
        // checked flag that would mean nothing.
        auto state = AccessibilityHandler::getCurrentState();
        if (! isCheckable (key))
            return state;

        state = state.withCheckable();
        return isOn (key) ? state.withChecked() : state;
    }

    juce::String getTitle() const override
    {
        const auto title = AccessibilityHandler::getTitle();
        return title.isNotEmpty() ? title : spokenCaption (key.getButtonText());
    }

    juce::String getDescription() const override
    {
        const auto description = AccessibilityHandler::getDescription();
        return description.isNotEmpty() ? description : key.getTooltip();
    }

private:
    // "On" or "Off", as a toggle reports its value.
    class OnOff final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit OnOff (Key& k) : key (k) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return isOn (key) ? "On" : "Off"; }
        // Ignored because the value is read-only; it changes through a click, which the toggle
        // action triggers.
        void setValueAsString (const juce::String&) override {}

    private:
        Key& key;
    };

    static bool isCheckable (const Key& key) { return key.isLit != nullptr || key.getClickingTogglesState(); }
    static bool isOn (const Key& key) { return key.isLit != nullptr ? key.isLit() : key.getToggleState(); }

    // The helpers from here on are static because they run for the base constructor's arguments,
    // before the key member is set.
    static juce::AccessibilityRole roleOf (const Key& key)
    {
        if (key.isLit != nullptr)
            return juce::AccessibilityRole::radioButton;
        return key.getClickingTogglesState() ? juce::AccessibilityRole::toggleButton : juce::AccessibilityRole::button;
    }

    // Pressing and toggling are both a click, which does whatever a click on the key does.
    static juce::AccessibilityActions actionsOf (Key& key)
    {
        auto actions =
            juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [&key] { key.triggerClick(); });
        if (isCheckable (key))
            actions.addAction (juce::AccessibilityActionType::toggle, [&key] { key.triggerClick(); });
        return actions;
    }

    static Interfaces interfacesOf (Key& key)
    {
        if (isCheckable (key))
            return { std::make_unique<OnOff> (key) };
        return {};
    }

    Key& key;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> Key::createAccessibilityHandler()
{
    return std::make_unique<KeyAccessibility> (*this);
}

Key::Key (const juce::String& caption, bool lamp, int arrowDirection)
    : juce::Button (caption),
      lampColour (col::led),
      hasLamp (lamp),
      arrow (arrowDirection)
{
    setButtonText (caption);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

bool Key::keyPressed (const juce::KeyPress& key)
{
    // The comparison includes modifiers, so Shift+Space is not taken here. A disabled key, like
    // any other key press, falls through to the base class.
    if (isEnabled() && key == juce::KeyPress (juce::KeyPress::spaceKey))
    {
        triggerClick();
        return true;
    }
    return Button::keyPressed (key);
}

void Key::paintLamp (juce::Graphics& g, juce::Point<float> centre, juce::Colour colour, bool lit)
{
    // Discs are painted widest first, so the opaque core ends up on top of its two faint halos. A
    // lit lamp reaches 7 pixels from its centre, an unlit one 3.
    const auto disc = [&g, centre] (float radius) {
        g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
    };

    if (! lit)
    {
        g.setColour (col::ledOff);
        disc (3.0f);
        return;
    }

    g.setColour (withAlphaByte (colour, 0x1A));
    disc (7.0f);
    g.setColour (withAlphaByte (colour, 0x38));
    disc (5.0f);
    g.setColour (colour.withAlpha (1.0f));
    disc (3.0f);

    // The glint sits up and to the left of the centre, where light from above would catch it.
    g.setColour (withAlphaByte (juce::Colours::white, 0xB2));
    g.fillEllipse (centre.x - 1.8f, centre.y - 1.8f, 1.8f, 1.8f);
}

void Key::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // For a height of 30, ch is 27: the lip spans 2.5 to 29.5 and the cap 0.5 to 27.5, or 1.5 to
    // 28.5 when pressed. The clamps keep tiny keys from getting negative sizes.
    const auto cw = juce::jmax (0.0f, static_cast<float> (getWidth()) - 1.0f);
    const auto ch = juce::jmax (0.0f, static_cast<float> (getHeight()) - 3.0f);
    // A pressed cap sinks one pixel towards the lip, which stays where it is.
    const auto d = down ? 1.5f : 0.5f;
    constexpr float kCorner = 8.0f;

    g.setColour (col::lip);
    g.fillRoundedRectangle ({ 0.5f, 2.5f, cw, ch }, kCorner);

    const juce::Rectangle<float> cap (0.5f, d, cw, ch);
    g.setGradientFill (
        juce::ColourGradient::vertical (highlighted ? col::keyTop.brighter (0.08f) : col::keyTop, d, col::keyBot, d + ch));
    g.fillRoundedRectangle (cap, kCorner);
    g.setColour (col::lip);
    g.drawRoundedRectangle (cap, kCorner, 1.0f);

    if (hasKeyboardFocus (false))
        focusMark (g, cap.reduced (1.0f), kCorner - 1.0f);

    g.setColour (withAlphaByte (juce::Colours::white, 0x14));
    // Placed relative to d so that the highlight sinks with the cap, and inset 6 pixels from both
    // of its sides.
    g.drawLine (6.5f, d + 1.5f, cw - 5.5f, d + 1.5f, 1.0f);

    // Disabled is tested first, so hovering never brightens the caption of a disabled key.
    const auto captionColour = ! isEnabled() ? col::legend : highlighted ? col::ink : juce::Colour (0xFFD9DBDDu);

    if (arrow != 0)
    {
        const auto cx = cw / 2.0f + 0.5f;
        const auto cy = d + ch / 2.0f;
        // The sign turns the chevron: +1 puts the tip 2.25 below the middle and the ends 2.25
        // above, -1 the reverse.
        const auto e = 2.25f * static_cast<float> (arrow);

        juce::Path chevron;
        chevron.startNewSubPath (cx - 4.5f, cy - e);
        chevron.lineTo (cx, cy + e);
        chevron.lineTo (cx + 4.5f, cy - e);

        g.setColour (captionColour);
        g.strokePath (chevron, { 1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
        // An arrow key shows neither lamp nor caption, yet its text still serves as the spoken
        // title when none is set.
        return;
    }

    juce::Rectangle<float> captionArea (10.5f, d, juce::jmax (0.0f, cw - 20.0f), ch);

    if (hasLamp)
    {
        paintLamp (g, { 13.5f, d + ch / 2.0f }, lampColour, isLit ? isLit() : getToggleState());
        // The lamp's core covers x 10.5 to 16.5; taking 12 pixels off starts the text at 22.5,
        // clear of the halo, which ends at 20.5.
        captionArea.removeFromLeft (juce::jmin (captionArea.getWidth(), 12.0f));
    }

    g.setFont (sans (textSize, 2, 0.14f));
    g.setColour (captionColour);
    g.drawText (getButtonText(), captionArea, hasLamp ? juce::Justification::centredLeft : juce::Justification::centred, false);
}
} // namespace norlui::cockpit
