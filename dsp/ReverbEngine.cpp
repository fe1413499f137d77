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
    wide = wideAllowed && simd::hasWide() && *std::min_element (std::begin (diffuserLength), std::end (diffuserLength)) >= 8;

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

#if NORL_DSP_SSE2
    for (int group = 0; group < kMaxTapGroups; ++group)
        for (int lane = 0; lane < 4; ++lane)
        {
            tapGainFour[group][lane] = _mm_set1_ps (tapGain[group][lane]);
            tapFractionFour[group][lane] = _mm_set1_ps (tapFraction[group][lane]);
        }
    for (int lane = 0; lane < numLines; ++lane)
    {
        lineFractionFour[lane] = _mm_set1_ps (lineFraction[lane]);
        innerFractionFour[lane] = _mm_set1_ps (innerFraction[lane]);
    }
#endif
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

#if NORL_DSP_WIDE
namespace
{
// updateLineGains' series for all eight lines, four to a vector, the same steps lane for lane:
// stores the gains and returns a bit for each group of four whose rounding to float is not
// certain.
__attribute__ ((target ("avx2"))) int seriesGainsWide (double shift, const double* coefficient, const double* anchor,
                                                       double margin, float* gains) noexcept
{
    const __m256d d = _mm256_set1_pd (shift), below = _mm256_set1_pd (1.0 - margin), above = _mm256_set1_pd (1.0 + margin);
    int uncertain = 0;
    for (int k = 0; k < 8; k += 4)
    {
        const __m256d x = _mm256_mul_pd (d, _mm256_loadu_pd (coefficient + k));
        const __m256d x2 = _mm256_mul_pd (x, x);
        const __m256d x4 = _mm256_mul_pd (x2, x2);
        const __m256d p01 = _mm256_add_pd (_mm256_set1_pd (1.0), x);
        const __m256d p23 = _mm256_add_pd (_mm256_set1_pd (0.5), _mm256_mul_pd (x, _mm256_set1_pd (1.0 / 6.0)));
        const __m256d p45 = _mm256_add_pd (_mm256_set1_pd (1.0 / 24.0), _mm256_mul_pd (x, _mm256_set1_pd (1.0 / 120.0)));
        const __m256d p67 = _mm256_add_pd (_mm256_set1_pd (1.0 / 720.0), _mm256_mul_pd (x, _mm256_set1_pd (1.0 / 5040.0)));
        const __m256d p = _mm256_add_pd (_mm256_add_pd (p01, _mm256_mul_pd (x2, p23)),
                                         _mm256_mul_pd (x4, _mm256_add_pd (p45, _mm256_mul_pd (x2, p67))));
        const __m256d g = _mm256_mul_pd (_mm256_loadu_pd (anchor + k), p);
        _mm_storeu_ps (gains + k, _mm256_cvtpd_ps (g));
        const __m128 low = _mm256_cvtpd_ps (_mm256_mul_pd (g, below)), high = _mm256_cvtpd_ps (_mm256_mul_pd (g, above));
        if (_mm_movemask_ps (_mm_cmpeq_ps (low, high)) != 0xf)
            uncertain |= 1 << (k / 4);
    }
    return uncertain;
}
} // namespace
#endif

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
        using namespace simd;
        constexpr double margin = 0x1p-44;
#if NORL_DSP_WIDE
        if (wide)
        {
            const int uncertain = seriesGainsWide (shift, passCoefficient, anchorGain, margin, lineGain);
            for (int k = 0; k < numLines; ++k)
                if ((uncertain & (1 << (k / 4))) != 0)
                    lineGain[k] = static_cast<float> (exact (k));
            storeInLaneOrder (laneGain, lineGain);
            updateWetGain (time);
            return;
        }
