#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norlui
{
/** A font on the given typeface at a height, with extra letter spacing as a fraction of the
    height (the framework's kerning factor).

    Every font the toolkit makes goes through here, because the way a font is built on a loaded
    typeface differs between framework versions: JUCE 7 builds it from the typeface directly,
    later versions from FontOptions. Only this function needs to change when the framework does.
*/
inline juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height, float kerning)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typeface).withHeight (height).withKerningFactor (kerning));
#else
    return juce::Font (typeface).withHeight (height).withExtraKerningFactor (kerning);
#endif
}
} // namespace norlui
