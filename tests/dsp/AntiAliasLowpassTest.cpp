#include <AntiAliasLowpass.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

using namespace norl::dsp;

namespace
{
// Magnitude in dB of the four sections in series at one frequency.
double responseDb (const AntiAliasLowpass& lowpass, double frequency, double fs)
{
    const auto z = std::polar (1.0, -6.283185307179586 * frequency / fs); // z^-1
    std::complex<double> h = 1.0;
    for (const auto& s : lowpass.sections)
        h *= (static_cast<double> (s.b0) + static_cast<double> (s.b1) * z + static_cast<double> (s.b2) * z * z)
             / (1.0 + static_cast<double> (s.a1) * z + static_cast<double> (s.a2) * z * z);
    return 20.0 * std::log10 (std::abs (h));
}

// An eighth-order Butterworth low-pass designed by the bilinear transform with the corner pre-warped.
double butterworthDb (double frequency, double cutoff, double fs)
{
    const double x = std::tan (3.141592653589793 * frequency / fs) / std::tan (3.141592653589793 * cutoff / fs);
    return -10.0 * std::log10 (1.0 + std::pow (x, 16.0));
}
} // namespace

// The corner is min(0.49·fs, 12.5 kHz), 3 dB down, with a maximally flat pass band and eighth-order
// roll-off above it, at every rate.
TEST (AntiAliasLowpass, IsAnEighthOrderButterworthAtTheCorner)
{
    for (const double fs : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (fs);
        AntiAliasLowpass lowpass;
        lowpass.prepare (fs);
        const double cutoff = std::min (0.49 * fs, 12500.0);

        EXPECT_NEAR (responseDb (lowpass, cutoff, fs), -3.0103, 0.01);
        for (const double ratio : { 0.01, 0.3, 0.7, 0.9, 1.1, 1.3 })
        {
            const double f = ratio * cutoff;
            if (f < 0.5 * fs)
            {
                EXPECT_NEAR (responseDb (lowpass, f, fs), butterworthDb (f, cutoff, fs), 0.05) << ratio;
            }
        }
    }
}

// The run form against the one-sample form, bit for bit: runs of 1 to 9 samples (shorter and
// longer than the pipe the sections run in) and longer ones, in place and not, on loud noise
// with silences, so that states carry from run to run through every way a run can end.
TEST (AntiAliasLowpass, RunsGiveTheSamplesOfTheOneSampleForm)
{
    for (const double fs : { 8000.0, 48000.0 })
    {
        AntiAliasLowpass runs, samples;
        runs.prepare (fs);
        samples.prepare (fs);

        std::uint32_t noise = 12345u;
        float in[200], out[200];
        for (int round = 0; round < 400; ++round)
        {
            const int n = round % 3 == 0 ? 100 + round % 97 : 1 + round % 9;
            for (int i = 0; i < n; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                in[i] = (round / 40) % 3 == 2 ? 0.0f : static_cast<float> (noise >> 8) / 8388608.0f - 1.0f;
            }
            const bool inPlace = round % 2 == 1;
            float* const target = inPlace ? in : out;
            float expected[200];
            for (int i = 0; i < n; ++i)
                expected[i] = samples.process (in[i]);

            runs.process (in, target, n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (target[i], expected[i]) << "fs " << fs << ", round " << round << ", sample " << i;
        }
    }
}
