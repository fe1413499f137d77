#pragma once

namespace editortest
{
/** Lets the test process open windows on a display without a window manager, as the virtual
    display of the test run is. Call before the first window opens. */
void tolerateBareDisplay();
} // namespace editortest
