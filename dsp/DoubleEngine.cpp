#include "DoubleEngine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace norl::dsp
{
namespace
{
constexpr float kLeftGain = 4.47f, kRightGain = 5.19f;
constexpr float kMinDelayMs = 0.1f; // "ldelay" and "rdelay" at their minimum add nothing

// fmod (x, kWindow), moved into [0, kWindow) when negative. A sweep step is far shorter than the
// window, so x lies within one window of it and a single exact subtraction (x and kWindow are
// within a factor of two) or addition replaces the costly fmod; farther values still take it.
float wrapToWindow (float x) noexcept
{
    constexpr float window = DoubleEngine::kWindow;
    if (x >= window && x < 2.0f * window)
        return x - window;
    if (x < 0.0f && x > -window)
        return x + window;
    if (x >= 0.0f && x < window)
        return x;

    const float p = std::fmod (x, window);
    return p < 0.0f ? p + window : p;
}
} // namespace

void DoubleEngine::prepare (double fs)
{
    sampleRate = fs;
    line.resize (static_cast<int> (std::ceil (fs * kMemorySeconds)) + 8);
    lowpass.prepare (fs);

    floatRate = static_cast<float> (sampleRate);

    // Host position of every grid point, i × fs / 31250 clamped to [1, N - 3], up to the first
    // point that reaches N - 3; reads beyond it stay at that point.
    const auto maxPosition = static_cast<float> (line.size() - 3);
    gridPositions.clear();
    for (int i = 0;; ++i)
    {
        const float q = static_cast<float> (i) * floatRate / kGridRate;
        gridPositions.push_back (DelayLine::tap (std::clamp (q, 1.0f, maxPosition)));
        if (q >= maxPosition)
            break;
    }
    lastGridPoint = static_cast<float> (gridPositions.size() - 1);
    gridPositions.push_back (DelayLine::tap (maxPosition));

    lastCents[0] = lastCents[1] = std::numeric_limits<float>::quiet_NaN();
    clear();
}

void DoubleEngine::clear() noexcept
{
    line.clear();
    lowpass.clear();
    phase[0] = kStartPhase[0];
    phase[1] = kStartPhase[1];
}

void DoubleEngine::process (float u, float leftCents, float rightCents, float leftDelayMs, float rightDelayMs,
                            float& left, float& right) noexcept
{
    line.write (lowpass.process (u));
    left = kLeftGain * side (0, leftCents, leftDelayMs);
    right = kRightGain * side (1, rightCents, rightDelayMs);
}

// Inline: four taps a sample, and the call itself showed in the benchmark.
inline float DoubleEngine::tap (float position, float extra) const noexcept
{
    // Window gain clamp ((d - kMinDelay) / kFade, 0, 1) × clamp ((kWindowEnd - d) / kFade, 0, 1).
    // For positive floats x / y rounds to 1 or more exactly when x >= y, so the divisions are
    // needed only inside the fades.
    const float d = position + kMinDelay;
    const float rise = d - kMinDelay;
    const float fall = kWindowEnd - d;
    if (rise <= 0.0f || fall <= 0.0f)
        return 0.0f;

    const float gain = (rise >= kFade ? 1.0f : rise / kFade) * (fall >= kFade ? 1.0f : fall / kFade);
    if (gain == 0.0f)
        return 0.0f;

    // The comparison also sends a NaN to the last grid point. The grid position is never
    // negative here (d > kMinDelay, extra >= 0), so truncation is its floor.
    float grid = (d + extra) * kGridRate;
    grid = grid < lastGridPoint ? grid : lastGridPoint;
    const auto i = static_cast<std::size_t> (grid);
    const float fr = grid - static_cast<float> (i);

    // Read after this sample's write: a read at q returns the input q samples ago.
    const float y1 = line.read (gridPositions[i + 1]);
    const float y0 = line.read (gridPositions[i]);
    return gain * (y0 + fr * (y1 - y0));
}

float DoubleEngine::side (int index, float cents, float delayMs) noexcept
{
    if (cents != lastCents[index])
    {
        lastCents[index] = cents;
        const float ratio = std::exp2 (cents / 1200.0f);
        sweepStep[index] = (ratio - 1.0f) / floatRate;
    }

    const float p = wrapToWindow (phase[index] - sweepStep[index]);
    phase[index] = p;

    const float extra = std::max (delayMs - kMinDelayMs, 0.0f) * 0.001f;

    float pB = p + kTapOffset;
    if (pB >= kWindow)
        pB -= kWindow;

    return tap (p, extra) + tap (pB, extra);
}
} // namespace norl::dsp
