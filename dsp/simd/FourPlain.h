// The four-lane vocabulary lane by lane in plain C++, where the build has no SSE2 or asks for the
// plain path: Four.h includes it in place of the SSE2 form, whose operations these are, the IEEE
// operation of each lane. Only what the engines' one-sample forms and the line gains use. No
// include guard: see Four.h.

struct F4
{
    // Lane 0 comes first in memory: load puts p[0] in v[0], and the lane numbers in the shuffles
    // below count from there.
    float v[4];

    static constexpr int size = 4;

    static F4 load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
    static F4 broadcast (float x) noexcept { return { { x, x, x, x } }; }
    static F4 zero() noexcept { return broadcast (0.0f); }
};

struct I4
{
    std::int32_t v[4];
};

struct D2
{
    double v[2];
};

// The lane count comes from the array inside V, so one template serves F4 and I4 with four lanes
// and D2 with two. V must hold its lanes in a member array v, and op must return something that
// converts to the lane type.
template <typename V, typename Op>
inline V lanewise (V a, V b, Op op) noexcept
{
    V r;
    for (int i = 0; i < static_cast<int> (sizeof (a.v) / sizeof (a.v[0])); ++i)
        r.v[i] = op (a.v[i], b.v[i]);
    return r;
}

inline F4 load (const float* p) noexcept { return F4::load (p); }
inline void store (float* p, F4 a) noexcept { std::memcpy (p, a.v, sizeof (a.v)); }
inline F4 broadcast (float x) noexcept { return F4::broadcast (x); }
inline F4 zero() noexcept { return F4::zero(); }
inline F4 operator+ (F4 a, F4 b) noexcept
{
    return lanewise (a, b, [] (float x, float y) { return x + y; });
}
inline F4 operator- (F4 a, F4 b) noexcept
{
    return lanewise (a, b, [] (float x, float y) { return x - y; });
}
inline F4 operator* (F4 a, F4 b) noexcept
{
    return lanewise (a, b, [] (float x, float y) { return x * y; });
}

// Reads just two floats from each pointer, so either may point at the last two of a buffer.
inline F4 pairs (const float* a, const float* b) noexcept { return { { a[0], a[1], b[0], b[1] } }; }
// With oddLanes, splits interleaved data: from {0,1,2,3} and {4,5,6,7} this gives {0,2,4,6} and
// oddLanes gives {1,3,5,7}.
inline F4 evenLanes (F4 a, F4 b) noexcept { return { { a.v[0], a.v[2], b.v[0], b.v[2] } }; }
inline F4 oddLanes (F4 a, F4 b) noexcept { return { { a.v[1], a.v[3], b.v[1], b.v[3] } }; }
inline float lane0 (F4 a) noexcept { return a.v[0]; }
inline float lane1 (F4 a) noexcept { return a.v[1]; }

// When the comparison fails, b is taken. A NaN in either operand therefore yields b's lane, so the
// order of the arguments matters: greater (NaN, 1) is 1, but greater (1, NaN) is NaN.
inline F4 greater (F4 a, F4 b) noexcept
{
    F4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = a.v[i] > b.v[i] ? a.v[i] : b.v[i];
    return r;
}

// As in greater, equal or unordered lanes take b.
inline F4 lesser (F4 a, F4 b) noexcept
{
    F4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = a.v[i] < b.v[i] ? a.v[i] : b.v[i];
    return r;
}

inline F4 lanes (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }

// Any nonzero mask lane picks a, whichever of its bits are set; a zero lane picks b.
inline F4 choose (I4 mask, F4 a, F4 b) noexcept
{
    F4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = mask.v[i] != 0 ? a.v[i] : b.v[i];
    return r;
}
// Adds x's lanes 2 and 3 to both halves of acc: {1,2,3,4} with {5,6,7,8} gives {8,10,10,12}. Lanes
// 0 and 1 of x are ignored.
inline F4 plusHighHalf (F4 acc, F4 x) noexcept
{
    return { { acc.v[0] + x.v[2], acc.v[1] + x.v[3], acc.v[2] + x.v[2], acc.v[3] + x.v[3] } };
}
// Together with interleaveHigh this is the inverse of the even and odd split: evenLanes of the two
// results returns a, and oddLanes returns b.
inline F4 interleaveLow (F4 a, F4 b) noexcept { return { { a.v[0], b.v[0], a.v[1], b.v[1] } }; }
inline F4 interleaveHigh (F4 a, F4 b) noexcept { return { { a.v[2], b.v[2], a.v[3], b.v[3] } }; }
inline F4 lowHalfTwice (F4 a) noexcept { return { { a.v[0], a.v[1], a.v[0], a.v[1] } }; }
inline F4 highHalfTwice (F4 a) noexcept { return { { a.v[2], a.v[3], a.v[2], a.v[3] } }; }

