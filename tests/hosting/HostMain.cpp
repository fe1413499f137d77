#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <dlfcn.h>

// Last: Xlib's macros (None, Bool, Status) would collide with names in the headers above.
#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }

// A host that shows plug-in windows holds Xlib for its whole run, makes it safe for threads
// before its first call and handles its errors (a plug-in installs no handler of its own, as it
// is not the application): without a handler, Xlib ends the process at the first error, and a
// display without a window manager, as the test run's virtual one, lacks atoms that windows name.
// The framework loads Xlib itself and closes it again when the unload tests have it shut down;
// the handle taken here keeps Xlib, and the handler, loaded throughout.
void holdXlib()
{
    void* xlib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (xlib == nullptr)
        return; // no Xlib: the editor tests say so

    if (auto* initThreads = reinterpret_cast<decltype (&XInitThreads)> (dlsym (xlib, "XInitThreads")))
        initThreads();

    if (auto* setErrorHandler = reinterpret_cast<decltype (&XSetErrorHandler)> (dlsym (xlib, "XSetErrorHandler")))
        setErrorHandler (ignoreXError);
}
} // namespace

// The host's message manager lives for the whole run and this thread is its message thread, as
// in a host: plug-ins are created and destroyed here.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    holdXlib();

    // The framework's LV2 host always searches the user's plug-in folders (~/.lv2) too, and lilv
    // keeps the first of two bundles with the same URI: a copy installed there would be tested
    // instead of this build's. An empty home of the run's own hides it.
    const auto home = juce::File::createTempFile ("home");
    if (! home.createDirectory() || setenv ("HOME", home.getFullPathName().toRawUTF8(), 1) != 0)
        return 1;

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