#endif
        const D2 d = broadcastDouble (shift);
        const auto series = [&d] (const double* coefficient, const double* anchor) {
            // exp(x) to degree 7 in Estrin's order, whose short dependency chain matters on a
            // path taken every sample; its rounding differs from Horner's only in the last bits.
            const D2 x = d * loadDouble (coefficient);
            const D2 x2 = x * x;
            const D2 x4 = x2 * x2;
            const D2 p01 = broadcastDouble (1.0) + x;
            const D2 p23 = broadcastDouble (0.5) + x * broadcastDouble (1.0 / 6.0);
            const D2 p45 = broadcastDouble (1.0 / 24.0) + x * broadcastDouble (1.0 / 120.0);
            const D2 p67 = broadcastDouble (1.0 / 720.0) + x * broadcastDouble (1.0 / 5040.0);
            const D2 p = (p01 + x2 * p23) + x4 * (p45 + x2 * p67);
            return loadDouble (anchor) * p;
        };
        const D2 below = broadcastDouble (1.0 - margin), above = broadcastDouble (1.0 + margin);
        for (int k = 0; k < numLines; k += 4)
        {
            const D2 low = series (passCoefficient + k, anchorGain + k);
            const D2 high = series (passCoefficient + k + 2, anchorGain + k + 2);
            const F4 gains = toFloats (low, high);
            store (lineGain + k, gains);
            if (! allEqual (toFloats (low * below, high * below), toFloats (low * above, high * above)))
                for (int j = k; j < k + 4; ++j)
                    lineGain[j] = static_cast<float> (exact (j));
        }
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

void ReverbEngine::prepareModulation() noexcept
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
namespace
{
// Four consecutive samples of a ring laid out as reverb::storeInRing describes, from ring index
// `at & mask` on: those samples, and the four before each of them.
struct Four
{
    __m128 newer, older;
};

Four readFour (const float* ring, std::int32_t mask, std::int32_t at) noexcept
{
    const float* const p = ring + (at & mask);
    return { _mm_loadu_ps (p + 1), _mm_loadu_ps (p) };
}

__m128 interpolate (Four x, __m128 fraction) noexcept
{
    return _mm_add_ps (x.newer, _mm_mul_ps (fraction, _mm_sub_ps (x.older, x.newer)));
}

// Stores four consecutive samples as ring indices from `at & mask` on.
void storeFour (float* ring, std::int32_t mask, std::int32_t at, __m128 x) noexcept
{
    const std::int32_t i = at & mask;
    if (i >= reverb::kMirrored && i + 4 <= mask)
    {
        _mm_storeu_ps (ring + 1 + i, x);
        return;
    }
    alignas (16) float v[4];
    _mm_store_ps (v, x);
    for (int k = 0; k < 4; ++k)
        reverb::storeInRing (ring, mask, at + k, v[k]);
}

__m128 negate (__m128 x) noexcept { return _mm_xor_ps (x, _mm_set1_ps (-0.0f)); }
} // namespace

// Four samples at once, the same arithmetic as four calls of the one-sample form. Every delay
// except the lines' damping and the output filters reaches at least four samples back, so those
// stages run with the four samples side by side in the lanes, reading and writing the memories
// four samples at a time; the damping and the output filters run sample after sample. The rings
// are four samples longer than any delay, so the four writes never touch what the reads need.
ReverbEngine::FourDecays ReverbEngine::steadyDecays() const noexcept
{
    FourDecays decay;
    for (int lane = 0; lane < numLines; ++lane)
        decay.gain[lane] = _mm_set1_ps (laneGain[lane]);
    decay.wet = _mm_set1_ps (wetGain * 0.25f);
    return decay;
}

