#pragma once

namespace norl::dsp
{
/** The constant character of one reverb program: line scale, damping law, wet level law,
    output filters, modulation and early reflections. Times in ms are at any rate; depths in
    samples are at 48 kHz.

    Buffer sizes rely on: size <= 1, every early time and onsetMs below 65 ms, modDepth <= 6.
*/
struct ReverbVoice
{
    struct Tap
    {
        float ms;
        float gain;
    };

    const char* name;
    float size;
    float onsetMs;
    float dampBase;
    float dampSlope;
    float gainBase;
    float gainTimeRef;
    float gainExpShort;
    float gainExpLong;
    float shelfDb;
    float hpfHz;
    float tapMix;
    float timeScale;
    float modDepth;
    Tap earlyL[5];
    Tap earlyR[5];
};

/** The big digital hall. */
extern const ReverbVoice kHall;

/** Dense and bright. */
extern const ReverbVoice kPlate;
} // namespace norl::dsp
