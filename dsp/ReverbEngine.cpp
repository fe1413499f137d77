#include "ReverbEngine.h"

#include "FastSine.h"

#include <algorithm>
#include <cmath>

namespace norl::dsp
{
namespace
{
constexpr float kInnerTapPosition = 0.37f;
constexpr float kLfoRates[4] = { 0.31f, 0.47f, 0.59f, 0.73f };
constexpr double kShelfHz = 110.0;
constexpr double kOutputLowpassHz = 14000.0;
constexpr double kDampingReferenceHz = 8500.0;
constexpr double kMaxDamping = 0.999;
constexpr double kLn10 = 2.3025850929940456840179914546844;
constexpr double kTwoPi = 6.283185307179586476925286766559;

int roundHalfAway (double x) noexcept { return static_cast<int> (std::round (x)); }
} // namespace

namespace
{
int ringLengthFor (int samples) noexcept
{
    int n = 1;
    while (n < samples)
        n *= 2;
    return n;
}

// Lines 0 to 7 into lane order (0, 2, 4, 6 | 1, 3, 5, 7) with two vector stores: the engine loads
// them as vectors, and a vector load of floats stored one by one waits for the stores to retire.
void storeInLaneOrder (float* lanes, const float* lines) noexcept
{
    using namespace simd;
    const F4 low = load (lines), high = load (lines + 4);
    store (lanes, evenLanes (low, high));
    store (lanes + 4, oddLanes (low, high));
}

void setLanes (simd::BiquadLanes& lanes, const Biquad& design) noexcept
{
    lanes.b0 = simd::broadcast (design.b0);
    lanes.b1 = simd::broadcast (design.b1);
    lanes.b2 = simd::broadcast (design.b2);
    lanes.a1 = simd::broadcast (design.a1);
    lanes.a2 = simd::broadcast (design.a2);
}
} // namespace

void ReverbEngine::prepare (double fs)
{
    sampleRate = fs;
    const double r = fs / 48000.0;

    maxLength = static_cast<int> (std::ceil (1709.0 * r + 8.0 * r)) + 8;
    // Eight samples more than any delay needs, so that eight samples can be written at once
    // without touching what any of them reads; seven more slots mirror the first seven, so that
    // eight consecutive samples can be read at once from anywhere.
    const int lineRing = ringLengthFor (maxLength + 8);
    lineMask = lineRing - 1;
    lineStride = lineRing + 1 + reverb::kMirrored;
    lineStore.assign (static_cast<std::size_t> (numLines * lineStride), 0.0f);
    for (int lane = 0; lane < numLines; ++lane)
        lineBase[lane] = lane * lineStride;

    int longestDiffuser = 1;
    for (int i = 0; i < numDiffusers; ++i)
    {
        diffuserLength[i] = std::max (1, static_cast<int> (std::lround (kBaseDiffuserLengths[i] * r)));
        longestDiffuser = std::max (longestDiffuser, diffuserLength[i]);
    }
    const int diffuserRing = ringLengthFor (longestDiffuser + 1 + 8);
    diffuserMask = diffuserRing - 1;
    diffuserStore.assign (static_cast<std::size_t> (4 * diffuserRing), 0.0f);

    earlyLength = static_cast<int> (std::ceil (fs * 0.065)) + 4;
    const int earlyRing = ringLengthFor (earlyLength + 8);
    earlyMask = earlyRing - 1;
    earlyStore.assign (static_cast<std::size_t> (earlyRing + 1 + reverb::kMirrored), 0.0f);

    counterMask = std::max ({ lineMask, diffuserMask, earlyMask });

    // Eight samples at a time need every delay that a group reads across to reach eight back.
    width = simd::widthFor (wideAllowed && *std::min_element (std::begin (diffuserLength), std::end (diffuserLength)) >= 8);

    const double cutoff = std::min (0.49 * fs, kOutputLowpassHz);
    Biquad design;
    design.setLowpass (fs, cutoff, 1.082);
    setLanes (lowpassA, design);
    design.setLowpass (fs, cutoff, 2.614);
    setLanes (lowpassB, design);

    const auto fsf = static_cast<float> (sampleRate);
    for (int j = 0; j < 4; ++j)
        lfoStep[j] = phaseCount::countOf (static_cast<double> (kLfoRates[j]) / sampleRate);

    referenceCos =
        std::cos (kTwoPi * std::min (0.45 * static_cast<double> (fsf), kDampingReferenceHz) / static_cast<double> (fsf));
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

    Biquad design;
    design.setLowShelf (sampleRate, kShelfHz, static_cast<double> (v->shelfDb));
    setLanes (shelf, design);

    const double corner = std::min (std::max (static_cast<double> (v->hpfHz), 10.0), 0.49 * sampleRate);
    design.setHighpass (sampleRate, corner, 1.4142);
    setLanes (highpass, design);

    precomputeTaps();
    clear();
    dirty = true;
    anchored = false;
}

void ReverbEngine::precomputeTaps() noexcept
{
    const auto fs = static_cast<float> (sampleRate);
    const auto toSamples = [fs] (float ms) { return DelayLine::tap (ms * fs * 0.001f); };

    // Tap i of a side goes to group i / 2, lane 2 × (i % 2) + side; the taps of a voice with
    // gain zero are left out, as they add nothing.
    for (auto& group : tapGain)
        std::fill (std::begin (group), std::end (group), 0.0f);
    for (auto& group : tapWhole)
        std::fill (std::begin (group), std::end (group), 0);
    for (auto& group : tapFraction)
        std::fill (std::begin (group), std::end (group), 0.0f);
    for (auto& group : tapIsNewest)
        std::fill (std::begin (group), std::end (group), 0);

    int taps[2] = { 0, 0 };
    for (int side = 0; side < 2; ++side)
        for (const auto& tap : side == 0 ? voice->earlyL : voice->earlyR)
            if (tap.gain != 0.0f)
            {
                const int i = taps[side]++;
                const auto t = toSamples (tap.ms);
                const int group = i / 2, lane = 2 * (i % 2) + side;
                tapWhole[group][lane] = t.whole;
                tapFraction[group][lane] = t.fraction;
                tapIsNewest[group][lane] = t.whole == 0 ? -1 : 0;
                tapGain[group][lane] = tap.gain;
            }
    numTapGroups = (std::max (taps[0], taps[1]) + 1) / 2;

    hasOnset = voice->onsetMs > 0.05f;
    onsetDelay = toSamples (voice->onsetMs);

    for (int lane = 0; lane < numLines; ++lane)
    {
        const int k = kLineOfLane[lane];
        const auto line = DelayLine::tap (length[k]);
        const auto inner = DelayLine::tap (kInnerTapPosition * length[k]);
        lineOffset[lane] = 1 + line.whole;
        lineFraction[lane] = line.fraction;
        innerOffset[lane] = 1 + inner.whole;
        innerFraction[lane] = inner.fraction;
    }
    for (int j = 0; j < 4; ++j)
        oddLength[j] = length[2 * j + 1];

    const auto spread = [] (float (&four)[4], float x) { std::fill (std::begin (four), std::end (four), x); };
    for (int group = 0; group < kMaxTapGroups; ++group)
        for (int lane = 0; lane < 4; ++lane)
        {
            spread (tapGainSpread[group][lane], tapGain[group][lane]);
            spread (tapFractionSpread[group][lane], tapFraction[group][lane]);
        }
    for (int lane = 0; lane < numLines; ++lane)
    {
        spread (lineFractionSpread[lane], lineFraction[lane]);
        spread (innerFractionSpread[lane], innerFraction[lane]);
    }
}

void ReverbEngine::clear() noexcept
{
    silence();
    std::fill (std::begin (lfoPhase), std::end (lfoPhase), 0u);
    modulationIndex = kModulationBlock;
}

void ReverbEngine::silence() noexcept
{
    std::fill (lineStore.begin(), lineStore.end(), 0.0f);
    std::fill (earlyStore.begin(), earlyStore.end(), 0.0f);
    std::fill (diffuserStore.begin(), diffuserStore.end(), 0.0f);
    counter = 0;

    std::fill (std::begin (dampState), std::end (dampState), 0.0f);

    for (auto* section : { &shelf, &lowpassA, &lowpassB, &highpass })
        section->clear();
}

void ReverbEngine::skip (int n) noexcept
{
    // The phases move only where process moves them: with a modulated voice.
    if (modDepth <= 0.0f)
        return;
    for (int j = 0; j < 4; ++j)
        lfoPhase[j] = phaseCount::advance (lfoPhase[j], lfoStep[j], n);
    modulationIndex = kModulationBlock; // what was worked out ahead belongs to the old phases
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
    storeInLaneOrder (laneDamping, damping);
}

void ReverbEngine::updateLineGains (float fs, float time) noexcept
{
    // 60 dB of decay in timeScale × time seconds: 10^(-3·T / (timeScale·time)) per pass, that is
    // exp(x) with x = -3·ln(10)·T / (timeScale·time).
    const double decayTime = static_cast<double> (voice->timeScale * time);
    const auto exact = [&] (int k) {
        const double passSeconds = static_cast<double> (length[k] / fs);
        return std::exp (-3.0 * kLn10 * passSeconds / decayTime);
    };

    // While "time" glides, each gain is taken from the last exactly computed one as
    // exp(x0) · exp(x - x0), whose second factor a short series gives to a few units in the
    // last place of a double. That is far finer than the float the gain is rounded to; where it
    // is not fine enough to be sure of that rounding, the gain is computed exactly, so the
    // result is always the float of the exact formula.
    const double inverse = 1.0 / decayTime;
    const double shift = inverse - anchorInverse;
    if (anchored && std::abs (shift * anchorSpread) <= kMaxAnchorDistance)
    {
        // exp(x) to degree 7 in Estrin's order, whose short dependency chain matters on a path
        // taken every sample; its rounding differs from Horner's only in the last bits.
        constexpr double margin = 0x1p-44;
#if NORL_DSP_WIDE
        const int uncertain = width == simd::Width::eight
                                  ? avx2::lineGainSeries (shift, passCoefficient, anchorGain, margin, lineGain)
                                  : baseline::lineGainSeries (shift, passCoefficient, anchorGain, margin, lineGain);
#else
        const int uncertain = baseline::lineGainSeries (shift, passCoefficient, anchorGain, margin, lineGain);
#endif
        for (int k = 0; k < numLines; ++k)
            if ((uncertain & (1 << (k / 4))) != 0)
                lineGain[k] = static_cast<float> (exact (k));
    }
    else
    {
        for (int k = 0; k < numLines; ++k)
        {
            const double passSeconds = static_cast<double> (length[k] / fs);
            passCoefficient[k] = -3.0 * kLn10 * passSeconds;
            anchorGain[k] = exact (k);
            lineGain[k] = static_cast<float> (anchorGain[k]);
        }
        anchorInverse = inverse;
        anchorSpread = -passCoefficient[numLines - 1]; // the longest line moves furthest
        anchored = true;
    }

    storeInLaneOrder (laneGain, lineGain);
    updateWetGain (time);
}

void ReverbEngine::updateWetGain (float time) noexcept
{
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

void reverb::GroupState::prepareModulation() noexcept
{
    using namespace simd;

    // The phases first, with their cycles as phaseCount::toCycles gives them, then the sines of
    // four samples at a time with their chains of dependent steps side by side, so that they
    // overlap instead of each waiting on the one before. Each lane's operations are those of
    // sinCycles in its order, so the results are the same bit for bit.
    I4 phase = loadInt (lfoPhase);
    const I4 step = loadInt (lfoStep);
    const F4 depth = broadcast (modDepth), lengths = load (oddLength);
    alignas (16) float cycles[kModulationBlock][4];
    for (int i = 0; i < kModulationBlock; ++i)
    {
        phase = phase + step; // wrapping with the cycle
        storeInt (nextPhase[i], phase);
        store (cycles[i], toFloat (shiftRight (phase, 8)) * broadcast (0x1p-24f)); // 24 bits: exact
    }

    constexpr std::size_t side = 4;
    static_assert (kModulationBlock % side == 0);
    for (int i = 0; i < kModulationBlock; i += static_cast<int> (side))
    {
        F4 sines[side];
        sinCycles (cycles + i, sines);
        for (int k = 0; k < static_cast<int> (side); ++k)
        {
            const F4 delay = lengths + depth * sines[k];
            const I4 whole = truncate (delay);
            storeInt (nextOddOffset[i + k], broadcastInt (1) + whole);
            store (nextOddFraction[i + k], delay - toFloat (whole));
        }
    }
    modulationIndex = 0;
}

void ReverbEngine::process (const float* in, float* left, float* right, int n) noexcept
{
    processFed ([in] (int i) { return in[i]; }, left, right, n);
}

#if NORL_DSP_SSE2
ReverbEngine::FourDecays ReverbEngine::steadyDecays() const noexcept
{
    FourDecays decay;
    for (int lane = 0; lane < numLines; ++lane)
        std::fill (std::begin (decay.gain[lane]), std::end (decay.gain[lane]), laneGain[lane]);
    std::fill (std::begin (decay.wet), std::end (decay.wet), wetGain * 0.25f);
    return decay;
}

#endif
} // namespace norl::dsp
