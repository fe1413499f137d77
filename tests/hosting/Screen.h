#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

/** What the display shows, read back from the X server as a screenshot does: the one way to see
    the plug-in's window, which its own copy of the framework draws in the host's window. */
class ScreenReader final
{
public:
    /** Opens a connection of its own to the display that DISPLAY names. */
    ScreenReader();
    ~ScreenReader();

    /** False when there is no display, or it is not of 24-bit true colour. */
    bool isOpen() const noexcept;

    /** That area of the screen as an RGB image; invalid when it is not wholly on the screen. */
    juce::Image read (juce::Rectangle<int> area) const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE (ScreenReader)
};
