#pragma once

#include <juce_core/juce_core.h>

namespace norl
{
/** From this cut-off up, in kHz, the input low-pass is out of circuit. */
inline constexpr float kLowpassThruKHz = 16.05f;

/** At this cut-off and below, in Hz, the input high-pass is out of circuit. */
inline constexpr float kHighpassThruHz = 32.0f;
} // namespace norl

/** Value-to-text functions of the parameters. The unit is part of the text; a host's maximum
    length is ignored, so a shortened text never loses its unit. */
namespace norl::text
{

/** Value with a fixed number of decimals, then the unit: 2.6 gives "2.6 s". */
inline juce::String decimals (float value, int places, const char* unit) { return juce::String (value, places) + unit; }

/** Nearest integer (ties to even) of value × 100, then " %": 0.25 gives "25 %". */
inline juce::String percentOfUnit (float value) { return juce::String (juce::roundToInt (value * 100.0f)) + " %"; }

/** Nearest integer (ties to even), then " %": 50 gives "50 %". */
inline juce::String percent (float value) { return juce::String (juce::roundToInt (value)) + " %"; }

/** Input low-pass in kHz: out of circuit ("THRU") from 16.05 up. */
inline juce::String lowpass (float kHz) { return kHz >= kLowpassThruKHz ? juce::String ("THRU") : decimals (kHz, 1, " kHz"); }

/** Input high-pass in Hz: out of circuit ("THRU") at 32 and below. */
inline juce::String highpass (float hz)
{
    return hz <= kHighpassThruHz ? juce::String ("THRU") : juce::String (juce::roundToInt (hz)) + " Hz";
}

/** Nearest integer with a "+" above zero (a minus comes with the number): 3 gives "+3 st". */
inline juce::String signedSteps (float value, const char* unit)
{
    const int n = juce::roundToInt (value);
    return (n > 0 ? "+" : "") + juce::String (n) + unit;
}

} // namespace norl::text
