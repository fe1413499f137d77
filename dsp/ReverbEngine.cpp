#include "ReverbEngine.h"

#include "FastSine.h"

#include <algorithm>
#include <cmath>

namespace norl::dsp
{
namespace
{
constexpr float kDiffuserGain = 0.62f;
constexpr float kInnerTapPosition = 0.37f;
constexpr float kInputGain = 0.35f;
constexpr float kLfoRates[4] = { 0.31f, 0.47f, 0.59f, 0.73f };
constexpr double kShelfHz = 110.0;
constexpr double kOutputLowpassHz = 14000.0;
constexpr double kDampingReferenceHz = 8500.0;
constexpr double kMaxDamping = 0.999;
constexpr double kLn10 = 2.3025850929940456840179914546844;
constexpr double kTwoPi = 6.283185307179586476925286766559;

int roundHalfAway (double x) noexcept { return static_cast<int> (std::round (x)); }
} // namespace

void ReverbEngine::prepare (double fs)
{
    sampleRate = fs;
    const double r = fs / 48000.0;

    maxLength = static_cast<int> (std::ceil (1709.0 * r + 8.0 * r)) + 8;
    for (auto& line : lines)
        line.resize (maxLength);

    for (int i = 0; i < numDiffusers; ++i)
    {
        diffusers[i].resize (std::max (1, static_cast<int> (std::lround (kBaseDiffuserLengths[i] * r))));
        diffusers[i].coefficient = kDiffuserGain;
    }

    early.resize (static_cast<int> (std::ceil (fs * 0.065)) + 4);

    const double cutoff = std::min (0.49 * fs, kOutputLowpassHz);
    for (auto* section : { &lowpassAL, &lowpassAR })
        section->setLowpass (fs, cutoff, 1.082);
    for (auto* section : { &lowpassBL, &lowpassBR })
        section->setLowpass (fs, cutoff, 2.614);

    const auto fsf = static_cast<float> (sampleRate);
    for (int j = 0; j < 4; ++j)
        lfoStep[j] = kLfoRates[j] / fsf;

    referenceCos = std::cos (kTwoPi * std::min (0.45 * static_cast<double> (fsf), kDampingReferenceHz)
                             / static_cast<double> (fsf));
    // The voice's line lengths, taps and filters depend on the rate: without this the lines
    // would keep the previous rate's lengths and a lower rate would read past their ends.
    setVoice (voice, true);
}

void ReverbEngine::setVoice (const ReverbVoice* v, bool force) noexcept
{
    if (! force && v == voice)
        return;

    voice = v;
    const double r = sampleRate / 48000.0;

    for (int k = 0; k < numLines; ++k)
        length[k] = static_cast<float> (roundHalfAway (kBaseLineLengths[k] * r * static_cast<double> (v->size)));

    modDepth = static_cast<float> (static_cast<double> (v->modDepth) * r);

    for (auto* section : { &shelfL, &shelfR })
        section->setLowShelf (sampleRate, kShelfHz, static_cast<double> (v->shelfDb));

    const double corner = std::min (std::max (static_cast<double> (v->hpfHz), 10.0), 0.49 * sampleRate);
    for (auto* section : { &highpassL, &highpassR })
        section->setHighpass (sampleRate, corner, 1.4142);

    precomputeTaps();
    clear();
    dirty = true;
}

void ReverbEngine::precomputeTaps() noexcept
{
    const auto fs = static_cast<float> (sampleRate);
    const auto toSamples = [fs] (float ms) { return DelayLine::tap (ms * fs * 0.001f); };

    numTapsL = numTapsR = 0;
    for (const auto& tap : voice->earlyL)
        if (tap.gain != 0.0f)
            tapsL[numTapsL++] = { toSamples (tap.ms), tap.gain };
    for (const auto& tap : voice->earlyR)
        if (tap.gain != 0.0f)
            tapsR[numTapsR++] = { toSamples (tap.ms), tap.gain };

    hasOnset = voice->onsetMs > 0.05f;
    onsetDelay = toSamples (voice->onsetMs);

    for (int k = 0; k < numLines; ++k)
    {
        lineTap[k] = DelayLine::tap (length[k]);
        innerTap[k] = DelayLine::tap (kInnerTapPosition * length[k]);
    }
}

void ReverbEngine::clear() noexcept
{
    for (auto& line : lines)
        line.clear();
    for (auto& diffuser : diffusers)
        diffuser.clear();
    early.clear();

    std::fill (std::begin (dampState), std::end (dampState), 0.0f);
    std::fill (std::begin (lfoPhase), std::end (lfoPhase), 0.0f);

    for (auto* section : { &lowpassAL, &lowpassBL, &lowpassAR, &lowpassBR, &shelfL, &shelfR, &highpassL, &highpassR })
        section->clear();
}

double ReverbEngine::dampingFor (double lossDb, double c) noexcept
{
    // Loss L means (1 - a)² = G·(a² - 2ac + 1) with G = 10^(-L/10); the smaller root of that
    // quadratic, with the numerator rationalised so that small losses keep their precision.
    const double g = std::exp (-lossDb * kLn10 / 10.0);
    const double oneMinusG = -std::expm1 (-lossDb * kLn10 / 10.0);
    const double root = std::sqrt (g * (1.0 - c) * (2.0 - g * (1.0 + c)));
    const double a = oneMinusG / ((1.0 - g * c) + root);
    return std::min (std::max (a, 0.0), kMaxDamping);
}

void ReverbEngine::updateDamping (float fs) noexcept
{
    const double high = static_cast<double> (lastHigh);
    const double logHigh = high < 0.1 ? std::log (0.1) : std::log (std::min (high, 1.0));
    const double lossRate = static_cast<double> (voice->dampBase) - logHigh * static_cast<double> (voice->dampSlope);

    for (int k = 0; k < numLines; ++k)
    {
        const double lossPerPass = static_cast<double> (length[k] / fs) * lossRate;
        damping[k] = lossPerPass <= 0.00001 ? 0.0f : static_cast<float> (dampingFor (lossPerPass, referenceCos));
    }
}

void ReverbEngine::updateLineGains (float fs, float time) noexcept
{
    // 60 dB of decay in timeScale × time seconds: 10^(-3·T / (timeScale·time)) per pass.
    const double decayTime = static_cast<double> (voice->timeScale * time);
    for (int k = 0; k < numLines; ++k)
    {
        const double passSeconds = static_cast<double> (length[k] / fs);
        lineGain[k] = static_cast<float> (std::exp (-3.0 * kLn10 * passSeconds / decayTime));
    }

    const float clamped = std::min (std::max (time, 0.3f), 10.0f);
    const float x = clamped / voice->gainTimeRef;
    wetGain = voice->gainBase * std::pow (x, x >= 1.0f ? voice->gainExpLong : voice->gainExpShort);
}

void ReverbEngine::setDecay (float time, float high) noexcept
{
    if (! dirty && time == lastTime && high == lastHigh)
        return;

    // Damping depends on high alone and line gains on time alone, so a ramp of one knob
    // recomputes only its own half.
    const bool recomputeDamping = dirty || high != lastHigh;
    const bool recomputeGains = dirty || time != lastTime;

    dirty = false;
    lastTime = time;
    lastHigh = high;
    const auto fs = static_cast<float> (sampleRate);

    if (recomputeDamping)
        updateDamping (fs);
    if (recomputeGains)
        updateLineGains (fs, time);
}

void ReverbEngine::process (float in, float& left, float& right) noexcept
{
    early.write (in);

    float earlyL = 0.0f, earlyR = 0.0f;
    for (int i = 0; i < numTapsL; ++i)
        earlyL += tapsL[i].gain * early.read (tapsL[i].delay);
    for (int i = 0; i < numTapsR; ++i)
        earlyR += tapsR[i].gain * early.read (tapsR[i].delay);

    float u = hasOnset ? early.read (onsetDelay) : in;
    for (auto& diffuser : diffusers)
        u = diffuser.allpass (u);

    // Line delays: whole samples, the odd lines swinging around theirs when modulated.
    DelayLine::Tap delay[numLines];
    for (int k = 0; k < numLines; ++k)
        delay[k] = lineTap[k];

    if (modDepth > 0.0f)
    {
        for (int j = 0; j < 4; ++j)
        {
            float phase = lfoPhase[j] + lfoStep[j];
            if (phase >= 1.0f)
                phase -= 1.0f;
            lfoPhase[j] = phase;
            delay[2 * j + 1] = DelayLine::tap (length[2 * j + 1] + modDepth * sinCycles (phase));
        }
    }

    float o[numLines], t[numLines];
    for (int k = 0; k < numLines; ++k)
    {
        // Read before this sample's write: a loop delay of delay[k] + 1 samples.
        const float v = lines[k].read (delay[k]);
        dampState[k] = v + damping[k] * (dampState[k] - v);
        o[k] = dampState[k];
        t[k] = lines[k].read (innerTap[k]);
    }

    // Negated Householder reflection: each line receives (2/8)·Σo - o[k].
    const float a = (o[0] + o[1] + o[2] + o[3] + o[4] + o[5] + o[6] + o[7]) / 4.0f;
    const float drive = kInputGain * u;
    for (int k = 0; k < numLines; k += 2)
    {
        lines[k].write ((a - o[k]) * lineGain[k] + drive);
        lines[k + 1].write ((a - o[k + 1]) * lineGain[k + 1] - drive);
    }

    const float sumL = o[0] + o[1] - o[2] + o[3] - o[4] + o[5] + o[6] - o[7];
    const float tapL = -t[0] - t[1] + t[2] - t[3] + t[4] + t[5] + t[6] + t[7];
    const float sumR = o[0] - o[1] + o[2] + o[3] + o[4] - o[5] + o[6] - o[7];
    const float tapR = t[0] + t[1] + t[2] + t[3] - t[4] - t[5] - t[6] + t[7];

    const float wL = wetGain * 0.25f * (sumL + voice->tapMix * tapL);
    const float wR = wetGain * 0.25f * (sumR + voice->tapMix * tapR);

    left = highpassL.process (lowpassBL.process (lowpassAL.process (shelfL.process (wL) + earlyL)));
    right = highpassR.process (lowpassBR.process (lowpassAR.process (shelfR.process (wR) + earlyR)));
}
} // namespace norl::dsp
