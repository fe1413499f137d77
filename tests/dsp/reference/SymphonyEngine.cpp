#include "SymphonyEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace norl::reference
{
namespace
{
constexpr float kMinSpeedHz = 0.01f;
constexpr float kFastScale = 0.94f;   // the fast modulator runs at 0.94 × "speed"
constexpr float kSlowDivisor = 10.8f; // and the slow one 10.8 times slower
constexpr float kCentreMs = 4.25f;
constexpr float kMinDelayMs = 0.2f, kMaxDelayMs = 8.38f;
constexpr double kFastAmplitudeMs = 1.55, kSlowAmplitudeMs = 2.63;
constexpr float kLeftGain = 2.1f, kRightGain = 2.48f;

/** Phase offsets in radians of the fast and slow modulators for each voice. */
struct VoiceOffsets
{
    double fast;
    double slow;
};

constexpr VoiceOffsets kVoiceOffsets[3] = {
    { 2.1118493, 1.7104234 }, // shared by both sides
    { 6.0213885, 5.6374159 }, // left
    { 4.4505916, 4.0666189 }, // right
};

/** A voice's excursion a·sin(P + φ) + b·sin(S + ψ) as a weighted sum of sin P, cos P, sin S and
    cos S, so that the three voices share one sine and cosine per modulator instead of taking six
    sines. */
struct VoiceWeights
{
    double sinFast, cosFast, sinSlow, cosSlow;
};

VoiceWeights weightsFor (const VoiceOffsets& offsets)
{
    return { kFastAmplitudeMs * std::cos (offsets.fast), kFastAmplitudeMs * std::sin (offsets.fast),
             kSlowAmplitudeMs * std::cos (offsets.slow), kSlowAmplitudeMs * std::sin (offsets.slow) };
}

const VoiceWeights kVoiceWeights[3] = { weightsFor (kVoiceOffsets[0]), weightsFor (kVoiceOffsets[1]),
                                        weightsFor (kVoiceOffsets[2]) };

// cycles as the nearest count of 2^-32 cycles, whole cycles dropped; 0 for anything not finite.
std::uint32_t countOf (double cycles)
{
    const double within = std::fmod (cycles, 1.0);
    return std::isfinite (within) ? static_cast<std::uint32_t> (static_cast<std::int64_t> (std::llround (within * 4294967296.0)))
                                  : 0u;
}

// Sine and cosine of 2π·phase together, in double, for a phase in 2^-32 cycles. The reduction to
// the nearest quarter wave is exact, and the Taylor series on [-π/4, π/4] are good to about 1e-11,
// so the voice delays round to float as the plain formula's do.
void sinCosCycles (std::uint32_t phase, double& sine, double& cosine)
{
    const double quarters = static_cast<double> (phase) / 1073741824.0; // 2^30 counts a quarter wave
    const double nearest = std::floor (quarters + 0.5);
    const double r = (quarters - nearest) * 1.5707963267948966192313216916398;
    const double r2 = r * r;

    // Taylor coefficients of sin r / r and of cos r, in powers of r².
    constexpr double sinTerms[] = { 1.0, -1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0, -1.0 / 39916800.0 };
    constexpr double cosTerms[] = {
        1.0, -1.0 / 2.0, 1.0 / 24.0, -1.0 / 720.0, 1.0 / 40320.0, -1.0 / 3628800.0, 1.0 / 479001600.0
    };
    double s = 0.0, c = 0.0;
    for (auto i = std::size (sinTerms); i-- > 0;)
        s = s * r2 + sinTerms[i];
    for (auto i = std::size (cosTerms); i-- > 0;)
        c = c * r2 + cosTerms[i];
    s *= r;

    switch (static_cast<int> (nearest) & 3)
    {
        case 0:
            sine = s;
            cosine = c;
            break;
        case 1:
            sine = c;
            cosine = -s;
            break;
        case 2:
            sine = -s;
            cosine = -c;
            break;
        default:
            sine = -c;
            cosine = s;
            break;
    }
}
} // namespace

void SymphonyEngine::prepare (double fs)
{
    sampleRate = fs;
    line.resize (static_cast<int> (std::ceil (fs * 0.012)) + 8);
    lowpass.prepare (fs);
    clear();
}

void SymphonyEngine::clear()
{
    line.clear();
    lowpass.clear();
    phase[0] = phase[1] = 0;
}

void SymphonyEngine::process (float u, float speedHz, float depthPercent, float& left, float& right)
{
    const auto fs = static_cast<float> (sampleRate);
    const float fast = std::max (speedHz, kMinSpeedHz) * kFastScale;
    const float slow = fast / kSlowDivisor;
    phase[0] += countOf (static_cast<double> (fast) / sampleRate); // wraps with the cycle
    phase[1] += countOf (static_cast<double> (slow) / sampleRate);

    line.write (lowpass.process (u));

    const float m = depthPercent / 50.0f;
    double sinFast, cosFast, sinSlow, cosSlow;
    sinCosCycles (phase[0], sinFast, cosFast);
    sinCosCycles (phase[1], sinSlow, cosSlow);

    float v[3];
    for (int i = 0; i < 3; ++i)
    {
        const auto& w = kVoiceWeights[i];
        const double excursion = w.sinFast * sinFast + w.cosFast * cosFast + w.sinSlow * sinSlow + w.cosSlow * cosSlow;
        const auto ms = static_cast<float> (static_cast<double> (kCentreMs) + static_cast<double> (m) * excursion);
        const float limited = ms > kMinDelayMs ? (ms < kMaxDelayMs ? ms : kMaxDelayMs) : kMinDelayMs;
        v[i] = line.read (std::max (limited * (fs * 0.001f), 1.0f)); // after the write: x[n - d]
    }

    left = kLeftGain * (v[0] + v[1]);
    right = kRightGain * (v[0] + v[2]);
}
} // namespace norl::reference