void ReverbEngine::processFour (const float* in, float* wetPairs, float* earlyPairs, const FourDecays& decay) noexcept
{
    const std::int32_t c = counter;
    counter = (c + 4) & counterMask;
    const __m128 x = _mm_loadu_ps (in);

    // Early reflections, the input stored first: a tap under a sample reads this group's own.
    float* const early = earlyStore.data();
    storeFour (early, earlyMask, c, x);

    __m128 earlyL = _mm_setzero_ps(), earlyR = _mm_setzero_ps();
    for (int g = 0; g < numTapGroups; ++g)
        for (int lane = 0; lane < 4; ++lane)
        {
            const __m128 tap = _mm_mul_ps (
                tapGainFour[g][lane], interpolate (readFour (early, earlyMask, c - tapWhole[g][lane]), tapFractionFour[g][lane]));
            if (lane % 2 == 0)
                earlyL = _mm_add_ps (earlyL, tap);
            else
                earlyR = _mm_add_ps (earlyR, tap);
        }

    __m128 u = x;
    if (hasOnset)
        u = interpolate (readFour (early, earlyMask, c - onsetDelay.whole), _mm_set1_ps (onsetDelay.fraction));

    // The diffusers: each reads four samples from one lane of its rows and writes four rows.
    float* const diffuser = diffuserStore.data();
    __m128 stored[numDiffusers];
    for (int i = 0; i < numDiffusers; ++i)
    {
        const auto oldest = [&] (int k) { return diffuser[4 * ((c + k - diffuserLength[i]) & diffuserMask) + i]; };
        const __m128 v = _mm_sub_ps (_mm_set_ps (oldest (3), oldest (2), oldest (1), oldest (0)),
                                     _mm_mul_ps (_mm_set1_ps (reverb::kDiffuserGain), u));
        stored[i] = _mm_add_ps (u, _mm_mul_ps (_mm_set1_ps (reverb::kDiffuserGain), v));
        u = v;
    }
    _MM_TRANSPOSE4_PS (stored[0], stored[1], stored[2], stored[3]);
    for (int k = 0; k < 4; ++k)
        _mm_storeu_ps (diffuser + 4 * ((c + k) & diffuserMask), stored[k]);

    // Line reads for the four samples, one line per vector; the modulated ones move every sample
    // and are read sample by sample below.
    const float* const lines = lineStore.data();
    const auto lineRead = [&] (int lane, std::int32_t offset, __m128 fraction) {
        return interpolate (readFour (lines + lineBase[lane], lineMask, c - offset), fraction);
    };
    __m128 tLine[numLines], vEven[4], vOdd[4];
    for (int lane = 0; lane < numLines; ++lane)
        tLine[lane] = lineRead (lane, innerOffset[lane], innerFractionFour[lane]);
    for (int lane = 0; lane < 4; ++lane)
        vEven[lane] = lineRead (lane, lineOffset[lane], lineFractionFour[lane]);
    _MM_TRANSPOSE4_PS (vEven[0], vEven[1], vEven[2], vEven[3]);

    const bool modulated = modDepth > 0.0f;
    if (! modulated)
    {
        for (int lane = 0; lane < 4; ++lane)
            vOdd[lane] = lineRead (4 + lane, lineOffset[4 + lane], lineFractionFour[4 + lane]);
        _MM_TRANSPOSE4_PS (vOdd[0], vOdd[1], vOdd[2], vOdd[3]);
    }

    // Damping, sample after sample.
    __m128 dampEven = _mm_load_ps (dampState), dampOdd = _mm_load_ps (dampState + 4);
    const __m128 dampingEven = _mm_load_ps (laneDamping), dampingOdd = _mm_load_ps (laneDamping + 4);
    __m128 oEven[4], oOdd[4];
    for (int k = 0; k < 4; ++k)
    {
        if (modulated)
        {
            const int m = takeModulation();

            alignas (16) float odd[4];
            for (int j = 0; j < 4; ++j)
            {
                const float* const p = lines + lineBase[4 + j] + ((c + k - nextOddOffset[m][j]) & lineMask);
                odd[j] = p[1] + nextOddFraction[m][j] * (p[0] - p[1]);
            }
            vOdd[k] = _mm_load_ps (odd);
        }

        const __m128 e = _mm_add_ps (vEven[k], _mm_mul_ps (dampingEven, _mm_sub_ps (dampEven, vEven[k])));
        const __m128 o = _mm_add_ps (vOdd[k], _mm_mul_ps (dampingOdd, _mm_sub_ps (dampOdd, vOdd[k])));
        dampEven = oEven[k] = e;
        dampOdd = oOdd[k] = o;
    }
    _mm_store_ps (dampState, dampEven);
    _mm_store_ps (dampState + 4, dampOdd);

    // From here on one vector per line, holding its four samples.
    _MM_TRANSPOSE4_PS (oEven[0], oEven[1], oEven[2], oEven[3]);
    _MM_TRANSPOSE4_PS (oOdd[0], oOdd[1], oOdd[2], oOdd[3]);

    // The negated Householder reflection, (2/8)·Σo - o[k] into each line, summed in line order.
    __m128 sum = _mm_add_ps (oEven[0], oOdd[0]);
    for (int lane = 1; lane < 4; ++lane)
        sum = _mm_add_ps (_mm_add_ps (sum, oEven[lane]), oOdd[lane]);
    sum = _mm_mul_ps (sum, _mm_set1_ps (0.25f)); // exactly the division by 4
    const __m128 drive = _mm_mul_ps (_mm_set1_ps (reverb::kInputGain), u);
    // The lines' writes, four samples per line.
    float* const lineData = lineStore.data();
    for (int lane = 0; lane < 4; ++lane)
    {
        storeFour (lineData + lineBase[lane], lineMask, c,
                   _mm_add_ps (_mm_mul_ps (_mm_sub_ps (sum, oEven[lane]), decay.gain[lane]), drive));
        storeFour (lineData + lineBase[4 + lane], lineMask, c,
                   _mm_sub_ps (_mm_mul_ps (_mm_sub_ps (sum, oOdd[lane]), decay.gain[4 + lane]), drive));
    }

    // Output matrix, line after line in the order of the one-sample form.
    const __m128 o0 = oEven[0], o2 = oEven[1], o4 = oEven[2], o6 = oEven[3];
    const __m128 o1 = oOdd[0], o3 = oOdd[1], o5 = oOdd[2], o7 = oOdd[3];
    const __m128 t0 = tLine[0], t2 = tLine[1], t4 = tLine[2], t6 = tLine[3];
    const __m128 t1 = tLine[4], t3 = tLine[5], t5 = tLine[6], t7 = tLine[7];

    const auto add = [] (__m128 a, __m128 b) { return _mm_add_ps (a, b); };
    const auto sub = [] (__m128 a, __m128 b) { return _mm_sub_ps (a, b); };
    const __m128 sumL = sub (add (add (sub (add (sub (add (o0, o1), o2), o3), o4), o5), o6), o7);
    const __m128 tapL = add (add (add (add (sub (add (sub (negate (t0), t1), t2), t3), t4), t5), t6), t7);
    const __m128 sumR = sub (add (sub (add (add (add (sub (o0, o1), o2), o3), o4), o5), o6), o7);
    const __m128 tapR = add (sub (sub (sub (add (add (add (t0, t1), t2), t3), t4), t5), t6), t7);

    const __m128 gain = decay.wet, tapMix = _mm_set1_ps (voice->tapMix);
    const __m128 wetL = _mm_mul_ps (gain, _mm_add_ps (sumL, _mm_mul_ps (tapMix, tapL)));
    const __m128 wetR = _mm_mul_ps (gain, _mm_add_ps (sumR, _mm_mul_ps (tapMix, tapR)));

    // The output filters' inputs, { left, right } sample after sample.
    _mm_storeu_ps (wetPairs, _mm_unpacklo_ps (wetL, wetR));
    _mm_storeu_ps (wetPairs + 4, _mm_unpackhi_ps (wetL, wetR));
    _mm_storeu_ps (earlyPairs, _mm_unpacklo_ps (earlyL, earlyR));
    _mm_storeu_ps (earlyPairs + 4, _mm_unpackhi_ps (earlyL, earlyR));
}

