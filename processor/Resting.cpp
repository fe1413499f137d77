// The rest: once the input and the running engine have been silent for the engine's longest delay
// path, its tail ends (its memory is cleared) and the output is the dry path alone, while its
// modulators move on as if it ran; the first input sample the engine would hear as non-zero starts
// it again.

#include "PluginProcessor.h"

#include "Stages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using norl::Control;
using norl::ControlGroup;

namespace
{
// Whether this processor runs the AVX2 forms.
const bool hasWide = norl::dsp::simd::hasWide();
} // namespace

void TL01Processor::setRest (Rest mode) noexcept
{
    rest = mode;
    quiet.restart();
    if (mode != Rest::allowed && idle)
        leaveIdle();
}

void TL01Processor::advanceIdleControls() noexcept
{
    // The short-delay ramps move only while their program runs, as the engine call would.
    if (const auto group = norl::groupOf (currentProgram); group != ControlGroup::reverb)
        ramps.step (group);
}

void TL01Processor::moveModulators (int n) noexcept
{
    // The running engine's modulators, n samples on at the values its ramps stand at (on the
    // per-sample path, those advanceIdleControls has just taken): where the engine would have them
    // had it run through the rest. Its memory stays silent meanwhile.
    if (n == 0)
        return;
    switch (currentProgram)
    {
        case norl::Program::hall:
        case norl::Program::plate:
            engine.skip (n);
            break;
        case norl::Program::slap:
            break;
        case norl::Program::symphony:
            symphony.skip (n, ramps[Control::speed].getCurrent());
            break;
        case norl::Program::doubler:
            doubler.skip (n, ramps[Control::lcents].getCurrent(), ramps[Control::rcents].getCurrent());
            break;
    }
}

void TL01Processor::endTail() noexcept
{
    // Only the running program's state can hold anything: a program switch clears every engine,
    // and the others have not run since. The detail filters belong to the reverb path alone and
    // keep their state through the other programs, as they do while those run. The modulators
    // keep their place (moveModulators moves them on through the rest), so the rest is not heard
    // in where the chorus or the sweeps stand when the sound comes back.
    switch (currentProgram)
    {
        case norl::Program::hall:
        case norl::Program::plate:
            engine.silence();
            predelayLine.clear();
            detailLowpass.clear();
            detailHighpass.clear();
            break;
        case norl::Program::slap:
            slap.clear();
            break;
        case norl::Program::symphony:
            symphony.silence();
            break;
        case norl::Program::doubler:
            doubler.silence();
            break;
    }

    // From here the engines would compute nothing but zeros until the next sound: a resting
    // instance skips that work, and one that may not rest counts the next silence.
    quiet.restart();
    if (rest != Rest::allowed)
        return;
    idle = true;
    idleFlag.store (true, std::memory_order_relaxed);
}

void TL01Processor::leaveIdle() noexcept
{
    idle = false;
    quiet.restart();
    idleFlag.store (false, std::memory_order_relaxed);
}

int TL01Processor::processDryUntilSound (float* out0, float* out1, int start, int end, bool stereoInput) noexcept
{
    // Nothing ramps, so every smoother would return its target: the output is the dry input times
    // (1 - mix) and then the gain, rounded as the full path rounds it with a wet signal of 0. Stops
    // before the first sample whose conditioned value is non-zero.
    const float dry = 1.0f - ramps[Control::mix].getTarget();
    const float g = ramps.gain().getTarget();
    float maxL = 0.0f, maxR = 0.0f;
    int i = start;

    // Digital silence, the usual input of a resting instance, stays as it is: with a mix and a
    // gain that are never negative, the dry path turns each zero into itself, sign and all. Only
    // the samples from the first 16 that hold anything else need the full dry path. Where the
    // processor has AVX2, runs of 32 are checked first: a resting instance reads every input
    // sample, and twice the bytes per load halve that cost.
#if NORL_DSP_WIDE
    if (hasWide)
        i = norl::dsp::avx2::skipZeros (out0, out1, i, end);
#endif
#if NORL_DSP_SSE2
    if (end - i >= 16)
        i = norl::dsp::baseline::skipZeros (out0, out1, i, end);
#else
    {
        constexpr int chunk = 16;
        for (; i + chunk <= end; i += chunk)
        {
            std::uint32_t bits = 0;
            for (int k = 0; k < chunk; ++k)
            {
                std::uint32_t a, b;
                std::memcpy (&a, out0 + i + k, sizeof (a));
                std::memcpy (&b, out1 + i + k, sizeof (b));
                bits |= a | b;
            }
            if ((bits << 1) != 0)
                break;
        }
    }
#endif

#if NORL_DSP_SSE2
    {
        // A conditioned input sample is non-zero exactly when its magnitude reaches half a step.
        const __m128 half = _mm_set1_ps (0.5f), steps = _mm_set1_ps (norl::kInputSteps);
        const __m128 vDry = _mm_set1_ps (dry), vGain = _mm_set1_ps (g);
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 peakL = _mm_setzero_ps(), peakR = _mm_setzero_ps();

        for (; i + 4 <= end; i += 4)
        {
            const __m128 inL = _mm_loadu_ps (out0 + i);
            const __m128 inR = stereoInput ? _mm_loadu_ps (out1 + i) : inL;
            const __m128 x = stereoInput ? _mm_mul_ps (_mm_add_ps (inL, inR), half) : inL;

            // A sample that might condition to non-zero (an infinite one does not) ends the run
            // here; the exact test below decides.
            if (_mm_movemask_ps (_mm_cmpge_ps (_mm_and_ps (_mm_mul_ps (x, steps), magnitude), half)) != 0)
                break;

            const __m128 o0 = _mm_mul_ps (_mm_mul_ps (inL, vDry), vGain);
            const __m128 o1 = _mm_mul_ps (_mm_mul_ps (inR, vDry), vGain);
            _mm_storeu_ps (out0 + i, o0);
            _mm_storeu_ps (out1 + i, o1);

            // A NaN output leaves the peak alone, as std::max does below.
            peakL = _mm_max_ps (_mm_and_ps (o0, magnitude), peakL);
            peakR = _mm_max_ps (_mm_and_ps (o1, magnitude), peakR);
        }

        maxL = norl::dsp::simd::largestLane ({ peakL });
        maxR = norl::dsp::simd::largestLane ({ peakR });
    }
#endif

    for (; i < end; ++i)
    {
        const float inL = out0[i];
        const float inR = stereoInput ? out1[i] : inL;
        if (norl::conditionInput (stereoInput ? (inL + inR) * 0.5f : inL) != 0.0f)
            break;

        const float o0 = inL * dry * g;
        const float o1 = inR * dry * g;
        out0[i] = o0;
        out1[i] = o1;
        maxL = std::max (maxL, std::abs (o0));
        maxR = std::max (maxR, std::abs (o1));
    }

    blockMaxL = std::max (blockMaxL, maxL);
    blockMaxR = std::max (blockMaxR, maxR);

    // The detail filters' 32-sample count runs on as if each sample had passed the full path.
    const int passed = i - start;
    detailCountdown = ((detailCountdown - passed) % kDetailUpdateInterval + kDetailUpdateInterval) % kDetailUpdateInterval;
    return i;
}
