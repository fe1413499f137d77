#pragma once

#include "Parameters.h"

#include <array>
#include <cmath>

namespace norl
{
/** How long the running engine has heard silence and stayed silent itself, so that it may rest.

    A silence counts once the conditioned input is zero and the engine's output, before mix and
    output gain, stays below kLevel. An engine may rest after a silence as long as its program's
    window: its longest delay path, so that nothing still travelling inside it is lost. */
class QuietCount final
{
public:
    /** -160 dBFS: -150 dBFS (far under the 24-bit step at -138 dBFS) at the output even at +6 dB
        output gain, with 4 dB to spare for the peaks of a noise-like tail that is still decaying. */
    static constexpr float kLevel = 1.0e-8f;

    /** The silence, in samples, that each program needs before it may rest. */
    void setWindows (const std::array<int, kNumPrograms>& samples) noexcept { windows = samples; }

    /** Counts from nothing again. */
    void restart() noexcept { count = 0; }

    /** One sample of the running program; true once the silence has lasted its window. */
    bool track (float q, float wetL, float wetR, Program program) noexcept
    {
        if (isQuiet (q, wetL, wetR))
            return ++count >= windowOf (program);

        count = 0;
        return false;
    }

    /** A run of n samples that cannot have reached the window (see reachableWithin). */
    void countRun (const float* q, const float* wetL, const float* wetR, int n) noexcept
    {
        // The quiet stretch is the run's quiet samples at its end, after those before it if the
        // whole run was quiet. Counted from the end: while there is sound, that is one sample.
        int i = n;
        while (i > 0 && isQuiet (q[i - 1], wetL[i - 1], wetR[i - 1]))
            --i;
        count = i == 0 ? count + n : n - i;
    }

    /** Whether n more quiet samples would complete the window. */
    bool reachableWithin (int n, Program program) const noexcept { return count + n >= windowOf (program); }

private:
    static bool isQuiet (float q, float wetL, float wetR) noexcept
    {
        return q == 0.0f && std::abs (wetL) < kLevel && std::abs (wetR) < kLevel;
    }

    int windowOf (Program program) const noexcept { return windows[static_cast<size_t> (program)]; }

    int count = 0;
    std::array<int, kNumPrograms> windows {};
};
} // namespace norl
