/*
 * Runs a processor with TELLANE_TRACE set, first to a temporary file whose lines must come in
 * order, then to a path in a missing folder, where processing must still work.
 */
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** Sets TELLANE_TRACE for one scope. */
struct TraceSwitch
{
    explicit TraceSwitch (const juce::String& path) { setenv ("TELLANE_TRACE", path.toRawUTF8(), 1); }
    ~TraceSwitch() { unsetenv ("TELLANE_TRACE"); }
};
} // namespace

TEST (ProcessorTrace, StartAndCloseAreMarkedInOrder)
{
    const auto log = juce::File::createTempFile (".log");
    {
        // Declared before the rig and so destroyed after it: the variable stays set through the
        // processor's construction and destruction. The log is read after this scope because the
        // closing lines come from the destructor.
        TraceSwitch on (log.getFullPathName());
        ProcessorRig rig;
        rig.run (ProcessorRig::noise (480, 0.1f));
    }

    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    lines.removeEmptyStrings();
    log.deleteFile();

    const char* expected[] = { "processor: constructed", "closing: processor destructor starts", "closing: font warm-up wait ",
                               "trace end (plug-in closed; trace thread took " };
    int at = -1;
    for (const char* text : expected)
    {
        int found = -1;
        // Starts after the last match, so one line cannot satisfy two texts.
        for (int i = at + 1; i < lines.size() && found < 0; ++i)
            if (lines[i].contains (text))
                found = i;
        EXPECT_GT (found, at) << "missing or out of order: " << text << "\n" << lines.joinIntoString ("\n");
        // A missing text leaves the position unchanged, so later ones are still checked.
        at = std::max (at, found);
    }
    EXPECT_TRUE (lines[lines.size() - 1].contains ("trace end"));
}

TEST (ProcessorTrace, SilentByDefaultAndHarmlessWhenUnwritable)
{
    TraceSwitch on ("/nonexistent-folder/trace.log");
    // 480 frames at 48 kHz last 10 ms.
    ProcessorRig rig (48000.0, false, 480);
    rig.run (ProcessorRig::noise (960, 0.1f));

    // The heartbeat is stamped whether or not anything is written.
    EXPECT_FLOAT_EQ (rig.processor.getTrace().getBlockMs(), 10.0f);
    EXPECT_FALSE (rig.processor.getTrace().isThreadRunning());
}
