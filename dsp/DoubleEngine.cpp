#include "DoubleEngine.h"

#include "kernels/Kernels.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>

namespace norl::dsp
{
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
    width = simd::widthFor (wideAllowed);
    clear();
}

void DoubleEngine::clear() noexcept
{
    silence();
    phase[0] = startCount (0);
    phase[1] = startCount (1);
}

void DoubleEngine::silence() noexcept
{
    line.clear();
    lowpass.clear();
}

void DoubleEngine::skip (int n, float leftCents, float rightCents) noexcept
{
    updateSweep (0, leftCents);
    updateSweep (1, rightCents);
    for (int side = 0; side < 2; ++side)
        phase[side] -= sweepStep[side] * static_cast<std::uint32_t> (n); // n steps back, exactly
}

void DoubleEngine::process (const float* u, float leftCents, float rightCents, float leftDelayMs, float rightDelayMs, float* left,
                            float* right, int n) noexcept
{
    assert (n <= kMaxRun);

#if NORL_DSP_SSE2
    // The whole run's input goes into the memory first: every tap reaches at least 12.1 ms back,
    // and the memory holds far more than the longest tap plus a run, so a later sample's write
    // never lands where an earlier sample's taps read. The sweep positions of both sides' taps
    // move on as each sample comes out of the low-pass, as side() moves them, in locals: as
    // members, every step would wait for the last one's store. The positions are rounded up to
    // whole groups of eight with a position at which a tap is not heard.
    alignas (32) float positions[2][2][kMaxRun + 8];
    // Every sample's newest memory slot as an offset from the run's first, so that the taps can be
    // read by index; the padded lanes are never heard.
    alignas (32) std::int32_t newestAt[kMaxRun + 8];
    const float* origin = nullptr;
    updateSweep (0, leftCents);
    updateSweep (1, rightCents);
    std::uint32_t count[2] = { phase[0], phase[1] };
    const std::uint32_t steps[2] = { sweepStep[0], sweepStep[1] };
    lowpass.process (u, n, [&] (int i, float y) {
        line.write (y);
        if (i == 0)
            origin = line.newest();
        newestAt[i] = static_cast<std::int32_t> (line.newest() - origin);
        for (int side = 0; side < 2; ++side)
        {
            count[side] -= steps[side];
            const float p = positionOf (count[side]);
            float pB = p + kTapOffset;
            if (pB >= kWindow)
                pB -= kWindow;
            positions[side][0][i] = p;
            positions[side][1][i] = pB;
        }
    });

    for (int i = n; i % 8 != 0; ++i)
        newestAt[i] = 0;
    for (int side = 0; side < 2; ++side)
    {
        phase[side] = count[side];
        for (int i = n; i % 8 != 0; ++i)
            positions[side][0][i] = positions[side][1][i] = 0.0f;
    }

    const float delays[2] = { leftDelayMs, rightDelayMs }, gains[2] = { doubler::kLeftGain, doubler::kRightGain };
    float* const outs[2] = { left, right };
    for (int side = 0; side < 2; ++side)
    {
        const float extra = std::max (delays[side] - doubler::kMinDelayMs, 0.0f) * 0.001f;
        const float* const sidePositions[2] = { positions[side][0], positions[side][1] };
#if NORL_DSP_WIDE
        if (width == simd::Width::eight)
        {
            avx2::sideTaps (sidePositions, extra, gains[side], gridPositions.data(), lastGridPoint, origin, newestAt, outs[side],
                            n);
            continue;
        }
#endif
        baseline::sideTaps (sidePositions, extra, gains[side], gridPositions.data(), lastGridPoint, origin, newestAt, outs[side],
                            n);
    }
#else
    for (int i = 0; i < n; ++i)
        process (u[i], leftCents, rightCents, leftDelayMs, rightDelayMs, left[i], right[i]);
#endif
}
} // namespace norl::dsp
