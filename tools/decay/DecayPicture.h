#pragma once

#include "Analysis.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace norlrender
{
/** The picture's size in pixels: three panels readable at a README's width. */
inline constexpr int kPictureWidth = 1200;
inline constexpr int kPictureHeight = 800;

/** Everything the decay picture shows, measured from the effect's response. Channel 0 is left,
    1 right; levels are in dB relative to the impulse that was rendered. */
struct DecayReport
{
    juce::String program;       // "HALL"
    juce::String preset;        // the factory preset loaded, or empty
    juce::StringArray settings; // the program's own controls as the panel shows them: "Reverb Time 2.6 s"
    juce::String excitation;    // how the response was made, one line
    double analysedSeconds = 0.0;

    // Decay time by octave band, from the impulse response and from the noise bursts; empty
    // `noDecay` when the program recirculates, otherwise why there is nothing to measure.
    std::array<analysis::DecayFit, analysis::kNumBands> impulseFits {}, burstFits {};
    int bursts = 0;
    juce::String noDecay;

    // The impulse response's envelope, one level per step.
    std::array<std::vector<double>, 2> envelopeDb;
    double envelopeStepSeconds = 0.0;

    // The echo pattern (or a reverb's early part): the response's first `echoSeconds`, relative
    // to the impulse, and its peaks.
    bool earlyPart = false;
    double echoSeconds = 0.0, echoRangeDb = 40.0;
    size_t echoLimit = 0; // not 0: more peaks lie within the range, and only this many a side are kept
    std::array<std::vector<double>, 2> echoResponse;
    std::array<std::vector<analysis::Echo>, 2> echoes;
    double rate = 48000.0;
};

/** The captions under the titles of the decay panel and of the echo panel: each says how its
    chart was made, the echo panel's which peaks it shows. */
juce::String decayCaption (const DecayReport& report);
juce::String echoCaption (const DecayReport& report);

/** Draws the report into a picture of kPictureWidth x kPictureHeight, in the panel's colours and
    embedded fonts. Needs no display. */
juce::Image drawDecayPicture (const DecayReport& report);
} // namespace norlrender
