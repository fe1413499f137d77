#include "DoubleEngine.h"

#include <algorithm>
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
    clear();
}

void DoubleEngine::clear() noexcept
{
    line.clear();
    lowpass.clear();
    phase[0] = kStartPhase[0];
    phase[1] = kStartPhase[1];
}
} // namespace norl::dsp