#if NORL_DSP_WIDE
namespace
{
#define NORL_WIDE __attribute__ ((target ("avx2")))

// Eight consecutive samples of a ring laid out as reverb::storeInRing describes, from ring index
// `at & mask` on: those samples, and the eight before each of them.
struct Eight
{
    __m256 newer, older;
};

NORL_WIDE Eight readEight (const float* ring, std::int32_t mask, std::int32_t at) noexcept
{
    const float* const p = ring + (at & mask);
    return { _mm256_loadu_ps (p + 1), _mm256_loadu_ps (p) };
}

NORL_WIDE __m256 interpolate (Eight x, __m256 fraction) noexcept
{
    return _mm256_add_ps (x.newer, _mm256_mul_ps (fraction, _mm256_sub_ps (x.older, x.newer)));
}

// Stores eight consecutive samples as ring indices from `at & mask` on.
NORL_WIDE void storeEight (float* ring, std::int32_t mask, std::int32_t at, __m256 x) noexcept
{
    const std::int32_t i = at & mask;
    if (i >= reverb::kMirrored && i + 8 <= mask)
    {
        _mm256_storeu_ps (ring + 1 + i, x);
        return;
    }
    alignas (32) float v[8];
    _mm256_store_ps (v, x);
    for (int k = 0; k < 8; ++k)
        reverb::storeInRing (ring, mask, at + k, v[k]);
}

// The 4 × 4 transposes of both halves at once: row k of the low half takes lane k of the four
// vectors' low halves, and likewise for the high half.
__attribute__ ((always_inline)) NORL_WIDE inline void transposeHalves (__m256& r0, __m256& r1, __m256& r2, __m256& r3) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (r0, r1), t1 = _mm256_unpacklo_ps (r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps (r0, r1), t3 = _mm256_unpackhi_ps (r2, r3);
    r0 = _mm256_shuffle_ps (t0, t1, _MM_SHUFFLE (1, 0, 1, 0));
    r1 = _mm256_shuffle_ps (t0, t1, _MM_SHUFFLE (3, 2, 3, 2));
    r2 = _mm256_shuffle_ps (t2, t3, _MM_SHUFFLE (1, 0, 1, 0));
    r3 = _mm256_shuffle_ps (t2, t3, _MM_SHUFFLE (3, 2, 3, 2));
}

// Eight vectors of eight: lane j of vector k becomes lane k of vector j.
// Inlined: as a call, its vectors would go through memory.
__attribute__ ((always_inline)) NORL_WIDE inline void transposeEight (__m256 (&r)[8]) noexcept
{
    transposeHalves (r[0], r[1], r[2], r[3]);
    transposeHalves (r[4], r[5], r[6], r[7]);
    for (int k = 0; k < 4; ++k)
    {
        const __m256 low = _mm256_permute2f128_ps (r[k], r[4 + k], 0x20);
        const __m256 high = _mm256_permute2f128_ps (r[k], r[4 + k], 0x31);
        r[k] = low;
        r[4 + k] = high;
    }
}

NORL_WIDE __m256 joined (__m128 low, __m128 high) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
}

