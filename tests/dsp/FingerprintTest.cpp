// Each program's sound pinned down by a few numbers: the energy of its response, 50 ms at a time
// over 2 s at 48 kHz, against a table taken from the engines as they are. The reference models
// share the engines' constant tables (voices, delays, taps), so a change there passes the
// equivalence tests unseen; here it moves the figures.
//
// The reverbs answer one impulse; the short-delay programs an impulse every 50 ms, so that each
// window catches their modulated delays at another place in their cycles (a delay's fraction
// decides how its interpolation spreads an impulse, and with it the energy).
//
// TELLANE_PRINT_FINGERPRINTS=1 prints the figures in the table's form, to renew it after a change
// that is meant to change the sound.

#include <DoubleEngine.h>
#include <ReverbEngine.h>
#include <SlapEngine.h>
#include <SymphonyEngine.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace norl::dsp;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kWindow = 2400; // 50 ms
constexpr int kWindows = 40;  // 2 s

using Envelope = std::array<double, kWindows>;

// Far below what a change to any table entry moves, far above what a compiler's rounding could.
constexpr double kToleranceDb = 0.001;

/** Runs `step` (input, left, right) over 2 s of `input (n)` and returns the energy of both sides
    per window, in dB (-999 for silence). */
Envelope envelopeOf (const std::function<float (int)>& input, const std::function<void (float, float&, float&)>& step)
{
    Envelope envelope {};
    for (int w = 0; w < kWindows; ++w)
    {
        double energy = 0.0;
        for (int i = 0; i < kWindow; ++i)
        {
            float left = 0.0f, right = 0.0f;
            step (input (w * kWindow + i), left, right);
            energy += static_cast<double> (left) * left + static_cast<double> (right) * right;
        }
        envelope[static_cast<size_t> (w)] = energy > 0.0 ? 10.0 * std::log10 (energy) : -999.0;
    }
    return envelope;
}

float impulse (int n) { return n == 0 ? 1.0f : 0.0f; }
float impulseEveryWindow (int n) { return n % kWindow == 0 ? 0.5f : 0.0f; }

Envelope hall()
{
    ReverbEngine engine;
    engine.prepare (kRate);
    engine.setVoice (&kHall, true);
    return envelopeOf (impulse, [&] (float x, float& l, float& r) {
        engine.setDecay (2.6f, 0.6f);
        engine.process (x, l, r);
    });
}

Envelope plate()
{
    ReverbEngine engine;
    engine.prepare (kRate);
    engine.setVoice (&kPlate, true);
    return envelopeOf (impulse, [&] (float x, float& l, float& r) {
        engine.setDecay (1.8f, 0.7f);
        engine.process (x, l, r);
    });
}

Envelope slap()
{
    SlapEngine engine;
    engine.prepare (kRate);
    return envelopeOf (impulseEveryWindow, [&] (float x, float& l, float& r) { engine.process (x, 100.0f, 200.0f, 0.3f, l, r); });
}

Envelope symphony()
{
    SymphonyEngine engine;
    engine.prepare (kRate);
    return envelopeOf (impulseEveryWindow, [&] (float x, float& l, float& r) { engine.process (x, 0.7f, 50.0f, l, r); });
}

Envelope doubler()
{
    DoubleEngine engine;
    engine.prepare (kRate);
    return envelopeOf (impulseEveryWindow,
                       [&] (float x, float& l, float& r) { engine.process (x, 8.0f, -8.0f, 0.1f, 0.1f, l, r); });
}

struct Fingerprint
{
    const char* program;
    Envelope (*measure)();
    Envelope expected;
};

// clang-format off
const Fingerprint kFingerprints[] = {
    { "HALL", hall, { {
        -3.558, -4.626, -6.092, -8.200, -10.241, -11.730, -13.307, -14.766,
        -16.304, -17.776, -18.685, -20.228, -21.752, -22.951, -24.377, -25.671,
        -26.715, -28.515, -28.999, -30.235, -32.180, -33.006, -34.311, -35.740,
        -37.307, -37.930, -39.594, -40.595, -41.847, -42.645, -44.414, -45.587,
        -46.458, -47.770, -49.214, -50.274, -51.603, -52.774, -53.645, -55.331 } } },
    { "PLATE", plate, { {
        -1.461, -5.723, -8.421, -10.919, -13.227, -15.105, -17.348, -19.091,
        -20.930, -23.094, -24.465, -26.413, -28.311, -29.819, -31.542, -33.634,
        -34.934, -36.798, -38.505, -40.472, -41.805, -43.579, -45.334, -47.087,
        -48.665, -50.352, -51.896, -53.557, -55.313, -56.793, -58.541, -60.144,
        -61.962, -63.611, -65.291, -66.908, -68.795, -69.970, -71.708, -73.490 } } },
    { "SLAP", slap, { {
        -999.000, -999.000, -7.273, -3.725, -3.606, -3.238, -3.240, -3.012,
        -3.010, -2.927, -2.927, -2.887, -2.887, -2.869, -2.869, -2.859,
        -2.859, -2.855, -2.855, -2.853, -2.853, -2.852, -2.852, -2.851,
        -2.851, -2.851, -2.851, -2.851, -2.851, -2.850, -2.850, -2.850,
        -2.850, -2.850, -2.850, -2.850, -2.850, -2.850, -2.850, -2.850 } } },
    { "SYMPHONY", symphony, { {
        3.561, 3.552, 3.788, 3.713, 4.238, 3.789, 3.678, 3.562,
        4.077, 4.063, 3.552, 3.734, 3.673, 3.733, 4.110, 3.856,
        3.834, 3.864, 3.833, 3.700, 3.767, 3.681, 4.161, 3.818,
        3.504, 3.587, 3.584, 3.650, 3.641, 3.853, 3.689, 3.504,
        3.908, 3.526, 3.777, 3.722, 3.832, 3.725, 3.710, 3.952 } } },
    { "DOUBLE", doubler, { {
        5.431, 5.396, 5.205, 5.775, 6.195, 5.981, 6.432, 6.465,
        6.324, 5.628, 5.652, 6.210, 6.654, 6.041, 5.550, 6.348,
        6.885, 5.899, 5.338, 5.490, 6.440, 7.000, 5.764, 5.455,
        5.573, 5.468, 4.858, 4.245, 3.959, 4.781, 5.032, 4.878,
        4.906, 6.159, 6.211, 6.208, 6.180, 6.025, 5.946, 5.624 } } },
};
// clang-format on

void print (const char* program, const Envelope& envelope)
{
    std::printf ("    { \"%s\", ?, { {\n       ", program);
    for (int w = 0; w < kWindows; ++w)
        std::printf (" %.3f,%s", envelope[static_cast<size_t> (w)], w % 8 == 7 && w + 1 < kWindows ? "\n       " : "");
    std::printf (" } } },\n");
}
} // namespace

TEST (Fingerprint, EachProgramSoundsAsItDid)
{
    const bool printing = std::getenv ("TELLANE_PRINT_FINGERPRINTS") != nullptr;

    for (const auto& f : kFingerprints)
    {
        SCOPED_TRACE (f.program);
        const auto measured = f.measure();
        if (printing)
            print (f.program, measured);

        for (int w = 0; w < kWindows; ++w)
        {
            EXPECT_NEAR (measured[static_cast<size_t> (w)], f.expected[static_cast<size_t> (w)], kToleranceDb)
                << "window " << w << " (" << 50 * w << " ms)";
        }
    }
}
