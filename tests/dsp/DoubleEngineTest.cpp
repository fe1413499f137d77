#include "Responses.h"

#include <DelayLine.h>
#include <DoubleEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

using namespace norl::dsp;

namespace
{
struct DoubleCase
{
    double fs;
    float ldelayMs, rdelayMs;
};

std::ostream& operator<< (std::ostream& os, const DoubleCase& c)
{
    return os << c.fs << " Hz, ldelay " << c.ldelayMs << " ms, rdelay " << c.rdelayMs << " ms";
}

class DoubleStandingStill : public ::testing::TestWithParam<DoubleCase>
{
};

// From the start positions the left taps sit at 12.1 + 0.94 and 12.1 + 26.71 ms, both inside a
// fade; the right's one tap at 12.1 + 20.33 ms plays alone, its partner outside the window.
constexpr double kLeftShortMs = 13.04, kLeftLongMs = 38.81, kRightMs = 32.43;
constexpr double kLeftShortGain = 0.94 / 2.33, kLeftLongGain = 1.39 / 2.33;
} // namespace

// At 0 cents the sweep stands still: each side is a fixed blend of delays, plus its extra delay
// less 0.1 ms.
TEST_P (DoubleStandingStill, TapsSitAtTheStartPositions)
{
    const auto c = GetParam();
    DoubleEngine doubler;
    doubler.prepare (c.fs);

    const auto length = static_cast<std::size_t> (c.fs * 0.5);
    std::vector<float> left (length), right (length);
    for (std::size_t n = 0; n < length; ++n)
        doubler.process (n == 0 ? 1.0f : 0.0f, 0.0f, 0.0f, c.ldelayMs, c.rdelayMs, left[n], right[n]);

    const double samplesPerMs = c.fs / 1000.0;
    const double lowpass = responses::lowpassDelay (c.fs);
    const auto arrival = [&] (double tapMs, float extraMs) {
        return (tapMs + static_cast<double> (extraMs) - 0.1) * samplesPerMs + lowpass;
    };

    const auto l = responses::findEchoes (left, responses::gapFor (c.fs));
    ASSERT_EQ (l.size(), 2u);
    const auto near = [] (double expected) { return responses::arrivalTolerance (expected); };
    EXPECT_NEAR (l[0].time, arrival (kLeftShortMs, c.ldelayMs), near (l[0].time));
    EXPECT_NEAR (l[0].gain, 4.47 * kLeftShortGain, 1.0e-4);
    EXPECT_NEAR (l[1].time, arrival (kLeftLongMs, c.ldelayMs), near (l[1].time));
    EXPECT_NEAR (l[1].gain, 4.47 * kLeftLongGain, 1.0e-4);

    const auto r = responses::findEchoes (right, responses::gapFor (c.fs));
    ASSERT_EQ (r.size(), 1u);
    EXPECT_NEAR (r[0].time, arrival (kRightMs, c.rdelayMs), near (r[0].time));
    EXPECT_NEAR (r[0].gain, 5.19, 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (Double, DoubleStandingStill,
                          ::testing::Values (DoubleCase { 48000.0, 0.1f, 0.1f }, DoubleCase { 48000.0, 250.0f, 17.5f },
                                             DoubleCase { 44100.0, 3.3f, 250.0f }, DoubleCase { 96000.0, 250.0f, 250.0f },
                                             DoubleCase { 192000.0, 0.1f, 123.4f }));

// The two taps of a side fade in and out together, so their gains always sum to 1: a constant input
// comes out constant at 4.47 (left) and 5.19 (right) times its level, however fast the sweep.
TEST (Double, CrossfadedGainsSumToOne)
{
    for (const double fs : { 8000.0, 44100.0, 96000.0, 192000.0 })
    {
        for (const float cents : { -1250.0f, -1200.0f, -8.0f, 8.0f, 700.0f, 1200.0f, 1250.0f })
        {
            SCOPED_TRACE (::testing::Message() << fs << " Hz, " << cents << " cents");
            DoubleEngine doubler;
            doubler.prepare (fs);

            float largestError = 0.0f, left = 0.0f, right = 0.0f;
            const auto length = static_cast<int> (fs * 1.5);
            for (int n = 0; n < length; ++n)
            {
                doubler.process (0.5f, cents, -cents, 0.1f, 250.0f, left, right);
                // After the memory and the low-pass have filled.
                if (n > length / 3)
                    largestError = std::max ({ largestError, std::abs (left - 0.5f * 4.47f), std::abs (right - 0.5f * 5.19f) });
            }
            EXPECT_LT (largestError, 1.0e-4f);
        }
    }
}

namespace
{
// Amplitude of the component of x[begin..] at one frequency (one bin of a Fourier transform).
double amplitudeAt (const std::vector<float>& x, std::size_t begin, double frequency, double fs)
{
    double re = 0.0, im = 0.0;
    for (std::size_t n = begin; n < x.size(); ++n)
    {
        const double w = 6.283185307179586 * frequency * static_cast<double> (n) / fs;
        re += static_cast<double> (x[n]) * std::cos (w);
        im += static_cast<double> (x[n]) * std::sin (w);
    }
    return 2.0 * std::hypot (re, im) / static_cast<double> (x.size() - begin);
}

struct ShiftCase
{
    float cents;
    double ratio;
    double windowsPerSecond; // |ratio - 1| / 51.54 ms
};

std::ostream& operator<< (std::ostream& os, const ShiftCase& c) { return os << c.cents << " cents"; }

class DoubleShifting : public ::testing::TestWithParam<ShiftCase>
{
};
} // namespace

// A shift of c cents moves the sweep by 2^(c/1200) - 1 seconds per second, so the sweep crosses the
// window |ratio - 1| / 51.54 ms times a second and a tone comes out at its frequency times the
// ratio, at full level. The tone has a whole number of cycles in the 25.77 ms between the taps, so
// they meet in phase; other tones trade some of the shifted tone for sidebands at the crossing rate.
TEST_P (DoubleShifting, MovesTheToneByTheRatio)
{
    const auto c = GetParam();
    constexpr double fs = 48000.0, tone = 10.0 / 0.02577, level = 0.5;
    DoubleEngine doubler;
    doubler.prepare (fs);

    const auto length = static_cast<std::size_t> (fs * 20.0);
    std::vector<float> left (length);
    int crossings = 0;
    float right = 0.0f;
    for (std::size_t n = 0; n < length; ++n)
    {
        const float previous = doubler.getPhase (0);
        const auto u = static_cast<float> (level * std::sin (6.283185307179586 * tone * static_cast<double> (n) / fs));
        doubler.process (u, c.cents, 0.0f, 0.1f, 0.1f, left[n], right);
        if (std::abs (doubler.getPhase (0) - previous) > 0.5f * DoubleEngine::kWindow)
            ++crossings;
    }
    EXPECT_NEAR (crossings / 20.0, c.windowsPerSecond, 0.1);

    const std::size_t settled = length / 2;
    EXPECT_NEAR (amplitudeAt (left, settled, tone * c.ratio, fs), 4.47 * level, 0.02 * 4.47 * level);
    EXPECT_LT (amplitudeAt (left, settled, tone, fs), 0.01 * 4.47 * level);
}

INSTANTIATE_TEST_SUITE_P (Double, DoubleShifting,
                          ::testing::Values (ShiftCase { 1200.0f, 2.0, 19.40 }, ShiftCase { -1200.0f, 0.5, 9.70 },
                                             ShiftCase { 700.0f, 1.4983070768766815, 9.67 },
                                             ShiftCase { -500.0f, 0.7491535384383408, 4.87 }));

namespace
{
/** The shifter as plainly written: the pitch ratio, the sweep step and the grid positions worked
    out afresh on every sample. */
class DirectDouble
{
public:
    explicit DirectDouble (double rate) : fs (static_cast<float> (rate))
    {
        line.resize (static_cast<int> (std::ceil (rate * 0.4)) + 8);
        lowpass.prepare (rate);
    }

    void process (float u, float lcents, float rcents, float ldelay, float rdelay, float& left, float& right)
    {
        line.write (lowpass.process (u));
        left = 4.47f * side (0, lcents, ldelay);
        right = 5.19f * side (1, rcents, rdelay);
    }

private:
    float side (int i, float cents, float delayMs)
    {
        // The sweep in 2^-32 windows, wrapping with the window; the step to the nearest count.
        const float ratio = std::exp2 (cents / 1200.0f);
        const double window = 0.05154f;
        phase[i] -= static_cast<std::uint32_t> (std::llround (double (ratio - 1.0f) / double (fs) / window * 0x1p32));
        const auto p = static_cast<float> (double (phase[i]) * (window * 0x1p-32));

        const float extra = std::max (delayMs - 0.1f, 0.0f) * 0.001f;
        float sum = 0.0f;
        for (float position : { p, p + 0.02577f })
        {
            if (position >= 0.05154f)
                position -= 0.05154f;
            const float d = position + 0.0121f;
            const float gain =
                std::clamp ((d - 0.0121f) / 0.00233f, 0.0f, 1.0f) * std::clamp ((0.0402f - d) / 0.00233f, 0.0f, 1.0f);
            if (gain == 0.0f)
                continue;

            const float grid = (d + extra) * 31250.0f;
            const auto i0 = static_cast<int> (std::floor (grid));
            const float fr = grid - static_cast<float> (i0);
            const auto maxPosition = static_cast<float> (line.size() - 3);
            const float q1 = std::clamp (static_cast<float> (i0 + 1) * fs / 31250.0f, 1.0f, maxPosition);
            const float q0 = std::clamp (static_cast<float> (i0) * fs / 31250.0f, 1.0f, maxPosition);
            const float y1 = line.read (q1);
            const float y0 = line.read (q0);
            sum += gain * (y0 + fr * (y1 - y0));
        }
        return sum;
    }

    float fs;
    DelayLine line;
    AntiAliasLowpass lowpass;
    std::uint32_t phase[2] { static_cast<std::uint32_t> (std::llround (double (0.02671f) / double (0.05154f) * 0x1p32)),
                             static_cast<std::uint32_t> (std::llround (double (0.02033f) / double (0.05154f) * 0x1p32)) };
};
} // namespace

// The engine keeps the sweep step while the cents stand still and looks the grid positions up;
// none of it may change a sample, whatever the rate and however the controls move.
TEST (Double, MatchesTheDirectFormulaOverALongRender)
{
    for (const double fs : { 8000.0, 44100.0, 192000.0 })
    {
        SCOPED_TRACE (fs);
        DoubleEngine doubler;
        doubler.prepare (fs);
        DirectDouble direct (fs);

        const auto input = responses::noise (static_cast<std::size_t> (fs), 0.9f);
        float largest = 0.0f;
        const auto length = static_cast<int> (fs * 30.0);
        for (int n = 0; n < length; ++n)
        {
            // The cents alternate between standing still and ramping on every sample, 25 ms each,
            // through their whole range; the delays ramp over their whole range and back.
            const int segment = n / static_cast<int> (fs * 0.025);
            const float ramp = static_cast<float> (n % static_cast<int> (fs * 0.025)) / static_cast<float> (fs * 0.025);
            const auto centsAt = [] (int k) { return std::round (1250.0f * std::sin (1.7f * static_cast<float> (k))); };
            const float lcents = segment % 2 == 0
                                     ? centsAt (segment)
                                     : centsAt (segment - 1) + ramp * (centsAt (segment + 1) - centsAt (segment - 1));
            const float rcents = -0.37f * lcents;
            const float t = static_cast<float> (n) / static_cast<float> (fs);
            const float ldelay = 0.1f + 249.9f * (0.5f - 0.5f * std::cos (0.5f * t));
            const float rdelay = 250.0f - 249.9f * (0.5f - 0.5f * std::cos (0.23f * t));
            const float u = input[static_cast<std::size_t> (n) % input.size()];

            float l1, r1, l2, r2;
            doubler.process (u, lcents, rcents, ldelay, rdelay, l1, r1);
            direct.process (u, lcents, rcents, ldelay, rdelay, l2, r2);
            largest = std::max ({ largest, std::abs (l1 - l2), std::abs (r1 - r2) });
        }
        EXPECT_EQ (largest, 0.0f);
    }
}

// Where the processor has AVX2 the run form takes its taps eight samples at a time; it must give
// what four at a time gives, bit for bit: runs of every length up to the longest, at the lowest
// and a high rate, with the detune and the extra delays moving between runs (up to the longest
// delay, where the reads reach the last grid point).
TEST (Double, EightAtATimeGivesTheSamplesOfFourAtATime)
{
    for (const double fs : { 8000.0, 48000.0, 96000.0 })
    {
        DoubleEngine wide, narrow;
        narrow.setWideAllowed (false);
        wide.prepare (fs);
        narrow.prepare (fs);
        if (! wide.isWide())
            GTEST_SKIP() << "no eight-lane form here: the processor has no AVX2, or the build takes the plain path";
        ASSERT_FALSE (narrow.isWide());

        std::vector<float> in (DoubleEngine::kMaxRun), l1 (in.size()), r1 (in.size()), l2 (in.size()), r2 (in.size());
        unsigned state = 1;
        const auto noise = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
        };
        for (int run = 0; run < 2000; ++run)
        {
            const int n = 1 + run % DoubleEngine::kMaxRun;
            for (int i = 0; i < n; ++i)
                in[size_t (i)] = run % 9 == 8 ? 0.0f : noise();
            const float lcents = 1250.0f * noise(), rcents = 1250.0f * noise();
            const float ldelay = run % 4 == 0 ? 250.0f : 125.0f * (noise() + 1.0f), rdelay = run % 5 == 0 ? 0.1f : 250.0f;

            wide.process (in.data(), lcents, rcents, ldelay, rdelay, l1.data(), r1.data(), n);
            narrow.process (in.data(), lcents, rcents, ldelay, rdelay, l2.data(), r2.data(), n);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (std::memcmp (&l1[size_t (i)], &l2[size_t (i)], sizeof (float)), 0)
                    << fs << " Hz, run " << run << ", sample " << i;
                ASSERT_EQ (std::memcmp (&r1[size_t (i)], &r2[size_t (i)], sizeof (float)), 0)
                    << fs << " Hz, run " << run << ", sample " << i;
            }
        }
    }
}