NORL_WIDE __m256 negate (__m256 x) noexcept { return _mm256_xor_ps (x, _mm256_set1_ps (-0.0f)); }

NORL_WIDE __m256 add (__m256 a, __m256 b) noexcept { return _mm256_add_ps (a, b); }
NORL_WIDE __m256 sub (__m256 a, __m256 b) noexcept { return _mm256_sub_ps (a, b); }

// { left, right } sample after sample.
NORL_WIDE void storePairs (float* pairs, __m256 left, __m256 right) noexcept
{
    const __m256 low = _mm256_unpacklo_ps (left, right), high = _mm256_unpackhi_ps (left, right);
    _mm256_storeu_ps (pairs, _mm256_permute2f128_ps (low, high, 0x20));
    _mm256_storeu_ps (pairs + 8, _mm256_permute2f128_ps (low, high, 0x31));
}
} // namespace

// The arithmetic of processFour, lane for lane in the same order, with eight samples in each
// vector: the damping steps through the samples with all eight lines in one vector.
NORL_WIDE void ReverbEngine::processEight (const float* in, float* wetPairs, float* earlyPairs, const FourDecays& first,
                                           const FourDecays& second) noexcept
{
    const std::int32_t c = counter;
    counter = (c + 8) & counterMask;
    const __m256 x = _mm256_loadu_ps (in);

    // Early reflections, the input stored first: a tap under a sample reads this group's own.
    float* const early = earlyStore.data();
    storeEight (early, earlyMask, c, x);

    __m256 earlyL = _mm256_setzero_ps(), earlyR = _mm256_setzero_ps();
    for (int g = 0; g < numTapGroups; ++g)
        for (int lane = 0; lane < 4; ++lane)
        {
            const __m256 tap = _mm256_mul_ps (
                _mm256_broadcast_ss (&tapGain[g][lane]),
                interpolate (readEight (early, earlyMask, c - tapWhole[g][lane]), _mm256_broadcast_ss (&tapFraction[g][lane])));
            if (lane % 2 == 0)
                earlyL = _mm256_add_ps (earlyL, tap);
            else
                earlyR = _mm256_add_ps (earlyR, tap);
        }

    __m256 u = x;
    if (hasOnset)
        u = interpolate (readEight (early, earlyMask, c - onsetDelay.whole), _mm256_set1_ps (onsetDelay.fraction));

    // The diffusers: each gathers eight samples from one lane of its rows and writes eight rows.
    float* const diffuser = diffuserStore.data();
    const __m256i ahead = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7), ring = _mm256_set1_epi32 (diffuserMask);
    const __m256 diffuserGain = _mm256_set1_ps (reverb::kDiffuserGain);
    __m256 stored[numDiffusers];
    for (int i = 0; i < numDiffusers; ++i)
    {
        const __m256i row = _mm256_and_si256 (_mm256_add_epi32 (_mm256_set1_epi32 (c - diffuserLength[i]), ahead), ring);
        const __m256 oldest = _mm256_i32gather_ps (diffuser + i, _mm256_slli_epi32 (row, 2), 4);
        const __m256 v = _mm256_sub_ps (oldest, _mm256_mul_ps (diffuserGain, u));
        stored[i] = _mm256_add_ps (u, _mm256_mul_ps (diffuserGain, v));
        u = v;
    }
    transposeHalves (stored[0], stored[1], stored[2], stored[3]);
    for (int k = 0; k < 4; ++k)
    {
        _mm_storeu_ps (diffuser + 4 * ((c + k) & diffuserMask), _mm256_castps256_ps128 (stored[k]));
        _mm_storeu_ps (diffuser + 4 * ((c + 4 + k) & diffuserMask), _mm256_extractf128_ps (stored[k], 1));
    }

    // Line reads for the eight samples, one line per vector; the modulated ones move every sample
    // and are read sample by sample below.
    const float* const lines = lineStore.data();
    __m256 tLine[numLines], v[numLines];
    for (int lane = 0; lane < numLines; ++lane)
        tLine[lane] = interpolate (readEight (lines + lineBase[lane], lineMask, c - innerOffset[lane]),
                                   _mm256_broadcast_ss (innerFraction + lane));

    const bool modulated = modDepth > 0.0f;
    for (int lane = 0; lane < (modulated ? 4 : numLines); ++lane)
        v[lane] = interpolate (readEight (lines + lineBase[lane], lineMask, c - lineOffset[lane]),
                               _mm256_broadcast_ss (lineFraction + lane));
    if (! modulated)
    {
        transposeEight (v); // v[k]: sample k's eight lanes
    }
    else
    {
        // Sample k's even lanes: lane k % 4 of the low or high half of the transposed even lines.
        transposeHalves (v[0], v[1], v[2], v[3]);
        for (int k = 4; k < 8; ++k)
            v[k] = _mm256_castps128_ps256 (_mm256_extractf128_ps (v[k - 4], 1));
    }

    // Damping, sample after sample, all eight lanes at once.
    __m256 damp = _mm256_loadu_ps (dampState);
    const __m256 dampingLanes = _mm256_loadu_ps (laneDamping);
    __m256 o[numLines];
    for (int k = 0; k < 8; ++k)
    {
        __m256 vk = v[k];
        if (modulated)
        {
            const int m = takeModulation();

            alignas (16) float odd[4];
            for (int j = 0; j < 4; ++j)
            {
                const float* const p = lines + lineBase[4 + j] + ((c + k - nextOddOffset[m][j]) & lineMask);
                odd[j] = p[1] + nextOddFraction[m][j] * (p[0] - p[1]);
            }
            vk = _mm256_insertf128_ps (vk, _mm_load_ps (odd), 1);
        }

        damp = o[k] = _mm256_add_ps (vk, _mm256_mul_ps (dampingLanes, _mm256_sub_ps (damp, vk)));
    }
    _mm256_storeu_ps (dampState, damp);

    // From here on one vector per line lane, holding its eight samples.
    transposeEight (o);

    // The negated Householder reflection, (2/8)·Σo - o[k] into each line, summed in line order.
    __m256 sum = _mm256_add_ps (o[0], o[4]);
    for (int lane = 1; lane < 4; ++lane)
        sum = _mm256_add_ps (_mm256_add_ps (sum, o[lane]), o[4 + lane]);
    sum = _mm256_mul_ps (sum, _mm256_set1_ps (0.25f)); // exactly the division by 4
    const __m256 drive = _mm256_mul_ps (_mm256_set1_ps (reverb::kInputGain), u);

    // The lines' writes, eight samples per line.
    float* const lineData = lineStore.data();
    for (int lane = 0; lane < 4; ++lane)
    {
        storeEight (
            lineData + lineBase[lane], lineMask, c,
            _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (sum, o[lane]), joined (first.gain[lane], second.gain[lane])), drive));
        storeEight (
            lineData + lineBase[4 + lane], lineMask, c,
            _mm256_sub_ps (_mm256_mul_ps (_mm256_sub_ps (sum, o[4 + lane]), joined (first.gain[4 + lane], second.gain[4 + lane])),
                           drive));
    }

    // Output matrix, line after line in the order of the one-sample form.
    const __m256 o0 = o[0], o2 = o[1], o4 = o[2], o6 = o[3];
    const __m256 o1 = o[4], o3 = o[5], o5 = o[6], o7 = o[7];
    const __m256 t0 = tLine[0], t2 = tLine[1], t4 = tLine[2], t6 = tLine[3];
    const __m256 t1 = tLine[4], t3 = tLine[5], t5 = tLine[6], t7 = tLine[7];

    const __m256 sumL = sub (add (add (sub (add (sub (add (o0, o1), o2), o3), o4), o5), o6), o7);
    const __m256 tapL = add (add (add (add (sub (add (sub (negate (t0), t1), t2), t3), t4), t5), t6), t7);
    const __m256 sumR = sub (add (sub (add (add (add (sub (o0, o1), o2), o3), o4), o5), o6), o7);
    const __m256 tapR = add (sub (sub (sub (add (add (add (t0, t1), t2), t3), t4), t5), t6), t7);

    const __m256 gain = joined (first.wet, second.wet), tapMix = _mm256_set1_ps (voice->tapMix);
    const __m256 wetL = _mm256_mul_ps (gain, _mm256_add_ps (sumL, _mm256_mul_ps (tapMix, tapL)));
    const __m256 wetR = _mm256_mul_ps (gain, _mm256_add_ps (sumR, _mm256_mul_ps (tapMix, tapR)));

    // The output filters' inputs.
    storePairs (wetPairs, wetL, wetR);
    storePairs (earlyPairs, earlyL, earlyR);
}
#undef NORL_WIDE
#endif

