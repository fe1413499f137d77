/*
 * Copies a rectangle of the X server's root window into a JUCE image. The constructor keeps its
 * connection only if the display's pixels have the layout that read() unpacks. A null display
 * stands for every way of failing to open, and the other methods test for it before they call
 * Xlib.
 */
#include "Screen.h"

// Last: Xlib's macros (None, Bool, Status) would collide with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Defined here so that Xlib's types stay out of the header; `root` is set only once the display
// has been accepted.
struct ScreenReader::Connection
{
    Display* display = nullptr;
    Window root = 0;
};

ScreenReader::ScreenReader() : connection (std::make_unique<Connection>())
{
    connection->display = XOpenDisplay (nullptr);
    if (connection->display == nullptr)
        return;

    // Read pixels are taken apart by these masks below.
    const auto screen = DefaultScreen (connection->display);
    const auto* visual = DefaultVisual (connection->display, screen);
    if (DefaultDepth (connection->display, screen) != 24 || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00
        || visual->blue_mask != 0xff)
    {
        XCloseDisplay (connection->display);
        // Null again, so that isOpen() says false and the destructor doesn't close the display
        // twice.
        connection->display = nullptr;
        return;
    }
    connection->root = RootWindow (connection->display, screen);
}

ScreenReader::~ScreenReader()
{
    if (connection->display != nullptr)
        XCloseDisplay (connection->display);
}

bool ScreenReader::isOpen() const noexcept { return connection->display != nullptr; }

juce::Image ScreenReader::read (juce::Rectangle<int> area) const
{
    if (! isOpen() || area.isEmpty())
        return {};

    // An area off the screen is an X error, which the host's handler swallows: then no image.
    auto* shot =
        XGetImage (connection->display, connection->root, area.getX(), area.getY(), static_cast<unsigned> (area.getWidth()),
                   static_cast<unsigned> (area.getHeight()), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};

    // Not cleared, as the loop below writes every pixel.
    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                // The casts keep the low eight bits: 0x336699 gives red 0x33, green 0x66 (cut from
                // 0x3366) and blue 0x99.
                const auto p = XGetPixel (shot, x, y);
                pixels.setPixelColour (x, y,
                                       juce::Colour (static_cast<juce::uint8> (p >> 16), static_cast<juce::uint8> (p >> 8),
                                                     static_cast<juce::uint8> (p)));
            }
    }
    // The X image is the caller's to free, and the picture has its own copy of the pixels.
    XDestroyImage (shot);
    return picture;
}
