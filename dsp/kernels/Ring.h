// How the reverb's rings are laid out. ReverbState.h includes this inside norl::dsp::reverb, and
// each instruction set's kernel unit inside its own namespace; no include guard.

/** Stores x as ring index `at & mask` of a ring of mask + 1 samples laid out as the engine's: ring
    index i at 1 + i, ring index mask also at 0 (so a read finds a sample and the one before it
    side by side), and ring indices 0 to kMirrored - 1 also at mask + 2 on (so eight consecutive
    samples, or those before them, can be read at once from anywhere). */
inline constexpr int kMirrored = 7;

inline void storeInRing (float* ring, std::int32_t mask, std::int32_t at, float x) noexcept
{
    const std::int32_t i = at & mask;
    ring[1 + i] = x;
    if (i == mask)
        ring[0] = x;
    if (i < kMirrored)
        ring[2 + mask + i] = x;
}
