// DoubleEngine's taps over a run (see DoubleEngine::process), written once for either width: V is
// F4 or F8, and a group is V::size samples. Each lane does what DoubleEngine::tap does for its
// sample, in its order. Included inside an instruction set's namespace after the vocabulary; no
// include guard.

/** One side's output over a run of n samples: out[i] = gain × (tap A + tap B) of sample i, whose
    taps sit at positions[0][i] and positions[1][i] (padded with unheard positions to whole
    groups), `extra` seconds further back. Sample i's newest memory slot is origin + newestAt[i]. */
template <typename V>
inline void sideTaps (const float* const (&positions)[2], float extra, float gain, const DelayLine::Tap* gridPositions,
                      float lastGridPoint, const float* origin, const std::int32_t* newestAt, float* out, int n) noexcept
{
    using Int = typename V::Int;
    constexpr int width = V::size;
    const V minDelay = V::broadcast (DoubleEngine::kMinDelay), windowEnd = V::broadcast (DoubleEngine::kWindowEnd);
    const V fade = V::broadcast (DoubleEngine::kFade), one = V::broadcast (1.0f), zero = V::zero();
    const V gridRate = V::broadcast (DoubleEngine::kGridRate), delay = V::broadcast (extra), last = V::broadcast (lastGridPoint);

    // The grid as pairs of { whole, fraction }, so that it can be gathered by index.
    static_assert (sizeof (DelayLine::Tap) == 2 * sizeof (std::int32_t));
    const auto* const grid = reinterpret_cast<const std::int32_t*> (gridPositions);

    // Each tap's output over the run; an unheard one is exactly +0, as tap() returns it.
    alignas (32) float heardTap[2][DoubleEngine::kMaxRun + 8];
    for (int t = 0; t < 2; ++t)
    {
        for (int i = 0; i < n; i += width)
        {
            // The window gain clamp ((d - kMinDelay) / kFade, 0, 1) × clamp ((kWindowEnd - d) / kFade, 0, 1).
            const V d = V::loadAligned (positions[t] + i) + minDelay;
            const V rise = d - minDelay;
            const V fall = windowEnd - d;
            const V riseGain = select (atLeast (rise, fade), one, rise / fade);
            const V fallGain = select (atLeast (fall, fade), one, fall / fade);
            const V windowGain = riseGain * fallGain;
            const V heard = (above (rise, zero) & above (fall, zero)) & differs (windowGain, zero);
            if (laneBits (heard) == 0)
            {
                storeAligned (heardTap[t] + i, zero);
                continue;
            }

            // lesser returns its second operand for a NaN, as the comparison in tap() does.
            const V position = lesser ((d + delay) * gridRate, last);
            const Int whole = truncateToInt (position);
            const V fraction = position - toFloat (whole);

            // Each grid point's { whole, fraction } and each pair of neighbouring memory samples
            // come in one 8-byte read: the grid point and its neighbour, then the memory as it
            // stood after that sample's write. Eight lanes read only where the tap is heard; four
            // read every lane, whose places are all readable (the grid point lies between 0 and
            // the last, the table holds one beyond it, and every grid point within the memory).
            const auto mask = pairMask (heard);
            const Int pair = shiftLeft (whole, 1);
            const auto [aWholes, aFraction] = gatherPairs (grid, pair, mask);
            const auto [bWholes, bFraction] = gatherPairs (grid + 2, pair, mask);

            const Int at = Int::load (newestAt + i);
            const auto [a1, a0] = gatherPairs (origin - 1, at - bitsOf (aWholes), mask);
            const auto [b1, b0] = gatherPairs (origin - 1, at - bitsOf (bWholes), mask);

            const V y1 = b0 + bFraction * (b1 - b0);
            const V y0 = a0 + aFraction * (a1 - a0);
            const V y = windowGain * (y0 + fraction * (y1 - y0));
            storeAligned (heardTap[t] + i, y & heard); // an unheard tap is exactly +0
        }
    }

    for (int i = 0; i < n; ++i)
        out[i] = gain * (heardTap[0][i] + heardTap[1][i]);
}
