#pragma once

#include <juce_graphics/juce_graphics.h>

/** Every colour the plug-in draws with. Nothing here changes at run time; drawings that need a
    variation take one of these and change its alpha or brightness. */
namespace norlui
{
namespace colours
{
inline const juce::Colour bg { 0xFF20201E };
inline const juce::Colour panel { 0xFF20201E };
inline const juce::Colour well { 0xFF1B1B19 };
inline const juce::Colour cell { 0xFF262624 };
inline const juce::Colour cellHover { 0xFF2C2C2A };
inline const juce::Colour groove { 0xFF181816 };
inline const juce::Colour line { 0xFF3C3C38 };
inline const juce::Colour hairline { 0x14FFFFFF };
inline const juce::Colour grid { 0xFF252523 };
inline const juce::Colour text { 0xFFEAE8DC };
inline const juce::Colour dim { 0xFFB9B6AA };
inline const juce::Colour mute { 0xFF8A877E };
inline const juce::Colour orange { 0xFFCB7941 };
inline const juce::Colour ember { 0xFF3A2A1E };
inline const juce::Colour teal { 0xFF6FB3A0 };
inline const juce::Colour dyn { 0xFF8EA6E6 };
inline const juce::Colour steel { 0xFFA9A69B };
} // namespace colours

namespace cockpit::col
{
inline const juce::Colour room { 0xFF1B1C1E };
inline const juce::Colour faceTop { 0xFF1A1B1D };
inline const juce::Colour faceBot { 0xFF0F1011 };
inline const juce::Colour edge { 0xFF2A2B2E };
inline const juce::Colour glass { 0xFF050607 };
inline const juce::Colour glass2 { 0xFF0B0D0E };
inline const juce::Colour vfd { 0xFF8DBF94 };
inline const juce::Colour hot { 0xFFFF5A4D };
inline const juce::Colour led { 0xFFFF3B2F };
inline const juce::Colour ledOff { 0xFF3A2A28 };
inline const juce::Colour warm { 0xFFF3E3C3 };
inline const juce::Colour ink { 0xFFE4E6E8 };
inline const juce::Colour label { 0xFFB9BCC0 };
inline const juce::Colour legend { 0xFF8E9297 };
inline const juce::Colour rule { 0xFF6E7378 };
inline const juce::Colour divider { 0xFF3A3D41 };
inline const juce::Colour keyTop { 0xFF2A2C2F };
inline const juce::Colour keyBot { 0xFF18191B };
inline const juce::Colour lip { 0xFF050505 };
} // namespace cockpit::col

/** The colour with its alpha set to a byte. The drawings give most alphas as bytes, and a plain
    integer would be ambiguous between the framework's byte and fraction overloads. */
inline juce::Colour withAlphaByte (juce::Colour colour, int alpha) noexcept
{
    return colour.withAlpha (static_cast<juce::uint8> (juce::jlimit (0, 255, alpha)));
}
} // namespace norlui
