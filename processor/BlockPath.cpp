// The block path: each block's controls read and ramped, then its samples one at a time while
// anything ramps, or in runs through each stage in turn while the controls hold. Longer than most
// files: the per-sample and run forms stay in one unit with the engines' calls, which must inline
// into their loops.

#include "PluginProcessor.h"

#include "ProcessorListeners.h"

#include "ParameterText.h"
#include "Stages.h"

#include <algorithm>
#include <cmath>

using norl::Control;
using norl::ControlGroup;
using norl::Param;

namespace
{
// Whether this processor runs the AVX2 forms of the audio path's stages.
const bool hasWide = norl::dsp::simd::hasWide();

// The detail filters' Q, as the divisor of sin(w): a gentle low-pass and a Butterworth high-pass.
constexpr double kDetailLowpassTwoQ = 1.8, kDetailHighpassTwoQ = 1.4142;

void raisePeak (std::atomic<float>& peak, float value) noexcept
{
    float current = peak.load (std::memory_order_relaxed);
    while (current < value && ! peak.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

float cents (float pitch, float fine) noexcept { return std::round (pitch) * 100.0f + std::round (fine); }
} // namespace

norl::ControlValues TL01Processor::readTargets() const noexcept
{
    const float outputDb = value (Param::output);
    const float predelaySamples = static_cast<float> (sampleRate) * value (Param::predelay) * 0.001f;
    const float maxPredelay = static_cast<float> (predelayLine.size() - 3);

    norl::ControlValues t;
    t[Control::mix] = value (Param::mix);
    t[Control::gain] = outputDb > -100.0f ? std::pow (10.0f, outputDb / 20.0f) : 0.0f;
    t[Control::time] = value (Param::time);
    t[Control::high] = value (Param::high);
    t[Control::predelay] = juce::jlimit (1.0f, std::max (1.0f, maxPredelay), predelaySamples);
    t[Control::lpf] = value (Param::lpf);
    t[Control::hpf] = value (Param::hpf);
    t[Control::ltime] = value (Param::ltime);
    t[Control::rtime] = value (Param::rtime);
    t[Control::feedback] = value (Param::feedback);
    t[Control::speed] = value (Param::speed);
    t[Control::depth] = value (Param::depth);
    t[Control::lcents] = cents (value (Param::lpitch), value (Param::lfine));
    t[Control::rcents] = cents (value (Param::rpitch), value (Param::rfine));
    t[Control::ldelay] = value (Param::ldelay);
    t[Control::rdelay] = value (Param::rdelay);
    return t;
}

void TL01Processor::updateDetailFilters() noexcept
{
    const auto limit = [this] (float hz) { return juce::jlimit (10.0, 0.49 * sampleRate, static_cast<double> (hz)); };

    const float lpf = ramps[Control::lpf].getCurrent();
    if (lpf >= norl::kLowpassThruKHz)
        detailLowpass.setIdentity();
    else
        detailLowpass.setLowpass (sampleRate, limit (1000.0f * lpf), kDetailLowpassTwoQ);

    const float hpf = ramps[Control::hpf].getCurrent();
    if (hpf <= norl::kHighpassThruHz)
        detailHighpass.setIdentity();
    else
        detailHighpass.setHighpass (sampleRate, limit (hpf), kDetailHighpassTwoQ);
}

void TL01Processor::passOnProgramLoad() noexcept
{
    // This call's output changes carry whatever a program load left for the host: the values of
    // the moment of the load, which the VST3 wrapper keeps for them. A host that wrote a value
    // since (its own, through the controller, on its thread) would be told the preset's in its
    // place, and the wrapper never hears of such a write. Every value is passed on again here, as
    // it stands now, so that the output changes say what the plug-in holds.
    processedSinceActivation.store (true, std::memory_order_relaxed);
    if (loadAwaitsProcess.exchange (false, std::memory_order_relaxed))
        norl::tellListenersEveryValue (*this);
}

void TL01Processor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    passOnProgramLoad();
    AudioProcessor::processBlockBypassed (buffer, midi);
}

void TL01Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto blockStart = trace->blockStart();

#if JUCE_DEBUG
    blockThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
    const juce::ScopeGuard leaving { [this] { blockThread.store ({}, std::memory_order_relaxed); } };
#endif

    passOnProgramLoad();

    if (buffer.getNumChannels() >= 2 && prepared)
        processEffect (buffer);

