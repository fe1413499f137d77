/*
 * Shifts pitch by reading one shared delay line with moving heads. Each sample is low-passed and
 * written once, then side runs for left and right with its own phase, cents and delay. Within a
 * side, two heads half a window apart take turns. prepare must come before process, because it
 * sizes the line and sets the starting phases.
 */
#include "DoubleEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace norl::reference
{
namespace
{
constexpr double kWindow = static_cast<double> (0.05154f); // as the float the engine holds

// windows as the nearest count of 2^-32 windows, whole windows dropped; 0 for anything not finite.
std::uint32_t countOf (double windows)
{
    // A negative count wraps when cast to unsigned, so -0.25 windows becomes 0.75.
    const double within = std::fmod (windows, 1.0);
    return std::isfinite (within) ? static_cast<std::uint32_t> (static_cast<std::int64_t> (std::llround (within * 4294967296.0)))
                                  : 0u;
}
} // namespace

void DoubleEngine::prepare (double fs)
{
    sampleRate = fs;
    line.resize (static_cast<int> (std::ceil (fs * 0.4)) + 8);
    lowpass.prepare (fs);
    clear();
}

void DoubleEngine::clear()
{
    line.clear();
    lowpass.clear();
    phase[0] = countOf (static_cast<double> (0.02671f) / kWindow);
    phase[1] = countOf (static_cast<double> (0.02033f) / kWindow);
}

void DoubleEngine::process (float u, float leftCents, float rightCents, float leftDelayMs, float rightDelayMs, float& left,
                            float& right)
{
    line.write (lowpass.process (u));
    left = 4.47f * side (0, leftCents, leftDelayMs);
    right = 5.19f * side (1, rightCents, rightDelayMs);
}

float DoubleEngine::side (int index, float cents, float delayMs)
{
    const auto fs = static_cast<float> (sampleRate);
    const float ratio = std::exp2 (cents / 1200.0f);
    // A ratio above 1 shortens the delay on every sample, so the head reads faster than the line
    // is written: 1200 cents gives ratio 2 and one sample less delay each time.
    phase[index] -= countOf (static_cast<double> (ratio - 1.0f) / sampleRate / kWindow); // wraps with the window
    const auto p = static_cast<float> (static_cast<double> (phase[index]) * (kWindow / 4294967296.0));

    const float extra = std::max (delayMs - 0.1f, 0.0f) * 0.001f;
    const auto maxPosition = static_cast<float> (line.size() - 3);
    float sum = 0.0f;
    for (float position : { p, p + 0.02577f })
    {
        if (position >= 0.05154f)
            position -= 0.05154f;
        const float d = position + 0.0121f;
        // The gain rises over the first 2.33 ms of the sweep and falls between 25.77 and 28.1 ms,
        // just as the other head rises, so the two add up to 1. A head is silent from there until
        // it wraps, which hides the jump.
        const float gain = std::clamp ((d - 0.0121f) / 0.00233f, 0.0f, 1.0f) * std::clamp ((0.0402f - d) / 0.00233f, 0.0f, 1.0f);
        if (gain == 0.0f)
            continue;

        const float grid = (d + extra) * 31250.0f;
        const auto i0 = static_cast<int> (std::floor (grid));
        const float fr = grid - static_cast<float> (i0);
        // Grid points lie 1/31250 s apart, 1.536 samples at 48 kHz. The upper clamp keeps both
        // samples that read interpolates inside the line.
        const float q1 = std::clamp (static_cast<float> (i0 + 1) * fs / 31250.0f, 1.0f, maxPosition);
        const float q0 = std::clamp (static_cast<float> (i0) * fs / 31250.0f, 1.0f, maxPosition);
        const float y1 = line.read (q1); // after this sample's write: the input q samples ago
        const float y0 = line.read (q0);
        sum += gain * (y0 + fr * (y1 - y0));
    }
    return sum;
}
} // namespace norl::reference
