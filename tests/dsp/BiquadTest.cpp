#include <Biquad.h>
#include <DelayLine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace norl::dsp;

namespace
{
/** Magnitude of the section's response at f Hz, from its coefficients. */
double gainAt (const Biquad& b, double fs, double f)
{
    const auto z = std::polar (1.0, -6.283185307179586 * f / fs); // z^-1
    const auto num = double (b.b0) + double (b.b1) * z + double (b.b2) * z * z;
    const auto den = 1.0 + double (b.a1) * z + double (b.a2) * z * z;
    return std::abs (num / den);
}
} // namespace

TEST (Biquad, DesignsHaveTheirPassAndStopBands)
{
    constexpr double fs = 48000.0;
    Biquad lowpass, highpass, shelf;
    lowpass.setLowpass (fs, 1000.0, 1.4142);
    highpass.setHighpass (fs, 1000.0, 1.4142);
    shelf.setLowShelf (fs, 110.0, 7.0);

    struct Case
    {
        const Biquad& section;
        double frequency, gain, tolerance;
    };
    const Case cases[] = {
        { lowpass, 0.0, 1.0, 1e-5 },
        { lowpass, 1000.0, std::sqrt (0.5), 1e-3 },
        { lowpass, 20000.0, 0.0, 0.01 },
        { highpass, 0.0, 0.0, 1e-5 },
        { highpass, 1000.0, std::sqrt (0.5), 1e-3 },
        { highpass, 24000.0, 1.0, 1e-6 },
        // Float coefficients of a shelf this low sit close to 1; their rounding costs a few hundredths of a dB.
        { shelf, 0.0, std::pow (10.0, 7.0 / 20.0), 2e-3 },
        { shelf, 20000.0, 1.0, 1e-3 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (gainAt (c.section, fs, c.frequency), c.gain, c.tolerance) << "at " << c.frequency << " Hz";
}

TEST (Biquad, IdentityPassesAndClearKeepsCoefficients)
{
    Biquad b;
    EXPECT_TRUE (b.isIdentity());
    EXPECT_EQ (b.process (0.5f), 0.5f);

    b.setLowpass (48000.0, 1000.0, 1.8);
    b.process (1.0f);
    const float b0 = b.b0;
    b.clear();
    EXPECT_EQ (b.s1, 0.0f);
    EXPECT_EQ (b.s2, 0.0f);
    EXPECT_EQ (b.b0, b0);

    b.process (1.0f);
    b.setIdentity(); // the state is kept, so the section can be switched in and out while running
    EXPECT_NE (b.s1, 0.0f);
}

TEST (DelayLine, ReadsCountBackFromTheNewestSample)
{
    DelayLine line;
    line.resize (8);
    for (int n = 1; n <= 5; ++n)
        line.write (static_cast<float> (n)); // newest is 5

    struct Case
    {
        float delay, expected;
    };
    const Case cases[] = { { 0.0f, 5.0f }, { 1.0f, 4.0f }, { 4.0f, 1.0f }, { 0.25f, 4.75f }, { 2.5f, 2.5f }, { 5.0f, 0.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (line.read (c.delay), c.expected) << "delay " << c.delay;

    // Across the wrap: after eleven writes the newest (11) sits at index 2.
    for (int n = 6; n <= 11; ++n)
        line.write (static_cast<float> (n));
    EXPECT_FLOAT_EQ (line.read (0.0f), 11.0f);
    EXPECT_FLOAT_EQ (line.read (3.0f), 8.0f);
    EXPECT_FLOAT_EQ (line.read (5.5f), 5.5f);

    line.clear();
    EXPECT_EQ (line.getWriteIndex(), 0);
    EXPECT_EQ (line.read (3.0f), 0.0f);
}

// A read past the ring lands in its second copy: valid memory, wrong sample, invisible to memory
// checkers. Debug builds stop there instead.
TEST (DelayLineDeathTest, ReadsOutsideTheRingStopDebugBuilds)
{
    DelayLine line;
    line.resize (8);
    EXPECT_FLOAT_EQ (line.read (6.0f), 0.0f); // the longest delay the ring holds with its neighbour
    for (const float delay : { 7.0f, 7.5f, -1.0f })
        EXPECT_DEBUG_DEATH (line.read (delay), "") << "delay " << delay;
}

TEST (DelayLine, AllpassImpulseResponse)
{
    constexpr int n = 5;
    constexpr float g = 0.62f;
    DelayLine line;
    line.resize (n);
    line.coefficient = g;

    std::vector<float> out;
    for (int i = 0; i < 3 * n + 1; ++i)
        out.push_back (line.allpass (i == 0 ? 1.0f : 0.0f));

    EXPECT_FLOAT_EQ (out[0], -g);
    EXPECT_FLOAT_EQ (out[n], 1.0f - g * g);
    EXPECT_FLOAT_EQ (out[2 * n], g * (1.0f - g * g));
    EXPECT_EQ (out[1], 0.0f);

    double energy = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const float y = line.allpass (0.0f);
        energy += double (y) * y;
    }
    for (float y : out)
        energy += double (y) * y;
    EXPECT_NEAR (energy, 1.0, 1e-4); // an allpass keeps the impulse's energy
}