    trace->stampBlock (blockStart, lastBlockStart, buffer.getNumSamples(), sampleRate);
}

void TL01Processor::processEffect (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto t = readTargets();
    ramps.setTargets (t);

    if (readProgram() != currentProgram && ! switchPending)
    {
        switchPending = true;
        switchRequested.store (true, std::memory_order_relaxed);
        switchGain.setTarget (0.0f);
    }

    // Moving delays and decays may bring to the output what the engine holds unheard: a silence
    // counts only from a block in which the running engine's controls stand still.
    const unsigned moving = ramps.movingGroups();
    if ((moving & norl::ControlRamps::bitOf (norl::groupOf (currentProgram))) != 0)
        quiet.restart();

    const int numSamples = buffer.getNumSamples();
    const bool stereoInput = getTotalNumInputChannels() >= 2;
    float* out0 = buffer.getWritePointer (0);
    float* out1 = buffer.getWritePointer (1);

    // Most blocks ramp nothing: every smoother would return its target on every sample, so those
    // take the targets once instead.
    const bool steady = runPathsAllowed && ! anyControlRamping (moving);
    const bool timeGlides = runPathsAllowed && ! steady && onlyTimeGlides();
    int i = 0;
    if (idle && steady)
    {
        i = processDryUntilSound (out0, out1, 0, numSamples, stereoInput);
        moveModulators (i);
    }

    if (i < numSamples)
    {
        if (steady || timeGlides)
            processSteady (out0, out1, i, numSamples, stereoInput, timeGlides);
        else
            processSamples (out0, out1, i, numSamples, stereoInput, t);
    }

    raisePeak (peakIn, blockMaxIn);
    raisePeak (peakOutL, blockMaxL);
    raisePeak (peakOutR, blockMaxR);
    blockMaxIn = blockMaxL = blockMaxR = 0.0f;
}

void TL01Processor::processSamples (float* out0, float* out1, int start, int end, bool stereoInput,
                                    const norl::ControlValues& t) noexcept
{
    float maxIn = blockMaxIn, maxL = blockMaxL, maxR = blockMaxR;

    for (int i = start; i < end; ++i)
    {
        const float m = ramps[Control::mix].next();
        const float g = ramps.gain().next();
        const float d = ramps[Control::predelay].next();

        const float s = switchGain.next();
        if (switchPending && ! switchGain.isRamping())
            switchProgram (t);

        if (detailCountdown == 0)
        {
            detailCountdown = kDetailUpdateInterval;
            if (ramps[Control::lpf].isRamping() || ramps[Control::hpf].isRamping())
            {
                ramps[Control::lpf].skip (kDetailUpdateInterval);
                ramps[Control::hpf].skip (kDetailUpdateInterval);
                updateDetailFilters();
            }
        }
        --detailCountdown;

        const float time = ramps[Control::time].next();
        const float high = ramps[Control::high].next();

        const float inL = out0[i];
        const float inR = stereoInput ? out1[i] : inL;
        const float q = norl::conditionInput (stereoInput ? (inL + inR) * 0.5f : inL);
        const float f = fadeIn.next();

        float wL = 0.0f, wR = 0.0f;
        if (idle && q == 0.0f)
        {
            // Resting engines would return silence: only their controls and modulators move on.
            advanceIdleControls();
            moveModulators (1);
        }
        else
        {
            if (idle)
                leaveIdle();

            switch (currentProgram)
            {
                case norl::Program::hall:
                case norl::Program::plate:
                {
                    const float y = detailLowpass.process (detailHighpass.process (q)) * f;
                    predelayLine.write (y);
                    const float p = predelayLine.read (d); // after the write, so a delay of 0 returns y
                    engine.setDecay (time, high);
                    engine.process (p, wL, wR);
                    break;
                }
                case norl::Program::slap:
                    slap.process (f * q, ramps[Control::ltime].next(), ramps[Control::rtime].next(),
                                  ramps[Control::feedback].next(), wL, wR);
                    break;
                case norl::Program::symphony:
                    symphony.process (f * q, ramps[Control::speed].next(), ramps[Control::depth].next(), wL, wR);
                    break;
                case norl::Program::doubler:
                    doubler.process (f * q, ramps[Control::lcents].next(), ramps[Control::rcents].next(),
                                     ramps[Control::ldelay].next(), ramps[Control::rdelay].next(), wL, wR);
                    break;
            }

            trackQuiet (q, wL, wR);

            wL = norl::limitOutput (wL * s);
            wR = norl::limitOutput (wR * s);
        }

        const float o0 = (inL * (1.0f - m) + wL * m) * g;
        const float o1 = (inR * (1.0f - m) + wR * m) * g;
        out0[i] = o0;
        out1[i] = o1;

        maxIn = std::max (maxIn, std::abs (q));
        maxL = std::max (maxL, std::abs (o0));
        maxR = std::max (maxR, std::abs (o1));
    }

    blockMaxIn = maxIn;
    blockMaxL = maxL;
    blockMaxR = maxR;
}

