/*
 * Computes a stereo reverb from a mono input, one sample at a time. The input feeds a line of
 * early taps and, after an onset delay, four allpass diffusers in series; their output drives
 * eight delay lines that feed back into each other through damping and decay gains. Two signed
 * mixes of the lines, joined by the early taps, are filtered into left and right. After prepare or
 * a voice change, setDecay must run before process, since the loop gains depend on the new line
 * lengths.
 */
#include "ReverbEngine.h"

#include "FastSine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace norl::reference
{
namespace
{
constexpr float kLfoRates[4] = { 0.31f, 0.47f, 0.59f, 0.73f };
constexpr double kLn10 = 2.3025850929940456840179914546844;
constexpr double kTwoPi = 6.283185307179586476925286766559;
} // namespace

void ReverbEngine::prepare (double fs)
{
    sampleRate = fs;
    const double r = fs / 48000.0;

    // Room for the longest line at size 1 plus a swing of 8 samples, both scaled by the rate, with
    // 8 to spare: 1725 at 48 kHz. DelayLine::read wraps its index only once, so a voice's size and
    // modDepth must keep length plus swing within this.
    const int maxLength = static_cast<int> (std::ceil (1709.0 * r + 8.0 * r)) + 8;
    for (auto& line : lines)
        line.resize (maxLength);

    for (int i = 0; i < numDiffusers; ++i)
    {
        // The buffer size is itself the diffuser's delay, because allpass reads the slot it is
        // about to overwrite.
        diffusers[i].resize (std::max (1, static_cast<int> (std::lround (kBaseDiffuserLengths[i] * r))));
        diffusers[i].coefficient = 0.62f;
    }

    early.resize (static_cast<int> (std::ceil (fs * 0.065)) + 4);

    const double cutoff = std::min (0.49 * fs, 14000.0);
    lowpassAL.setLowpass (fs, cutoff, 1.082);
    lowpassAR.setLowpass (fs, cutoff, 1.082);
    lowpassBL.setLowpass (fs, cutoff, 2.614);
    lowpassBR.setLowpass (fs, cutoff, 2.614);
    // Forced, because the pointer is unchanged while the lengths and filters depend on the new
    // rate.
    setVoice (voice, true);
}

void ReverbEngine::setVoice (const ReverbVoice* v, bool force)
{
    // Voices are compared by address, so a voice edited in place is not noticed without force. The
    // pointer is kept, and the voice must outlive its use here.
    if (! force && v == voice)
        return;

    voice = v;
    const double r = sampleRate / 48000.0;
    for (int k = 0; k < numLines; ++k)
        length[k] = static_cast<float> (static_cast<int> (std::round (kBaseLineLengths[k] * r * static_cast<double> (v->size))));
    modDepth = static_cast<float> (static_cast<double> (v->modDepth) * r);

    shelfL.setLowShelf (sampleRate, 110.0, static_cast<double> (v->shelfDb));
    shelfR.setLowShelf (sampleRate, 110.0, static_cast<double> (v->shelfDb));
    const double corner = std::min (std::max (static_cast<double> (v->hpfHz), 10.0), 0.49 * sampleRate);
    highpassL.setHighpass (sampleRate, corner, 1.4142);
    highpassR.setHighpass (sampleRate, corner, 1.4142);

    clear();
    dirty = true;
}

void ReverbEngine::clear()
{
    for (auto& line : lines)
        line.clear();
    for (auto& diffuser : diffusers)
        diffuser.clear();
    early.clear();
    std::fill (std::begin (dampState), std::end (dampState), 0.0f);
    std::fill (std::begin (lfoPhase), std::end (lfoPhase), 0u);
    for (auto* section : { &lowpassAL, &lowpassBL, &lowpassAR, &lowpassBR, &shelfL, &shelfR, &highpassL, &highpassR })
        section->clear();
}

double ReverbEngine::dampingFor (double lossDb, double c)
{
    // The smaller root of (1 - a)² = G·(a² - 2ac + 1), G = 10^(-L/10), rationalised.
    const double g = std::exp (-lossDb * kLn10 / 10.0);
    const double oneMinusG = -std::expm1 (-lossDb * kLn10 / 10.0);
    // This is (1 - Gc)² - (1 - G)² in factored form, which avoids subtracting two nearly equal
    // squares when the loss is small. With c = 0 and G = 0.5 the root is 0.866 and a = 0.5 / 1.866
    // = 0.268.
    const double root = std::sqrt (g * (1.0 - c) * (2.0 - g * (1.0 + c)));
    const double a = oneMinusG / ((1.0 - g * c) + root);
    return std::min (std::max (a, 0.0), 0.999);
}

double ReverbEngine::bisectDamping (double lossDb, double c)
{
    double low = 0.0, high = 0.999;
    for (int i = 0; i < 40; ++i)
    {
        const double middle = 0.5 * (low + high);
        const double loss = -20.0 * std::log10 ((1.0 - middle) / std::sqrt (middle * middle - 2.0 * middle * c + 1.0));
        // The loss grows with the coefficient, so too little loss moves the lower bound up. A
        // target beyond reach settles at 0.999.
        if (loss < lossDb)
            low = middle;
        else
            high = middle;
    }
    return 0.5 * (low + high);
}

void ReverbEngine::setDecay (float time, float high)
{
    if (! dirty && time == lastTime && high == lastHigh)
        return;

    dirty = false;
    lastTime = time;
    lastHigh = high;
    const auto fs = static_cast<float> (sampleRate);

    const double h = static_cast<double> (high);
    // high is held to 0.1..1, so the logarithm is never positive; at 1 it is zero and the loss
    // rate is dampBase alone.
    const double logHigh = h < 0.1 ? std::log (0.1) : std::log (std::min (h, 1.0));
    const double lossRate = static_cast<double> (voice->dampBase) - logHigh * static_cast<double> (voice->dampSlope);
    const double c = std::cos (kTwoPi * std::min (0.45 * static_cast<double> (fs), 8500.0) / static_cast<double> (fs));
    const double decayTime = static_cast<double> (voice->timeScale * time);

    for (int k = 0; k < numLines; ++k)
    {
        const double passSeconds = static_cast<double> (length[k] / fs);
        // Both forms give a fall of 60 dB over decayTime: a 601-sample line at 48 kHz lasts 12.5
        // ms, so a 2 s decay needs a gain of about 0.958 per pass.
        lineGain[k] = static_cast<float> (statedDecay ? std::pow (10.0, -3.0 * passSeconds / decayTime)
                                                      : std::exp (-3.0 * kLn10 * passSeconds / decayTime));
        const double lossPerPass = passSeconds * lossRate;
        damping[k] = lossPerPass <= 0.00001
                         ? 0.0f
                         : static_cast<float> (statedDecay ? bisectDamping (lossPerPass, c) : dampingFor (lossPerPass, c));
    }

    // Only the wet level uses the clamped time; the line gains above follow time as given. Both
    // exponents yield gainBase at x = 1, so the level does not jump where they switch.
    const float clamped = std::min (std::max (time, 0.3f), 10.0f);
    const float x = clamped / voice->gainTimeRef;
    wetGain = voice->gainBase * std::pow (x, x >= 1.0f ? voice->gainExpLong : voice->gainExpShort);
}

void ReverbEngine::process (float in, float& left, float& right)
{
    const auto fs = static_cast<float> (sampleRate);
    const auto samples = [fs] (float ms) { return ms * fs * 0.001f; };

    early.write (in);

    float earlyL = 0.0f, earlyR = 0.0f;
    for (const auto& tap : voice->earlyL)
        if (tap.gain != 0.0f)
            earlyL += tap.gain * early.read (samples (tap.ms));
    for (const auto& tap : voice->earlyR)
        if (tap.gain != 0.0f)
            earlyR += tap.gain * early.read (samples (tap.ms));

    float u = voice->onsetMs > 0.05f ? early.read (samples (voice->onsetMs)) : in;
    for (auto& diffuser : diffusers)
        u = diffuser.allpass (u);

    float o[numLines], t[numLines];
    for (int k = 0; k < numLines; ++k)
    {
        float d = length[k];
        if (k % 2 == 1 && modDepth > 0.0f)
        {
            // The phase wraps with the cycle; its sine takes its top 24 bits, exact as a float.
            const int j = k / 2;
            lfoPhase[j] +=
                static_cast<std::uint32_t> (std::llround (static_cast<double> (kLfoRates[j]) / sampleRate * 4294967296.0));
            d = length[k] + modDepth * sinCycles (static_cast<float> (lfoPhase[j] >> 8) / 16777216.0f);
        }
        const float v = lines[k].read (d); // before this sample's write: a loop of d + 1 samples
        dampState[k] = v + damping[k] * (dampState[k] - v);
        o[k] = dampState[k];
        t[k] = lines[k].read (0.37f * length[k]);
    }

    const float a = (o[0] + o[1] + o[2] + o[3] + o[4] + o[5] + o[6] + o[7]) / 4.0f;
    const float drive = 0.35f * u;
    for (int k = 0; k < numLines; ++k)
        lines[k].write ((a - o[k]) * lineGain[k] + (k % 2 == 0 ? drive : -drive));

    // The signs of sumL and sumR agree on four lines and differ on four, so lines that are
    // uncorrelated and equally loud give uncorrelated sides.
    const float sumL = o[0] + o[1] - o[2] + o[3] - o[4] + o[5] + o[6] - o[7];
    const float tapL = -t[0] - t[1] + t[2] - t[3] + t[4] + t[5] + t[6] + t[7];
    const float sumR = o[0] - o[1] + o[2] + o[3] + o[4] - o[5] + o[6] - o[7];
    const float tapR = t[0] + t[1] + t[2] + t[3] - t[4] - t[5] - t[6] + t[7];
    const float wL = wetGain * 0.25f * (sumL + voice->tapMix * tapL);
    const float wR = wetGain * 0.25f * (sumR + voice->tapMix * tapR);

    // The early taps join after the shelf and wetGain, so neither affects them. The two low-passes
    // in series form a fourth-order Butterworth.
    left = highpassL.process (lowpassBL.process (lowpassAL.process (shelfL.process (wL) + earlyL)));
    right = highpassR.process (lowpassBR.process (lowpassAR.process (shelfR.process (wR) + earlyR)));
}
} // namespace norl::reference
