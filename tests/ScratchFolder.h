#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

/** A new folder among the system's temporary files, made at once under a name no other process
    can take: tests run side by side in separate processes, and two of them must never share a
    folder or delete each other's. A folder that cannot be made comes back as a File that is not
    a directory. */
inline juce::File makeScratchFolder (const juce::String& prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (prefix + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (pattern);
}