void TL01Processor::processSteady (float* out0, float* out1, int start, int end, bool stereoInput, bool timeGlides) noexcept
{
    // Nothing ramps and no switch is pending (or only "time" glides, which the reverb takes sample
    // by sample), so every other smoother would return its target unchanged and the detail filters
    // have nothing to follow: the targets are taken once. The samples then go in runs through each
    // stage in turn (conditioning, engine, mix), so that the stages before and after the engine run
    // four lanes at a time and the engine's state stays in registers.
    const float mix = ramps[Control::mix].getTarget(), gain = ramps.gain().getTarget();
    const float s = switchGain.getTarget(), f = fadeIn.getTarget();

    if ((currentProgram == norl::Program::hall || currentProgram == norl::Program::plate) && ! timeGlides)
        engine.setDecay (ramps[Control::time].getTarget(), ramps[Control::high].getTarget());

    detailCountdown = ((detailCountdown - (end - start)) % kDetailUpdateInterval + kDetailUpdateInterval) % kDetailUpdateInterval;

    alignas (16) float q[kRun], wetL[kRun], wetR[kRun], time[kRun];
    for (int at = start; at < end; at += kRun)
    {
        const int n = std::min (kRun, end - at);
        if (timeGlides)
            for (int k = 0; k < n; ++k)
                time[k] = ramps[Control::time].next();
        float* const left = out0 + at;
        float* const right = out1 + at;

        blockMaxIn = norl::conditionInputs (left, stereoInput ? right : nullptr, q, n, blockMaxIn, hasWide);
        runEngine (q, wetL, wetR, n, f, timeGlides ? time : nullptr);

        // With a mono input both sides mix the left input, so the right side is written first.
        blockMaxR = norl::mixOutputs (stereoInput ? right : left, wetR, right, n, s, mix, gain, blockMaxR, hasWide);
        blockMaxL = norl::mixOutputs (left, wetL, left, n, s, mix, gain, blockMaxL, hasWide);
    }
}

