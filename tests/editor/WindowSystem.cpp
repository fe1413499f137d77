// The framework's window-system headers come only into this file: they define names (KeyPress,
// Time) that collide with the framework's own elsewhere.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "WindowSystem.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace editortest
{
namespace
{
int ignoreError (::Display*, XErrorEvent*) { return 0; }
} // namespace

void tolerateBareDisplay()
{
    // Without a window manager the server lacks the window-manager atoms the framework's windows
    // name, and Xlib's own handler ends the process on the first error that causes. The framework
    // installs a handler like this one in applications; hosts bring their own.
    static const bool installed = [] {
        if (juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
            juce::X11Symbols::getInstance()->xSetErrorHandler (ignoreError);
        return true;
    }();
    juce::ignoreUnused (installed);
}
} // namespace editortest