inline I4 broadcastInt (std::int32_t x) noexcept { return { { x, x, x, x } }; }
inline I4 loadInt (const std::int32_t* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
inline void storeInt (std::int32_t* p, I4 a) noexcept { std::memcpy (p, a.v, sizeof (a.v)); }
inline I4 operator+ (I4 a, I4 b) noexcept
{
    // Wrapping, as the vector instruction does.
    return lanewise (a, b, [] (std::int32_t x, std::int32_t y) {
        // The sum is taken unsigned because signed overflow is undefined in C++: 2147483647 + 1
        // becomes -2147483648.
        return static_cast<std::int32_t> (static_cast<std::uint32_t> (x) + static_cast<std::uint32_t> (y));
    });
}
inline I4 operator- (I4 a, I4 b) noexcept
{
    return lanewise (a, b, [] (std::int32_t x, std::int32_t y) {
        // Unsigned for the same reason as the sum: -2147483648 - 1 becomes 2147483647.
        return static_cast<std::int32_t> (static_cast<std::uint32_t> (x) - static_cast<std::uint32_t> (y));
    });
}
inline I4 operator& (I4 a, I4 b) noexcept
{
    return lanewise (a, b, [] (std::int32_t x, std::int32_t y) { return x & y; });
}

// Copies the bits unchanged, so 0xFFFFFFFF becomes a lane of -1 and the unsigned storeInt writes
// it back as 0xFFFFFFFF.
inline I4 loadInt (const std::uint32_t* p) noexcept
{
    I4 r;
    std::memcpy (r.v, p, sizeof (r.v));
    return r;
}
inline void storeInt (std::uint32_t* p, I4 a) noexcept { std::memcpy (p, a.v, sizeof (a.v)); }

// Shifts in zeros, not the sign, by going through unsigned: -1 shifted by 28 gives 15. bits must
// lie in 0 to 31, as a wider shift is undefined.
inline I4 shiftRight (I4 a, int bits) noexcept
{
    I4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = static_cast<std::int32_t> (static_cast<std::uint32_t> (a.v[i]) >> bits);
    return r;
}

// Rounds toward zero: 2.7 gives 2 and -2.7 gives -2. Each lane must fit an int32 once truncated
// and must not be NaN, or the cast is undefined.
inline I4 truncate (F4 a) noexcept
{
    return { { static_cast<std::int32_t> (a.v[0]), static_cast<std::int32_t> (a.v[1]), static_cast<std::int32_t> (a.v[2]),
               static_cast<std::int32_t> (a.v[3]) } };
}

// Integers beyond 24 bits may round: 16777217 becomes 16777216.
inline F4 toFloat (I4 a) noexcept
{
    return { { static_cast<float> (a.v[0]), static_cast<float> (a.v[1]), static_cast<float> (a.v[2]),
               static_cast<float> (a.v[3]) } };
}

inline D2 broadcastDouble (double x) noexcept { return { { x, x } }; }
inline D2 loadDouble (const double* p) noexcept { return { { p[0], p[1] } }; }

// A NaN lane makes the answer false even when a vector is compared with itself, while 0 and -0
// count as equal.
inline bool allEqual (F4 a, F4 b) noexcept
{
    return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2] && a.v[3] == b.v[3];
}
inline D2 operator+ (D2 a, D2 b) noexcept
{
    return lanewise (a, b, [] (double x, double y) { return x + y; });
}
inline D2 operator- (D2 a, D2 b) noexcept
{
    return lanewise (a, b, [] (double x, double y) { return x - y; });
}
inline D2 operator* (D2 a, D2 b) noexcept
{
    return lanewise (a, b, [] (double x, double y) { return x * y; });
}

// The test is strict, so a lane equal to its limit stays, as does a NaN. With a {1,5}, limit {3,3}
// and b {0,9} the result is {1,9}.
inline D2 replaceAbove (D2 a, D2 limit, D2 b) noexcept
{
    return { { a.v[0] > limit.v[0] ? b.v[0] : a.v[0], a.v[1] > limit.v[1] ? b.v[1] : a.v[1] } };
}

inline D2 lowToDouble (F4 a) noexcept { return { { static_cast<double> (a.v[0]), static_cast<double> (a.v[1]) } }; }
inline D2 highToDouble (F4 a) noexcept { return { { static_cast<double> (a.v[2]), static_cast<double> (a.v[3]) } }; }

// Puts low in lanes 0 and 1 and high in lanes 2 and 3, undoing lowToDouble and highToDouble.
// Widening is exact, so rounding happens just here.
inline F4 toFloats (D2 low, D2 high) noexcept
{
    return { { static_cast<float> (low.v[0]), static_cast<float> (low.v[1]), static_cast<float> (high.v[0]),
               static_cast<float> (high.v[1]) } };
}

// Four double lanes as two halves, low for lanes 0 and 1, high for 2 and 3, matching the order in
// which toFloats joins them.
struct D2Pair
{
    D2 low, high;

    static D2Pair broadcast (double x) noexcept { return { broadcastDouble (x), broadcastDouble (x) }; }
    static D2Pair load (const double* p) noexcept { return { loadDouble (p), loadDouble (p + 2) }; }
};

inline D2Pair operator+ (D2Pair a, D2Pair b) noexcept { return { a.low + b.low, a.high + b.high }; }
inline D2Pair operator* (D2Pair a, D2Pair b) noexcept { return { a.low * b.low, a.high * b.high }; }
inline F4 toFloats (D2Pair a) noexcept { return toFloats (a.low, a.high); }