// The engines' per-sample calls must be inlined into the loops over a run: left to itself the
// compiler keeps some of them as calls, which costs as much as the work they do.
#if defined(__GNUC__)
__attribute__ ((flatten))
#endif
void TL01Processor::runEngine (const float* q, float* wetL, float* wetR, int n, float fade, const float* time) noexcept
{
    switch (currentProgram)
    {
        case norl::Program::hall:
        case norl::Program::plate:
        {
            // One sample through the input filters and the predelay. The filters are passed in, so
            // that a free run can use copies, which stay in registers: the members could be the
            // floats the delay line's stores write, as far as the compiler knows.
            const auto delay = norl::dsp::DelayLine::tap (ramps[Control::predelay].getTarget());
            const float high = ramps[Control::high].getTarget();
            const auto feed = [this, fade, delay] (norl::dsp::Biquad& lowpass, norl::dsp::Biquad& highpass, float x) {
                predelayLine.write (lowpass.process (highpass.process (x)) * fade);
                return predelayLine.read (delay); // after the write, so a delay of 0 returns what was written
            };

            runSteadyEngine (
                q, wetL, wetR, n,
                [&] {
                    auto lowpass = detailLowpass, highpass = detailHighpass;
                    const auto fed = [&] (int i) { return feed (lowpass, highpass, q[i]); };
                    if (time != nullptr)
                        engine.processFedGliding (fed, time, high, wetL, wetR, n);
                    else
                        engine.processFed (fed, wetL, wetR, n);
                    detailLowpass = lowpass;
                    detailHighpass = highpass;
                },
                [&] (float x, float& l, float& r, int i) {
                    if (time != nullptr)
                        engine.setDecay (time[i], high);
                    engine.process (feed (detailLowpass, detailHighpass, x), l, r);
                });
            break;
        }
        case norl::Program::slap:
        {
            const float ltime = ramps[Control::ltime].getTarget(), rtime = ramps[Control::rtime].getTarget(),
                        feedback = ramps[Control::feedback].getTarget();
            runSteadyEngine (
                q, wetL, wetR, n,
                [&] {
                    alignas (16) float u[kRun];
                    norl::fadeRun (q, u, n, fade);
                    slap.process (u, ltime, rtime, feedback, wetL, wetR, n);
                },
                [&] (float x, float& l, float& r, int) { slap.process (fade * x, ltime, rtime, feedback, l, r); });
            break;
        }
        case norl::Program::symphony:
        {
            const float speed = ramps[Control::speed].getTarget(), depth = ramps[Control::depth].getTarget();
            runSteadyEngine (
                q, wetL, wetR, n,
                [&] {
                    alignas (16) float u[kRun];
                    norl::fadeRun (q, u, n, fade);
                    symphony.process (u, speed, depth, wetL, wetR, n);
                },
                [&] (float x, float& l, float& r, int) { symphony.process (fade * x, speed, depth, l, r); });
            break;
        }
        case norl::Program::doubler:
        {
            const float lcents = ramps[Control::lcents].getTarget(), rcents = ramps[Control::rcents].getTarget();
            const float ldelay = ramps[Control::ldelay].getTarget(), rdelay = ramps[Control::rdelay].getTarget();
            runSteadyEngine (
                q, wetL, wetR, n,
                [&] {
                    alignas (16) float u[kRun];
                    norl::fadeRun (q, u, n, fade);
                    doubler.process (u, lcents, rcents, ldelay, rdelay, wetL, wetR, n);
                },
                [&] (float x, float& l, float& r, int) { doubler.process (fade * x, lcents, rcents, ldelay, rdelay, l, r); });
            break;
        }
    }
}

template <typename Run, typename Step>
void TL01Processor::runSteadyEngine (const float* q, float* wetL, float* wetR, int n, Run&& run, Step&& step) noexcept
{
    // `run` takes the engine through the whole run at once, `step` through one sample.
    if (runsFreely (n))
    {
        run();
        countQuiet (q, wetL, wetR, n);
    }
    else
    {
        runWatched (q, wetL, wetR, n, step);
    }
}

template <typename Step>
void TL01Processor::runSteadyEngine (const float* q, float* wetL, float* wetR, int n, Step&& step) noexcept
{
    runSteadyEngine (
        q, wetL, wetR, n,
        [&] {
            for (int i = 0; i < n; ++i)
                step (q[i], wetL[i], wetR[i], i);
        },
        step);
}

template <typename Step>
void TL01Processor::runWatched (const float* q, float* wetL, float* wetR, int n, Step&& step) noexcept
{
    // The controls hold, so the modulators move on through each stretch of rest at once, before
    // the engines start again.
    int resting = 0;
    for (int i = 0; i < n; ++i)
    {
        if (idle && q[i] == 0.0f)
        {
            wetL[i] = wetR[i] = 0.0f; // resting engines would return silence
            ++resting;
            continue;
        }

        if (idle)
        {
            moveModulators (resting);
            resting = 0;
            leaveIdle();
        }

        step (q[i], wetL[i], wetR[i], i);
        trackQuiet (q[i], wetL[i], wetR[i]);
    }
    moveModulators (resting);
}

bool TL01Processor::onlyTimeGlides() const noexcept
{
    // HALL or PLATE with "time" the only control on the move, as under its automation: the run
    // path then takes a decay for every sample.
    return norl::groupOf (currentProgram) == ControlGroup::reverb && ramps[Control::time].isRamping()
           && ! (switchPending || switchGain.isRamping() || fadeIn.isRamping() || ramps.ramping (ControlGroup::output)
                 || ramps.rampingBesides (ControlGroup::reverb, Control::time));
}

bool TL01Processor::anyControlRamping (unsigned moving) const noexcept
{
    // Every ramp the audio path advances while the running program plays; a short-delay
    // program's ramps that are not advanced now keep their state whatever they say.
    using R = norl::ControlRamps;
    const unsigned advanced =
        R::bitOf (ControlGroup::output) | R::bitOf (ControlGroup::reverb) | R::bitOf (norl::groupOf (currentProgram));
    return switchPending || switchGain.isRamping() || fadeIn.isRamping() || (moving & advanced) != 0;
}