// The output pipe works out highpass (lowpassB (lowpassA (shelf (wet) + early))) of both sides, as
// the one-sample form does, with the eight section states in two vectors: { shelf, lowpassA } and
// { lowpassB, highpass }, left and right side by side. Each section is a sample behind the one
// before it and takes that one's previous output as its input, so a sample costs one section's
// chain of dependent steps instead of four. Each lane does its section's arithmetic in the
// one-sample form's order, so the results are the same bit for bit.
ReverbEngine::OutputPipe ReverbEngine::openPipe() const noexcept
{
    OutputPipe pipe;
    const auto packBoth = [&] (__m128 (&x)[2], simd::F4 simd::BiquadLanes::*m) {
        x[0] = _mm_movelh_ps ((shelf.*m).v, (lowpassA.*m).v);
        x[1] = _mm_movelh_ps ((lowpassB.*m).v, (highpass.*m).v);
    };
    packBoth (pipe.b0, &simd::BiquadLanes::b0);
    packBoth (pipe.b1, &simd::BiquadLanes::b1);
    packBoth (pipe.b2, &simd::BiquadLanes::b2);
    packBoth (pipe.a1, &simd::BiquadLanes::a1);
    packBoth (pipe.a2, &simd::BiquadLanes::a2);
    packBoth (pipe.s1, &simd::BiquadLanes::s1);
    packBoth (pipe.s2, &simd::BiquadLanes::s2);
    pipe.y[0] = pipe.y[1] = _mm_setzero_ps();
    return pipe;
}

