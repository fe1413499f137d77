#pragma once

// Running the built renderer as a user would, for the end-to-end tests.

#include <juce_core/juce_core.h>

#include <string>

namespace renderprocess
{
struct Result
{
    int code;
    std::string output; // standard output and standard error together
};

inline Result run (const juce::StringArray& args)
{
    juce::ChildProcess process;
    if (! process.start (args))
        return { -1, "could not start" };
    auto output = process.readAllProcessOutput().toStdString();
    process.waitForProcessToFinish (120000);

    // A debug build of the framework announces its version when it starts: not the renderer's.
    const std::string banner = "JUCE v";
    if (output.compare (0, banner.size(), banner) == 0)
        output.erase (0, output.find ('\n') == std::string::npos ? output.size() : output.find ('\n') + 1);

    return { static_cast<int> (process.getExitCode()), output };
}

inline Result render (juce::StringArray args)
{
    args.insert (0, TELLANE_RENDER_PATH);
    return run (args);
}

/** Runs a shell command line, with the renderer's path as $R. */
inline Result shell (const juce::String& command)
{
    return run ({ "/bin/sh", "-c", "R='" + juce::String (TELLANE_RENDER_PATH) + "'; " + command });
}

inline juce::String quoted (const juce::String& path) { return "'" + path + "'"; }
} // namespace renderprocess
