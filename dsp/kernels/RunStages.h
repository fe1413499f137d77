// The vector loops of the audio path's stages over a run (processor/Stages.h), written once for
// either width: V is F4 or F8. Each lane does what conditionInput or limitOutput and the mix do to
// its sample, so that the run forms give the one-sample forms' output bit for bit. Included inside
// an instruction set's namespace after the vocabulary and PathSteps.h; no include guard.

/** From sample i on, whole groups of V::size: q[k] = conditionInput of the mono input, left[k] or
    (left[k] + right[k]) × 0.5 when right is given. Returns where it stopped, with `peak` raised
    to the largest |q[k]| it wrote. */
template <typename V>
inline int conditionGroups (const float* left, const float* right, float* q, int i, int n, float& peak) noexcept
{
    constexpr int width = V::size, allLanes = (1 << width) - 1;
    const V half = V::broadcast (0.5f), steps = V::broadcast (kInputSteps), one = V::broadcast (1.0f);
    const V knee = V::broadcast (kInputKnee);
    const V magnitudeBits = V::bits (0x7fffffffu), signBit = V::bits (0x80000000u);
    V runPeak = V::broadcast (peak);

    for (; i + width <= n; i += width)
    {
        const V l = V::load (left + i);
        const V x = right != nullptr ? (l + V::load (right + i)) * half : l;
        const V magnitude = x & magnitudeBits;

        // Above the knee, infinite or NaN (no comparison with NaN is true): one at a time.
        if (laneBits (atMost (magnitude, knee)) != allLanes)
        {
            alignas (32) float lanes[8]; // room for the widest group
            storeAligned (lanes, x);
            for (int k = 0; k < width; ++k)
                q[i + k] = conditionInput (lanes[k]);
            runPeak = greater (V::load (q + i) & magnitudeBits, runPeak);
            continue;
        }

        // Round half away from zero: the magnitude's whole part, plus one where the part cut off
        // is at least a half (exact: the fraction of a float is a float). The sign goes back on
        // afterwards, so -0.3 rounds to -0 as roundf gives it.
        const V y = x * steps;
        const V a = y & magnitudeBits;
        const V whole = toFloat (truncateToInt (a));
        const V rounded = whole + (atLeast (a - whole, half) & one);
        const V c = (rounded | (y & signBit)) / steps;
        store (q + i, c);
        runPeak = greater (c & magnitudeBits, runPeak);
    }

    peak = largestLane (runPeak);
    return i;
}

/** From sample i on, whole groups of V::size: out[k] = (in[k] × (1 - mix) + limitOutput (wet[k] ×
    s) × mix) × gain. Returns where it stopped, with `peak` raised to the largest |out[k]| (a NaN
    leaves it alone). */
template <typename V>
inline int mixGroups (const float* in, const float* wet, float* out, int i, int n, float s, float mix, float gain,
                      float& peak) noexcept
{
    constexpr int width = V::size;
    const V scale = V::broadcast (s), dry = V::broadcast (1.0f - mix), wetMix = V::broadcast (mix);
    const V outGain = V::broadcast (gain);
    const V knee = V::broadcast (kOutputKnee), range = V::broadcast (kOutputRange), one = V::broadcast (1.0f);
    const V magnitudeBits = V::bits (0x7fffffffu), signBit = V::bits (0x80000000u);
    V runPeak = V::broadcast (peak);

    // Where more than a quarter of the groups have a sample over the knee (a loud wet signal), a
    // branch on each group would often be mispredicted: the limiter is then worked out for every
    // group, where it leaves the samples under the knee as they are. A first pass counts them.
    int groups = 0, groupsOver = 0;
    for (int j = i; j + width <= n; j += width, ++groups)
        groupsOver += laneBits (notAtMost ((V::load (wet + j) * scale) & magnitudeBits, knee)) != 0 ? 1 : 0;
    const bool everyGroup = 4 * groupsOver > groups;

    for (; i + width <= n; i += width)
    {
        V w = V::load (wet + i) * scale;
        const V magnitude = w & magnitudeBits;
        const V over = notAtMost (magnitude, knee); // NaN counts as over, as in limitOutput
        if (everyGroup || laneBits (over) != 0)
        {
            const V k = (magnitude - knee) / range;
            const V limited = knee + (range * k) / (one + k);
            w = select (over, limited | (w & signBit), w);
        }

        const V o = (V::load (in + i) * dry + w * wetMix) * outGain;
        store (out + i, o);
        runPeak = greater (o & magnitudeBits, runPeak);
    }

    peak = largestLane (runPeak);
    return i;
}

/** From sample i on, whole runs of 4 × V::size samples of both channels that hold nothing but
    zeros of either sign: returns the first sample of the first run that holds anything else, or a
    position from which fewer than a run remain. */
template <typename V>
inline int skipZeros (const float* left, const float* right, int i, int end) noexcept
{
    using Int = typename V::Int;
    constexpr int width = V::size, chunk = 4 * width;
    for (; i + chunk <= end; i += chunk)
    {
        Int bits = Int::loadBits (left + i) | Int::loadBits (right + i);
        for (int k = width; k < chunk; k += width)
            bits = bits | (Int::loadBits (left + i + k) | Int::loadBits (right + i + k));
        if (! allZero (shiftLeft (bits, 1))) // the sign bits dropped
            break;
    }
    return i;
}
