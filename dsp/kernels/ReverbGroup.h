// ReverbEngine's run forms up to the output filters, a group of V::size samples at a time (F4 or
// F8), the same arithmetic as that many calls of the one-sample form, lane for lane in its order.
// Included inside an instruction set's namespace after the vocabulary and Ring.h; no include guard.
//
// Every delay except the lines' damping reaches at least a group back (prepare allows eight only
// where the shortest diffuser does), so those stages run with the group's samples side by side in
// the lanes, reading and writing the memories a group at a time; the damping runs sample after
// sample, all eight lines in V::Lanes8. The rings are longer than any delay by at least a group,
// so a group's writes never touch what its reads need.

/** V::size consecutive samples of a ring laid out as storeInRing describes, from ring index
    `at & mask` on: those samples, and the one before each of them. */
template <typename V>
struct RingRead
{
    V newer, older;
};

template <typename V>
inline RingRead<V> readRing (const float* ring, std::int32_t mask, std::int32_t at) noexcept
{
    const float* const p = ring + (at & mask);
    return { V::load (p + 1), V::load (p) };
}

template <typename V>
inline V interpolate (RingRead<V> x, V fraction) noexcept
{
    return x.newer + fraction * (x.older - x.newer);
}

/** Stores V::size consecutive samples as ring indices from `at & mask` on. */
template <typename V>
inline void storeGroup (float* ring, std::int32_t mask, std::int32_t at, V x) noexcept
{
    const std::int32_t i = at & mask;
    if (i >= kMirrored && i + V::size <= mask)
    {
        store (ring + 1 + i, x);
        return;
    }
    alignas (32) float v[8];
    storeAligned (v, x);
    for (int k = 0; k < V::size; ++k)
        storeInRing (ring, mask, at + k, v[k]);
}

template <typename V>
inline V negate (V x) noexcept
{
    return x ^ V::broadcast (-0.0f);
}

/** wetPairs and earlyPairs take the output filters' inputs, { left, right } sample after sample;
    first holds the decays of the group's samples 0 to 3, second those of 4 to 7 (eight lanes). */
