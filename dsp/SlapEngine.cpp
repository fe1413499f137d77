/*
 * Sizes and zeroes the echo memory; prepare must run before process, which indexes the ring
 * without checking its size.
 */
#include "SlapEngine.h"

#include "Simd.h"

#include <algorithm>
#include <cmath>

namespace norl::dsp
{
void SlapEngine::prepare (double fs)
{
    sampleRate = fs;
    memoryLength = static_cast<int> (std::ceil (fs * kMemorySeconds)) + 8;
    // A power of two lets a mask wrap the indices: 48 kHz needs about 100808 samples, so n becomes
    // 131072.
    int n = 1;
    while (n < memoryLength)
        n *= 2;
    ring.assign (static_cast<std::size_t> (n) + 1, 0.0f);
    mask = n - 1;
    counter = 0;
    lowpass.prepare (fs);

    samplesPerMs = static_cast<float> (sampleRate) * 0.001f;
    maxDelay = static_cast<float> (memoryLength - 3);
}

void SlapEngine::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    counter = 0;
    lowpass.clear();
}
} // namespace norl::dsp