void ReverbEngine::closePipe (const OutputPipe& pipe) noexcept
{
    // Back into the sections' left and right lanes; their other two lanes are left as they were.
    const auto unpack = [] (simd::BiquadLanes& a, simd::BiquadLanes& b, simd::F4 simd::BiquadLanes::*m, __m128 x) {
        (a.*m).v = _mm_shuffle_ps (x, (a.*m).v, _MM_SHUFFLE (3, 2, 1, 0));
        (b.*m).v = _mm_shuffle_ps (x, (b.*m).v, _MM_SHUFFLE (3, 2, 3, 2));
    };
    unpack (shelf, lowpassA, &simd::BiquadLanes::s1, pipe.s1[0]);
    unpack (shelf, lowpassA, &simd::BiquadLanes::s2, pipe.s2[0]);
    unpack (lowpassB, highpass, &simd::BiquadLanes::s1, pipe.s1[1]);
    unpack (lowpassB, highpass, &simd::BiquadLanes::s2, pipe.s2[1]);
}

void ReverbEngine::pipeSteps (OutputPipe& pipe, const float* wetPairs, const float* earlyPairs, float* outPairs, int from, int to,
                              int n) noexcept
{
    // Step t: the shelf works on sample t of the stretch of n, lowpassA on t - 1, lowpassB on
    // t - 2 and the highpass on t - 3, whose output it leaves at outPairs[2 (t - 3)]. In the first
    // and last three steps a section works only while its sample lies in the stretch.
    const auto pairAt = [] (const float* pairs, int t) {
        return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (pairs + 2 * t));
    };
    const __m128i stages[2] = { _mm_setr_epi32 (0, 0, 1, 1), _mm_setr_epi32 (2, 2, 3, 3) };

    __m128 s1[2] = { pipe.s1[0], pipe.s1[1] }, s2[2] = { pipe.s2[0], pipe.s2[1] }, y[2] = { pipe.y[0], pipe.y[1] };
    for (int t = from; t < to; ++t)
    {
        const bool edge = t < 3 || t >= n;
        const __m128 wet = t < n ? pairAt (wetPairs, t) : _mm_setzero_ps();
        const __m128 early = t >= 1 && t <= n ? pairAt (earlyPairs, t - 1) : _mm_setzero_ps();
        const __m128 x[2] = { _mm_movelh_ps (wet, _mm_add_ps (y[0], early)),
                              _mm_shuffle_ps (y[0], y[1], _MM_SHUFFLE (1, 0, 3, 2)) };
        for (int v = 0; v < 2; ++v)
        {
            y[v] = _mm_add_ps (_mm_mul_ps (pipe.b0[v], x[v]), s1[v]);
            const __m128 next1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (pipe.b1[v], x[v]), _mm_mul_ps (pipe.a1[v], y[v])), s2[v]);
            const __m128 next2 = _mm_sub_ps (_mm_mul_ps (pipe.b2[v], x[v]), _mm_mul_ps (pipe.a2[v], y[v]));
            if (edge)
            {
                const __m128i sample = _mm_sub_epi32 (_mm_set1_epi32 (t), stages[v]);
                const __m128 working = _mm_castsi128_ps (_mm_andnot_si128 (_mm_cmplt_epi32 (sample, _mm_setzero_si128()),
                                                                           _mm_cmplt_epi32 (sample, _mm_set1_epi32 (n))));
                s1[v] = _mm_or_ps (_mm_and_ps (working, next1), _mm_andnot_ps (working, s1[v]));
                s2[v] = _mm_or_ps (_mm_and_ps (working, next2), _mm_andnot_ps (working, s2[v]));
            }
            else
            {
                s1[v] = next1;
                s2[v] = next2;
            }
        }
        if (t >= 3)
            _mm_storeh_pi (reinterpret_cast<__m64*> (outPairs + 2 * (t - 3)), y[1]);
    }
    for (int v = 0; v < 2; ++v)
    {
        pipe.s1[v] = s1[v];
        pipe.s2[v] = s2[v];
        pipe.y[v] = y[v];
    }
}
#endif
} // namespace norl::dsp
