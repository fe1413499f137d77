#include "Responses.h"

#include <DelayLine.h>
#include <SymphonyEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace norl::dsp;

namespace
{
class SymphonyAtRate : public ::testing::TestWithParam<double>
{
};
} // namespace

// With no depth every voice sits at 4.25 ms, so each side is one echo: the shared voice plus the
// side's own, 2.1 × 2 on the left and 2.48 × 2 on the right.
TEST_P (SymphonyAtRate, WithoutDepthEveryVoiceSitsAtTheCentre)
{
    const double fs = GetParam();
    SymphonyEngine symphony;
    symphony.prepare (fs);

    const auto length = static_cast<std::size_t> (fs * 0.3);
    std::vector<float> left (length), right (length);
    for (std::size_t n = 0; n < length; ++n)
        symphony.process (n == 0 ? 1.0f : 0.0f, 10.0f, 0.0f, left[n], right[n]);

    const double expectedTime = 4.25 * fs / 1000.0 + responses::lowpassDelay (fs);
    for (const auto& [response, gain] : { std::pair { &left, 4.2 }, std::pair { &right, 4.96 } })
    {
        const auto echoes = responses::findEchoes (*response, responses::gapFor (fs));
        ASSERT_EQ (echoes.size(), 1u);
        EXPECT_NEAR (echoes[0].gain, gain, 1.0e-4);
        EXPECT_NEAR (echoes[0].time, expectedTime, responses::arrivalTolerance (expectedTime));
    }
}

// At full depth the swing (±8.36 ms around 4.25 ms) overshoots both limits, so every voice spends
// time at 0.2 ms and at 8.38 ms, and never reads beyond its memory.
TEST_P (SymphonyAtRate, FullDepthReachesBothLimits)
{
    const double fs = GetParam();
    SymphonyEngine symphony;
    symphony.prepare (fs);

    const float samplesPerMs = static_cast<float> (fs) * 0.001f;
    float shortest[SymphonyEngine::numVoices], longest[SymphonyEngine::numVoices];
    std::fill (std::begin (shortest), std::end (shortest), 1.0e9f);
    std::fill (std::begin (longest), std::end (longest), 0.0f);

    // 1.2 s covers a whole cycle of the slow modulator at the top speed (0.87 Hz).
    float left = 0.0f, right = 0.0f;
    for (int n = 0; n < static_cast<int> (fs * 1.2); ++n)
    {
        symphony.process (0.0f, 10.0f, 100.0f, left, right);
        for (int v = 0; v < SymphonyEngine::numVoices; ++v)
        {
            shortest[v] = std::min (shortest[v], symphony.getVoiceDelay (v));
            longest[v] = std::max (longest[v], symphony.getVoiceDelay (v));
        }
    }

    for (int v = 0; v < SymphonyEngine::numVoices; ++v)
    {
        SCOPED_TRACE (v);
        EXPECT_EQ (shortest[v], std::max (0.2f * samplesPerMs, 1.0f));
        EXPECT_EQ (longest[v], 8.38f * samplesPerMs);
        EXPECT_LE (longest[v] + 2.0f, static_cast<float> (symphony.getMemoryLength()));
    }
}

INSTANTIATE_TEST_SUITE_P (Symphony, SymphonyAtRate, ::testing::Values (8000.0, 44100.0, 48000.0, 96000.0, 192000.0));

namespace
{
/** The modulators as plainly written: six sines per sample, in double, on the same phase counts. */
class DirectSymphony
{
public:
    explicit DirectSymphony (double rate) : fs (static_cast<float> (rate))
    {
        line.resize (static_cast<int> (std::ceil (rate * 0.012)) + 8);
        lowpass.prepare (rate);
    }

    void process (float u, float speedHz, float depthPercent, float& left, float& right)
    {
        // The phases in 2^-32 cycles, wrapping with the cycle.
        const float fast = std::max (speedHz, 0.01f) * 0.94f;
        const float slow = fast / 10.8f;
        phase[0] += static_cast<std::uint32_t> (std::llround (static_cast<double> (fast) / static_cast<double> (fs) * 0x1p32));
        phase[1] += static_cast<std::uint32_t> (std::llround (static_cast<double> (slow) / static_cast<double> (fs) * 0x1p32));

        line.write (lowpass.process (u));

        const float m = depthPercent / 50.0f;
        const double twoPi = 6.283185307179586;
        const double fastAngle = twoPi * static_cast<double> (phase[0]) * 0x1p-32;
        const double slowAngle = twoPi * static_cast<double> (phase[1]) * 0x1p-32;
        const auto voice = [&] (double fastOffset, double slowOffset) {
            const double excursion = 1.55 * std::sin (fastAngle + fastOffset) + 2.63 * std::sin (slowAngle + slowOffset);
            const auto ms = static_cast<float> (4.25 + static_cast<double> (m) * excursion);
            return line.read (std::max (std::clamp (ms, 0.2f, 8.38f) * (fs * 0.001f), 1.0f));
        };

        const float a = voice (2.1118493, 1.7104234);
        const float b = voice (6.0213885, 5.6374159);
        const float c = voice (4.4505916, 4.0666189);
        left = 2.1f * (a + b);
        right = 2.48f * (a + c);
    }

private:
    float fs;
    DelayLine line;
    AntiAliasLowpass lowpass;
    std::uint32_t phase[2] {};
};
} // namespace

// The engine takes the six sines from one sine and cosine per modulator; over a long render with
// moving speed and depth its output stays within 1e-5 of the plain formula. The input is a chord
// of moderate slope, as music is: a delay one float step (3e-5 samples) apart moves a sample by
// that step times the signal's slope, which for full-scale noise alone would exceed 1e-5.
TEST (Symphony, MatchesTheDirectFormulaOverALongRender)
{
    constexpr double fs = 48000.0;
    SymphonyEngine symphony;
    symphony.prepare (fs);
    DirectSymphony direct (fs);

    double largest = 0.0;
    const int length = static_cast<int> (fs * 120.0);
    for (int n = 0; n < length; ++n)
    {
        const double time = static_cast<double> (n) / fs;
        const auto tone = [time] (double hz, double level) { return level * std::sin (6.283185307179586 * hz * time); };
        const auto u = static_cast<float> (tone (110.0, 0.4) + tone (440.0, 0.3) + tone (1318.5, 0.15));

        // Speed sweeps its range every 12 s and depth every 5 s, so every modulator phase and
        // both limits are visited.
        const auto t = static_cast<float> (time);
        const float speed = 0.05f + 9.95f * (0.5f - 0.5f * std::cos (6.2831853f * t / 12.0f));
        const float depth = 100.0f * (0.5f - 0.5f * std::cos (6.2831853f * t / 5.0f));

        float l1, r1, l2, r2;
        symphony.process (u, speed, depth, l1, r1);
        direct.process (u, speed, depth, l2, r2);
        largest = std::max ({ largest, std::abs (static_cast<double> (l1 - l2)), std::abs (static_cast<double> (r1 - r2)) });
    }
    EXPECT_LT (largest, 1.0e-5);
}