template <typename V>
inline void reverbGroup (reverb::GroupState& s, const float* in, float* wetPairs, float* earlyPairs,
                         const reverb::FourDecays& first, const reverb::FourDecays& second) noexcept
{
    using Lanes8 = typename V::Lanes8;
    constexpr int width = V::size;
    constexpr int numLines = reverb::GroupState::numLines;

    const std::int32_t c = s.counter;
    s.counter = (c + width) & s.counterMask;
    const V x = V::load (in);

    // Early reflections, the input stored first: a tap under a sample reads this group's own.
    float* const early = s.earlyData;
    storeGroup (early, s.earlyMask, c, x);

    V earlyL = V::zero(), earlyR = V::zero();
    for (int g = 0; g < s.numTapGroups; ++g)
        for (int lane = 0; lane < 4; ++lane)
        {
            const V tap = V::spread (s.tapGainSpread[g][lane])
                          * interpolate (readRing<V> (early, s.earlyMask, c - s.tapWhole[g][lane]),
                                         V::spread (s.tapFractionSpread[g][lane]));
            if (lane % 2 == 0)
                earlyL = earlyL + tap;
            else
                earlyR = earlyR + tap;
        }

    V u = x;
    if (s.hasOnset)
        u = interpolate (readRing<V> (early, s.earlyMask, c - s.onsetDelay.whole), V::broadcast (s.onsetDelay.fraction));

    // The diffusers: each reads the group's samples from one lane of its rows and writes a group of
    // rows.
    float* const diffuser = s.diffuserData;
    const V diffuserGain = V::broadcast (reverb::kDiffuserGain);
    V stored[reverb::GroupState::numDiffusers];
    for (int i = 0; i < reverb::GroupState::numDiffusers; ++i)
    {
        const V oldest = V::gatherRows (diffuser + i, c - s.diffuserLength[i], s.diffuserMask);
        const V v = oldest - diffuserGain * u;
        stored[i] = u + diffuserGain * v;
        u = v;
    }
    storeRows (diffuser, c, s.diffuserMask, stored);

    // Line reads for the group, one line per vector; the modulated ones move every sample and are
    // read sample by sample below.
    const float* const lines = s.lineData;
    const auto lineRead = [&] (int lane, std::int32_t offset, const float (&fraction)[4]) {
        return interpolate (readRing<V> (lines + s.lineBase[lane], s.lineMask, c - offset), V::spread (fraction));
    };
    V tLine[numLines], v[numLines];
    for (int lane = 0; lane < numLines; ++lane)
        tLine[lane] = lineRead (lane, s.innerOffset[lane], s.innerFractionSpread[lane]);

    const bool modulated = s.modDepth > 0.0f;
    for (int lane = 0; lane < (modulated ? 4 : numLines); ++lane)
        v[lane] = lineRead (lane, s.lineOffset[lane], s.lineFractionSpread[lane]);
    if (modulated)
        lowToSamples (v);
    else
        toSamples (v);

    // Damping, sample after sample, all eight lanes at once.
    Lanes8 damp = Lanes8::load (s.dampState);
    const Lanes8 damping = Lanes8::load (s.laneDamping);
    V o[numLines];
    for (int k = 0; k < width; ++k)
    {
        Lanes8 sample;
        if (modulated)
        {
            if (s.modulationIndex == reverb::GroupState::kModulationBlock)
                s.prepareModulation();
            const int m = s.modulationIndex++;
            for (int j = 0; j < 4; ++j)
                s.lfoPhase[j] = s.nextPhase[m][j];

            alignas (16) float odd[4];
            for (int j = 0; j < 4; ++j)
            {
                const float* const p = lines + s.lineBase[4 + j] + ((c + k - s.nextOddOffset[m][j]) & s.lineMask);
                odd[j] = p[1] + s.nextOddFraction[m][j] * (p[0] - p[1]);
            }
            sample = sampleWithHigh (v, k, odd);
        }
        else
        {
            sample = sampleOf (v, k);
        }

        damp = sample + damping * (damp - sample);
        setSample (o, k, damp);
    }
    store (s.dampState, damp);

    // From here on one vector per line lane, holding the group's samples.
    toLanes (o);
    const V (&oLine)[numLines] = o;

    // The negated Householder reflection, (2/8)·Σo - o[k] into each line, summed in line order.
    V sum = oLine[0] + oLine[4];
    for (int lane = 1; lane < 4; ++lane)
        sum = (sum + oLine[lane]) + oLine[4 + lane];
    sum = sum * V::broadcast (0.25f); // exactly the division by 4
    const V drive = V::broadcast (reverb::kInputGain) * u;

    // The lines' writes, a group of samples per line.
    float* const lineData = s.lineData;
    for (int lane = 0; lane < 4; ++lane)
    {
        storeGroup (lineData + s.lineBase[lane], s.lineMask, c,
                    (sum - oLine[lane]) * V::joinGroups (first.gain[lane], second.gain[lane]) + drive);
        storeGroup (lineData + s.lineBase[4 + lane], s.lineMask, c,
                    (sum - oLine[4 + lane]) * V::joinGroups (first.gain[4 + lane], second.gain[4 + lane]) - drive);
    }

    // Output matrix, line after line in the order of the one-sample form.
    const V o0 = oLine[0], o2 = oLine[1], o4 = oLine[2], o6 = oLine[3];
    const V o1 = oLine[4], o3 = oLine[5], o5 = oLine[6], o7 = oLine[7];
    const V t0 = tLine[0], t2 = tLine[1], t4 = tLine[2], t6 = tLine[3];
    const V t1 = tLine[4], t3 = tLine[5], t5 = tLine[6], t7 = tLine[7];

    const V sumL = o0 + o1 - o2 + o3 - o4 + o5 + o6 - o7;
    const V tapL = negate (t0) - t1 + t2 - t3 + t4 + t5 + t6 + t7;
    const V sumR = o0 - o1 + o2 + o3 + o4 - o5 + o6 - o7;
    const V tapR = t0 + t1 + t2 + t3 - t4 - t5 - t6 + t7;

    const V gain = V::joinGroups (first.wet, second.wet), tapMix = V::broadcast (s.voice->tapMix);
    const V wetL = gain * (sumL + tapMix * tapL);
    const V wetR = gain * (sumR + tapMix * tapR);

    storePairs (wetPairs, wetL, wetR);
    storePairs (earlyPairs, earlyL, earlyR);
}
