#pragma once

// Longer than most headers: the one-sample form and the run forms are defined here, so that the
// caller's loop inlines them with whatever feeds them.

#include "Biquad.h"
#include "DelayLine.h"
#include "PhaseCount.h"
#include "ReverbState.h"
#include "ReverbVoice.h"
#include "Simd.h"
#include "kernels/Kernels.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace norl::dsp
{
/** HALL and PLATE: early-reflection taps, four series allpass diffusers, an eight-line feedback
    delay network with per-line damping and slow modulation, a fixed output matrix and per-channel
    output filters. The voice decides the character; time and high shape the decay.
*/
class ReverbEngine final : private reverb::GroupState
{
public:
    static constexpr int numLines = reverb::GroupState::numLines;
    static constexpr int numDiffusers = reverb::GroupState::numDiffusers;

    /** Line lengths and diffuser lengths at 48 kHz (primes). */
    static constexpr int kBaseLineLengths[numLines] = { 601, 743, 887, 1031, 1193, 1361, 1523, 1709 };
    static constexpr int kBaseDiffuserLengths[numDiffusers] = { 101, 167, 241, 317 };

    /** Sizes every buffer for the rate, sets the output low-passes and installs the current voice
        again for the new rate, leaving the engine silent and ready to run. */
    void prepare (double fs);

    /** Installs a voice; without force, installing the current voice does nothing. */
    void setVoice (const ReverbVoice* v, bool force) noexcept;

    /** Silences all state and restarts the modulators; coefficients and the pending decay update
        stay. */
    void clear() noexcept;

    /** Silences all state as clear() does, leaving the modulators where they are: the engine falls
        silent without losing its place in their cycles. */
    void silence() noexcept;

    /** Moves the modulators on by n samples, to the phases that n calls of process would leave
        them at (a voice without modulation has none to move); nothing else changes. */
    void skip (int n) noexcept;

    /** Recomputes line gains, damping and wet level when time or high differ from the last call. */
    void setDecay (float time, float high) noexcept;

    /** One sample through the engine. */
    void process (float in, float& left, float& right) noexcept;

    /** n samples through the engine with steady controls, exactly as n calls of the one-sample
        form: most of the work is done four or eight samples at a time (see setWideAllowed). */
    void process (const float* in, float* left, float* right, int n) noexcept;

    /** The same with the input of sample i given by feed (i), called once per sample in order.
        Each group's input is fed while the group before it runs, so that a feed that is a
        chain of dependent steps (a filter) overlaps the engine's work instead of waiting for it. */
    template <typename Feed>
    void processFed (Feed&& feed, float* left, float* right, int n) noexcept;

    /** The same while "time" glides and "high" holds: sample i runs with the decay that
        setDecay (time[i], high) gives, exactly as n pairs of setDecay and the one-sample form. */
    template <typename Feed>
    void processFedGliding (Feed&& feed, const float* time, float high, float* left, float* right, int n) noexcept;

    /** Whether the run forms may take eight samples at a time where the processor has AVX2 (the
        results are the same bit for bit): on unless switched off, which only tests do, to check
        the four-sample form on such a processor too. Takes effect at the next prepare. */
    void setWideAllowed (bool allowed) noexcept { wideAllowed = allowed; }
    bool isWide() const noexcept { return width == simd::Width::eight; }

    const ReverbVoice* getVoice() const noexcept { return voice; }
    int getMaxLength() const noexcept { return maxLength; }
    float getLength (int k) const noexcept { return length[k]; }
    float getLineGain (int k) const noexcept { return lineGain[k]; }
    float getDamping (int k) const noexcept { return damping[k]; }
    float getWetGain() const noexcept { return wetGain; }
    float getModDepth() const noexcept { return modDepth; }
    float getLfoPhase (int j) const noexcept { return phaseCount::toCycles (lfoPhase[j]); }
    int getDiffuserLength (int i) const noexcept { return diffuserLength[i]; }
    int getEarlyLength() const noexcept { return earlyLength; }

    /** The one-pole coefficient a whose loss -20·log10((1 - a) / √(a² - 2ac + 1)) equals
        lossDb at the reference frequency with cosine c, limited to [0, 0.999]. The closed form of
        the equation, written without cancellation. */
    static double dampingFor (double lossDb, double c) noexcept;

    /** The rate of the last prepare. */
    double getSampleRate() const noexcept { return sampleRate; }

private:
    // Set only by prepare, which sizes every buffer for it.
    double sampleRate = 48000.0;
    void updateDamping (float fs) noexcept;
    void updateLineGains (float fs, float time) noexcept;
    void updateWetGain (float time) noexcept;
    void precomputeTaps() noexcept;
    int takeModulation() noexcept;

#if NORL_DSP_SSE2
    using FourDecays = reverb::FourDecays;

    /** The present decay in all four samples. */
    FourDecays steadyDecays() const noexcept;

    /** The run forms' common body: `groupDecay (i)` gives the FourDecays of samples i to i + 3,
        `sampleDecay (i)` readies the decay of sample i for the one-sample form. */
    template <typename Feed, typename GroupDecay, typename SampleDecay>
    void processFedWith (Feed&& feed, GroupDecay&& groupDecay, SampleDecay&& sampleDecay, float* left, float* right,
                         int n) noexcept;

    /** The output filters of both sides, working through a stretch of samples: see openPipe. */
    struct OutputPipe
    {
        __m128 b0[2], b1[2], b2[2], a1[2], a2[2], s1[2], s2[2], y[2];
    };

    OutputPipe openPipe() const noexcept;
    void closePipe (const OutputPipe& pipe) noexcept;
    static void pipeSteps (OutputPipe& pipe, const float* wetPairs, const float* earlyPairs, float* outPairs, int from, int to,
                           int n) noexcept;
#endif

    // The longest stretch the output filters take at once in the run forms.
    static constexpr int kFilterRun = 128;

    // The line of each lane: see GroupState.
    static constexpr int kLineOfLane[numLines] = { 0, 2, 4, 6, 1, 3, 5, 7 };

    int maxLength = 2000;
    simd::Width width = simd::Width::four;
    bool wideAllowed = true;
    float length[numLines] {};
    float lineGain[numLines] {};
    float damping[numLines] {};
    int earlyLength = 0;
    float wetGain = 1.0f;
    float lastTime = -1.0f, lastHigh = -1.0f;
    bool dirty = true;

    // The memories that GroupState's pointers point into (from each run form's start).
    std::vector<float> lineStore, earlyStore, diffuserStore;

    double referenceCos = 0.0;

    // The last line gains computed exactly, for the time whose inverse is anchorInverse:
    // anchorGain[k] = exp(passCoefficient[k] × anchorInverse).
    static constexpr double kMaxAnchorDistance = 0.03; // |x - x0| within which the series holds
    alignas (16) double passCoefficient[numLines] {};
    alignas (16) double anchorGain[numLines] {};
    double anchorInverse = 0.0, anchorSpread = 0.0;
    bool anchored = false;

    simd::BiquadLanes shelf, lowpassA, lowpassB, highpass; // lane 0 left, lane 1 right
};

// The next sample's entry of the modulators' phases and the odd lines' delays; they are worked out
// kModulationBlock samples at a time, where their sines overlap each other instead of lying on one
// sample's path from the counter to the reads.
inline int ReverbEngine::takeModulation() noexcept
{
    if (modulationIndex == kModulationBlock)
        prepareModulation();
    const int i = modulationIndex++;
    simd::storeInt (lfoPhase, simd::loadInt (nextPhase[i]));
    return i;
}

// Defined here so that the caller's per-sample loop can inline it, with whatever feeds it.
inline void ReverbEngine::process (float in, float& left, float& right) noexcept
{
    using namespace simd;

    const std::int32_t c = counter;
    counter = (c + 1) & counterMask;
    const I4 now = broadcastInt (c);

    // Early reflections: a tap of d returns x[n - d]. This sample is stored only after the reads,
    // and the taps that need it (a delay under one sample) take it from `in`: a read that spans a
    // store still on its way to memory waits for it.
    float* const early = earlyStore.data();

    const I4 earlyRing = broadcastInt (earlyMask);
    // Summed tap after tap in the voice's order, as every sum feeding the output filters is: their
    // float states at 35 and 110 Hz turn a one-ulp change of their input into differences of
    // 1e-4 within a second.
    F4 earlySum = zero(); // lane 0 left, lane 1 right
    for (int g = 0; g < numTapGroups; ++g)
    {
        alignas (16) std::int32_t at[4];
        storeInt (at, (now - loadInt (tapWhole[g])) & earlyRing);
        const F4 lo = pairs (early + at[0], early + at[1]);
        const F4 hi = pairs (early + at[2], early + at[3]);
        const F4 older = evenLanes (lo, hi);
        const F4 newer = choose (loadInt (tapIsNewest[g]), broadcast (in), oddLanes (lo, hi));
        const F4 taps = load (tapGain[g]) * (newer + load (tapFraction[g]) * (older - newer));
        earlySum = plusHighHalf (earlySum + taps, taps);
    }

    float u = in;
    if (hasOnset)
    {
        const float* p = early + ((c - onsetDelay.whole) & earlyMask);
        const float newer = onsetDelay.whole == 0 ? in : p[1];
        u = newer + onsetDelay.fraction * (p[0] - newer);
    }

    // Four allpasses in series, each reading the sample it stored its length ago.
    float* const diffuser = diffuserStore.data();
    float stored[numDiffusers];
    for (int i = 0; i < numDiffusers; ++i)
    {
        const float oldest = diffuser[4 * ((c - diffuserLength[i]) & diffuserMask) + i];
        const float v = oldest - reverb::kDiffuserGain * u;
        stored[i] = u + reverb::kDiffuserGain * v;
        u = v;
    }
    std::copy (std::begin (stored), std::end (stored), diffuser + 4 * (c & diffuserMask));

    reverb::storeInRing (early, earlyMask, c, in);

    // Line reads, before this sample's write: a loop delay of the tap plus one sample.
    const I4 lineRing = broadcastInt (lineMask);
    I4 oddOffset = loadInt (lineOffset + 4);
    F4 oddFraction = load (lineFraction + 4);
    if (modDepth > 0.0f)
    {
        const int i = takeModulation();
        oddOffset = loadInt (nextOddOffset[i]);
        oddFraction = load (nextOddFraction[i]);
    }

    alignas (16) std::int32_t at[4 * numLines];
    storeInt (at, ((now - loadInt (lineOffset)) & lineRing) + loadInt (lineBase));
    storeInt (at + 4, ((now - oddOffset) & lineRing) + loadInt (lineBase + 4));
    storeInt (at + 8, ((now - loadInt (innerOffset)) & lineRing) + loadInt (lineBase));
    storeInt (at + 12, ((now - loadInt (innerOffset + 4)) & lineRing) + loadInt (lineBase + 4));

    const float* const lines = lineStore.data();
    const auto read = [lines, &at] (int first, F4 fraction) {
        const F4 lo = pairs (lines + at[first], lines + at[first + 1]);
        const F4 hi = pairs (lines + at[first + 2], lines + at[first + 3]);
        const F4 older = evenLanes (lo, hi), newer = oddLanes (lo, hi);
        return newer + fraction * (older - newer);
    };

    const F4 vEven = read (0, load (lineFraction));
    const F4 vOdd = read (4, oddFraction);
    const F4 tEven = read (8, load (innerFraction));
    const F4 tOdd = read (12, load (innerFraction + 4));

    const F4 oEven = vEven + load (laneDamping) * (load (dampState) - vEven);
    const F4 oOdd = vOdd + load (laneDamping + 4) * (load (dampState + 4) - vOdd);
    store (dampState, oEven);
    store (dampState + 4, oOdd);

    // Negated Householder reflection: each line receives (2/8)·Σo - o[k].
    alignas (16) float o[numLines];
    store (o, oEven);
    store (o + 4, oOdd);
    const float a = (o[0] + o[4] + o[1] + o[5] + o[2] + o[6] + o[3] + o[7]) / 4.0f; // lines 0 to 7
    const F4 sum = broadcast (a);
    const F4 drive = broadcast (reverb::kInputGain * u);
    alignas (16) float written[numLines];
    store (written, (sum - oEven) * load (laneGain) + drive);
    store (written + 4, (sum - oOdd) * load (laneGain + 4) - drive);

    float* const lineMemory = lineStore.data();
    const std::int32_t w = 1 + (c & lineMask);
    for (int lane = 0; lane < numLines; ++lane)
        lineMemory[lineBase[lane] + w] = written[lane];
    if (w == lineMask + 1 || w <= reverb::kMirrored)
        for (int lane = 0; lane < numLines; ++lane)
            reverb::storeInRing (lineMemory + lineBase[lane], lineMask, c, written[lane]);

    // Output matrix: lanes { sumL, tapL, sumR, tapR } summed line after line, where
    // sumL = o0 + o1 - o2 + o3 - o4 + o5 + o6 - o7, tapL = -t0 - t1 + t2 - t3 + t4 + t5 + t6 + t7,
    // sumR = o0 - o1 + o2 + o3 + o4 - o5 + o6 - o7, tapR = t0 + t1 + t2 + t3 - t4 - t5 - t6 + t7.
    // Built in place rather than kept in a static table: a static in an inline function becomes a
    // process-wide unique symbol, which would keep the library from ever being unloaded.
    const F4 signs[numLines] = {
        lanes (1, -1, 1, 1),  lanes (1, -1, -1, 1), lanes (-1, 1, 1, 1), lanes (1, -1, 1, 1),
        lanes (-1, 1, 1, -1), lanes (1, 1, -1, -1), lanes (1, 1, 1, -1), lanes (-1, 1, -1, 1),
    };
    const F4 evenLow = interleaveLow (oEven, tEven), evenHigh = interleaveHigh (oEven, tEven);
    const F4 oddLow = interleaveLow (oOdd, tOdd), oddHigh = interleaveHigh (oOdd, tOdd);
    F4 sums = lowHalfTwice (evenLow) * signs[0];
    sums = sums + lowHalfTwice (oddLow) * signs[1];
    sums = sums + highHalfTwice (evenLow) * signs[2];
    sums = sums + highHalfTwice (oddLow) * signs[3];
    sums = sums + lowHalfTwice (evenHigh) * signs[4];
    sums = sums + lowHalfTwice (oddHigh) * signs[5];
    sums = sums + highHalfTwice (evenHigh) * signs[6];
    sums = sums + highHalfTwice (oddHigh) * signs[7];

    const F4 wet = broadcast (wetGain * 0.25f) * (evenLanes (sums, sums) + broadcast (voice->tapMix) * oddLanes (sums, sums));

    const F4 out = highpass.process (lowpassB.process (lowpassA.process (shelf.process (wet) + earlySum)));
    left = lane0 (out);
    right = lane1 (out);
}

#if NORL_DSP_SSE2
template <typename Feed, typename GroupDecay, typename SampleDecay>
inline void ReverbEngine::processFedWith (Feed&& feed, GroupDecay&& groupDecay, SampleDecay&& sampleDecay, float* left,
                                          float* right, int n) noexcept
{
    // Four or eight samples at a time up to the output filters, in stretches of up to kFilterRun
    // samples. The filters work through each group's samples while the next group runs, and the
    // inputs are fed up to eight samples ahead, so that the chains of dependent steps in both
    // overlap that work.
    // The kernels' pointers into the memories, set here so that a copy of the engine runs on its own.
    lineData = lineStore.data();
    earlyData = earlyStore.data();
    diffuserData = diffuserStore.data();

    int i = 0;
    const int groups = n - n % 4;
    alignas (32) float wet[2 * kFilterRun], early[2 * kFilterRun], out[2 * kFilterRun], inputs[kFilterRun + 8];
    int fed = 0; // inputs[k] holds sample i + k for i + k < fed
    const auto feedTo = [&] (int end) {
        for (; fed < end; ++fed)
            inputs[fed - i] = feed (fed);
    };
    while (i < groups)
    {
        const int stretch = std::min (groups - i, kFilterRun);
        OutputPipe pipe = openPipe();
        int last = 0;
        for (int g = 0; g < stretch;)
        {
            const int size = width == simd::Width::eight && g + 8 <= stretch ? 8 : 4;
            feedTo (std::min (i + g + size + 8, groups));
#if NORL_DSP_WIDE
            if (size == 8)
            {
                // In sample order: a gliding decay's setDecay calls leave the last sample's decay.
                decltype (auto) first = groupDecay (i + g);
                decltype (auto) second = groupDecay (i + g + 4);
                avx2::reverbGroup (*this, inputs + g, wet + 2 * g, early + 2 * g, first, second);
            }
            else
#endif
            {
                decltype (auto) decay = groupDecay (i + g);
                baseline::reverbGroup (*this, inputs + g, wet + 2 * g, early + 2 * g, decay, decay);
            }
            if (g > 0)
                pipeSteps (pipe, wet, early, out, last, g, stretch);
            last = g;
            g += size;
        }
        pipeSteps (pipe, wet, early, out, last, stretch + 3, stretch);
        closePipe (pipe);

        for (int k = 0; k < stretch; ++k)
        {
            left[i + k] = out[2 * k];
            right[i + k] = out[2 * k + 1];
        }

        // What was fed ahead belongs to the next stretch.
        for (int k = stretch; k < fed - i; ++k)
            inputs[k - stretch] = inputs[k];
        i += stretch;
    }

    for (; i < n; ++i)
    {
        sampleDecay (i);
        process (feed (i), left[i], right[i]);
    }
}
#endif

template <typename Feed>
inline void ReverbEngine::processFed (Feed&& feed, float* left, float* right, int n) noexcept
{
#if NORL_DSP_SSE2
    const FourDecays steady = steadyDecays();
    processFedWith (
        feed, [&steady] (int) -> const FourDecays& { return steady; }, [] (int) {}, left, right, n);
#else
    for (int i = 0; i < n; ++i)
        process (feed (i), left[i], right[i]);
#endif
}

template <typename Feed>
inline void ReverbEngine::processFedGliding (Feed&& feed, const float* time, float high, float* left, float* right,
                                             int n) noexcept
{
#if NORL_DSP_SSE2
    // Each sample's decay is the one setDecay computes for it, gathered sample by sample and
    // turned into one vector per quantity.
    processFedWith (
        feed,
        [this, time, high] (int i) {
            alignas (16) float gains[4][numLines];
            alignas (16) float wets[4];
            for (int k = 0; k < 4; ++k)
            {
                setDecay (time[i + k], high);
                std::copy (std::begin (laneGain), std::end (laneGain), gains[k]);
                wets[k] = wetGain * 0.25f;
            }
            FourDecays decay;
            for (int half = 0; half < 2; ++half)
            {
                simd::F4 v[4];
                for (int k = 0; k < 4; ++k)
                    v[k] = simd::F4::loadAligned (gains[k] + 4 * half);
                simd::transpose (v[0], v[1], v[2], v[3]);
                for (int k = 0; k < 4; ++k)
                    simd::storeAligned (decay.gain[4 * half + k], v[k]);
            }
            std::copy (std::begin (wets), std::end (wets), decay.wet);
            return decay;
        },
        [this, time, high] (int i) { setDecay (time[i], high); }, left, right, n);
#else
    for (int i = 0; i < n; ++i)
    {
        setDecay (time[i], high);
        process (feed (i), left[i], right[i]);
    }
#endif
}
} // namespace norl::dsp
