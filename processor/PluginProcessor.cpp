#include "PluginProcessor.h"

#include "AudioPath.h"
#include "BlockPath.h"
#include "ParameterText.h"
#include "QuitOnSignal.h"
#include "StateCodec.h"
#include "TLEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

using norl::Param;

namespace
{
// The input filters follow their knobs every 32 samples while those ramp.
constexpr int kDetailUpdateInterval = 32;

constexpr float kMaxPredelaySeconds = 0.125f;

// The engines rest once their output, before mix and output gain, has stayed below -160 dBFS:
// -150 dBFS (far under the 24-bit step at -138 dBFS) at the output even at +6 dB output gain,
// with 4 dB to spare for the peaks of a noise-like tail that is still decaying.
constexpr float kIdleLevel = 1.0e-8f;

// The filters in front of the delay memories ring on after the input stops (the detail high-pass
// at 33 Hz takes about 0.13 s to fall by 160 dB): the silence must outlast that as well.
constexpr double kRingDownSeconds = 0.25;

// Whether this processor runs the AVX2 forms of the audio path's stages.
const bool hasWide = norl::dsp::simd::hasWide();

void raisePeak (std::atomic<float>& peak, float value) noexcept
{
    float current = peak.load (std::memory_order_relaxed);
    while (current < value && ! peak.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

float cents (float pitch, float fine) noexcept { return std::round (pitch) * 100.0f + std::round (fine); }
} // namespace

//==============================================================================
TL01Processor::TL01Processor (PanelFonts panelFonts)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMETERS", makeLayout()),
      undo (std::make_unique<norl::ParamUndo> (*this)),
      raw (findParameters())
{
    if (panelFonts == PanelFonts::atConstruction)
        holdFonts();

    // The application's processor lives as long as its window: it has SIGTERM and SIGHUP close
    // the application as the window's close button does, saving its settings and state.
    if (wrapperType == wrapperType_Standalone)
        norl::QuitOnSignal::hold();

    trace->mark ("processor: constructed");
}

TL01Processor::~TL01Processor()
{
    trace->mark ("closing: processor destructor starts");
    undo.reset();

    // Dropping the last hold on the fonts cancels their warm-up (at once while it waits to begin,
    // otherwise between two of its draws) and joins its thread, so nothing of ours runs on once
    // the host unloads the library.
    const auto waitStart = juce::Time::getMillisecondCounterHiRes();
    fonts.reset();
    trace->mark ("closing: font warm-up wait " + juce::String (juce::Time::getMillisecondCounterHiRes() - waitStart, 1)
                 + " ms ('trace end' is the last line)");

    if (wrapperType == wrapperType_Standalone)
        norl::QuitOnSignal::release();
}

void TL01Processor::holdFonts()
{
    if (fonts != nullptr)
        return;

    fonts = std::make_shared<juce::SharedResourcePointer<norlui::Fonts>>();
    norlui::warmFontsAsync();
}

TL01Processor::RawValues TL01Processor::findParameters()
{
    // Looked up once here rather than by ID in every block: a lookup builds a string, and the
    // audio thread must not allocate.
    RawValues values {};
    for (size_t i = 0; i < values.size(); ++i)
    {
        values[i] = parameters.getRawParameterValue (norl::kParams[i].id);
        jassert (values[i] != nullptr);
    }
    return values;
}

juce::AudioProcessorValueTreeState::ParameterLayout TL01Processor::makeLayout() { return norl::makeParameterLayout(); }

//==============================================================================
bool TL01Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && (input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono());
}

void TL01Processor::prepareToPlay (double rate, int)
{
    // The VST3 wrapper prepares when the host activates the component, on the host's thread. A
    // program chosen while it was inactive is loaded first, so that the preparation starts from
    // its values as it would had the program been loaded before.
    active.store (true);
    processedSinceActivation.store (false);
    if (const int held = heldProgram.exchange (-1); held >= 0)
        loadHostProgram (held);

    const double fs = std::max (rate, 8000.0);
    sampleRate = fs;

    engine.prepare (fs);
    engine.setVoice (&norl::dsp::kHall, true);
    engine.clear();

    slap.prepare (fs);
    symphony.prepare (fs);
    doubler.prepare (fs);

    predelayLine.resize (static_cast<int> (std::ceil (fs * static_cast<double> (kMaxPredelaySeconds))) + 4);

    // How long a silence must last before an engine may rest: its longest delay path at any
    // setting, so that nothing still travelling inside it is lost, plus the input filters' ring.
    // The reverb's predelay, early line and diffusers pass a sample on once; its lines keep it
    // circulating, and four passes of the longest show whatever they hold at the output. SLAP's
    // feedback taps reach back through its whole memory, so a repeat may cross it unheard once
    // before it is written again at the head and once more before it is heard.
    const int ringDown = static_cast<int> (std::ceil (fs * kRingDownSeconds));
    int reverbPath = predelayLine.size() + engine.getEarlyLength() + 4 * engine.getMaxLength();
    for (int i = 0; i < norl::dsp::ReverbEngine::numDiffusers; ++i)
        reverbPath += engine.getDiffuserLength (i);
    idleWindow = { reverbPath + ringDown, reverbPath + ringDown, 2 * slap.getMemoryLength() + ringDown,
                   symphony.getMemoryLength() + ringDown, doubler.getMemoryLength() + ringDown };

    mixSmooth.reset (fs, 0.03);
    gainSmooth.reset (fs, 0.03);
    timeSmooth.reset (fs, 0.05);
    highSmooth.reset (fs, 0.05);
    predelaySmooth.reset (fs, 0.12);
    lpfSmooth.reset (fs, 0.05);
    hpfSmooth.reset (fs, 0.05);
    ltimeSmooth.reset (fs, 0.08);
    rtimeSmooth.reset (fs, 0.08);
    feedbackSmooth.reset (fs, 0.05);
    speedSmooth.reset (fs, 0.05);
    depthSmooth.reset (fs, 0.05);
    lcentsSmooth.reset (fs, 0.05);
    rcentsSmooth.reset (fs, 0.05);
    ldelaySmooth.reset (fs, 0.12);
    rdelaySmooth.reset (fs, 0.12);
    switchGain.reset (fs, 0.04);
    fadeIn.reset (fs, 0.03);

    prepared = true;
    reset();

    // The LV2 wrapper prepares once, while it instantiates: after its parameter cache has started
    // listening and before the first run, away from the audio thread.
    announceParameters();
}

void TL01Processor::releaseResources() { active.store (false); }

void TL01Processor::clearShortDelayState() noexcept
{
    slap.clear();
    symphony.clear();
    doubler.clear();
    predelayLine.clear();
}

void TL01Processor::installVoiceFor (norl::Program program) noexcept
{
    if (program == norl::Program::hall)
        engine.setVoice (&norl::dsp::kHall, false);
    else if (program == norl::Program::plate)
        engine.setVoice (&norl::dsp::kPlate, false);
}

norl::Program TL01Processor::readProgram() const noexcept { return norl::programFromValue (value (Param::program)); }

TL01Processor::Targets TL01Processor::readTargets() const noexcept
{
    const float outputDb = value (Param::output);
    const float predelaySamples = static_cast<float> (sampleRate) * value (Param::predelay) * 0.001f;
    const float maxPredelay = static_cast<float> (predelayLine.size() - 3);

    return { value (Param::mix),
             outputDb > -100.0f ? std::pow (10.0f, outputDb / 20.0f) : 0.0f,
             value (Param::time),
             value (Param::high),
             juce::jlimit (1.0f, std::max (1.0f, maxPredelay), predelaySamples),
             value (Param::lpf),
             value (Param::hpf),
             value (Param::ltime),
             value (Param::rtime),
             value (Param::feedback),
             value (Param::speed),
             value (Param::depth),
             cents (value (Param::lpitch), value (Param::lfine)),
             cents (value (Param::rpitch), value (Param::rfine)),
             value (Param::ldelay),
             value (Param::rdelay) };
}

void TL01Processor::reset()
{
    engine.clear();
    clearShortDelayState();
    detailLowpass.clear();
    detailHighpass.clear();

    const auto t = readTargets();
    mixSmooth.snap (t.mix);
    gainSmooth.snap (t.gain);
    timeSmooth.snap (t.time);
    highSmooth.snap (t.high);
    predelaySmooth.snap (t.predelay);
    lpfSmooth.snap (t.lpf);
    hpfSmooth.snap (t.hpf);
    snapShortDelayControls (t);

    currentProgram = readProgram();
    runningProgram.store (static_cast<int> (currentProgram), std::memory_order_relaxed);
    switchGain.snap (1.0f);
    fadeIn.snap (1.0f);
    detailCountdown = 0;
    quietSamples = 0;
    idle = false;
    idleFlag.store (false, std::memory_order_relaxed);

    installVoiceFor (currentProgram);
    updateDetailFilters();
}

void TL01Processor::setIdleAllowed (bool allowed) noexcept
{
    idleAllowed = allowed;
    quietSamples = 0;
    if (! allowed && idle)
        leaveIdle();
}

void TL01Processor::snapShortDelayControls (const Targets& t) noexcept
{
    ltimeSmooth.snap (t.ltime);
    rtimeSmooth.snap (t.rtime);
    feedbackSmooth.snap (t.feedback);
    speedSmooth.snap (t.speed);
    depthSmooth.snap (t.depth);
    lcentsSmooth.snap (t.lcents);
    rcentsSmooth.snap (t.rcents);
    ldelaySmooth.snap (t.ldelay);
    rdelaySmooth.snap (t.rdelay);
}

void TL01Processor::updateDetailFilters() noexcept
{
    const auto limit = [this] (float hz) { return juce::jlimit (10.0, 0.49 * sampleRate, static_cast<double> (hz)); };

    const float lpf = lpfSmooth.getCurrent();
    if (lpf >= norl::kLowpassThruKHz)
        detailLowpass.setIdentity();
    else
        detailLowpass.setLowpass (sampleRate, limit (1000.0f * lpf), 1.8);

    const float hpf = hpfSmooth.getCurrent();
    if (hpf <= norl::kHighpassThruHz)
        detailHighpass.setIdentity();
    else
        detailHighpass.setHighpass (sampleRate, limit (hpf), 1.4142);
}

void TL01Processor::switchProgram (const Targets& t) noexcept
{
    currentProgram = readProgram();
    installVoiceFor (currentProgram);
    engine.clear();
    clearShortDelayState();

    // The short-delay programs advance their controls only while they run. Entering one starts
    // it afresh, so a value edited meanwhile takes effect at once instead of gliding in (a delay
    // gliding from 1000 ms to 1 ms would squeeze the first few hundred milliseconds of input into
    // a chirp).
    snapShortDelayControls (t);

    switchPending = false;
    runningProgram.store (static_cast<int> (currentProgram), std::memory_order_relaxed);
    switchRequested.store (false, std::memory_order_relaxed);
    switchGain.snap (1.0f);
    fadeIn.snap (0.0f);
    fadeIn.setTarget (1.0f);
}

void TL01Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto blockStart = trace->blockStart();

#if JUCE_DEBUG
    blockThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
    const juce::ScopeGuard leaving { [this] { blockThread.store ({}, std::memory_order_relaxed); } };
#endif

    // This call's output changes carry whatever a program load left for the host.
    processedSinceActivation.store (true, std::memory_order_relaxed);
    loadAwaitsProcess.store (false, std::memory_order_relaxed);

    if (buffer.getNumChannels() >= 2 && prepared)
        processEffect (buffer);

    trace->stampBlock (blockStart, lastBlockStart, buffer.getNumSamples(), sampleRate);
}

void TL01Processor::processEffect (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto t = readTargets();
    mixSmooth.setTarget (t.mix);
    gainSmooth.setTarget (t.gain);
    timeSmooth.setTarget (t.time);
    highSmooth.setTarget (t.high);
    predelaySmooth.setTarget (t.predelay);
    lpfSmooth.setTarget (t.lpf);
    hpfSmooth.setTarget (t.hpf);
    ltimeSmooth.setTarget (t.ltime);
    rtimeSmooth.setTarget (t.rtime);
    feedbackSmooth.setTarget (t.feedback);
    speedSmooth.setTarget (t.speed);
    depthSmooth.setTarget (t.depth);
    lcentsSmooth.setTarget (t.lcents);
    rcentsSmooth.setTarget (t.rcents);
    ldelaySmooth.setTarget (t.ldelay);
    rdelaySmooth.setTarget (t.rdelay);

    if (readProgram() != currentProgram && ! switchPending)
    {
        switchPending = true;
        switchRequested.store (true, std::memory_order_relaxed);
        switchGain.setTarget (0.0f);
    }

    // Moving delays and decays may bring to the output what the engine holds unheard: a silence
    // counts only from a block in which the running engine's controls stand still.
    if (engineControlsRamping())
        quietSamples = 0;

    const int numSamples = buffer.getNumSamples();
    const bool stereoInput = getTotalNumInputChannels() >= 2;
    float* out0 = buffer.getWritePointer (0);
    float* out1 = buffer.getWritePointer (1);

    // Most blocks ramp nothing: every smoother would return its target on every sample, so those
    // take the targets once instead.
    const bool steady = runPathsAllowed && ! anyControlRamping();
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

void TL01Processor::processSamples (float* out0, float* out1, int start, int end, bool stereoInput, const Targets& t) noexcept
{
    float maxIn = blockMaxIn, maxL = blockMaxL, maxR = blockMaxR;

    for (int i = start; i < end; ++i)
    {
        const float m = mixSmooth.next();
        const float g = gainSmooth.next();
        const float d = predelaySmooth.next();

        const float s = switchGain.next();
        if (switchPending && ! switchGain.isRamping())
            switchProgram (t);

        if (detailCountdown == 0)
        {
            detailCountdown = kDetailUpdateInterval;
            if (lpfSmooth.isRamping() || hpfSmooth.isRamping())
            {
                lpfSmooth.skip (kDetailUpdateInterval);
                hpfSmooth.skip (kDetailUpdateInterval);
                updateDetailFilters();
            }
        }
        --detailCountdown;

        const float time = timeSmooth.next();
        const float high = highSmooth.next();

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
                    slap.process (f * q, ltimeSmooth.next(), rtimeSmooth.next(), feedbackSmooth.next(), wL, wR);
                    break;
                case norl::Program::symphony:
                    symphony.process (f * q, speedSmooth.next(), depthSmooth.next(), wL, wR);
                    break;
                case norl::Program::doubler:
                    doubler.process (f * q, lcentsSmooth.next(), rcentsSmooth.next(), ldelaySmooth.next(), rdelaySmooth.next(),
                                     wL, wR);
                    break;
            }

            if (idleAllowed)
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
    const float mix = mixSmooth.getTarget(), gain = gainSmooth.getTarget();
    const float s = switchGain.getTarget(), f = fadeIn.getTarget();

    if ((currentProgram == norl::Program::hall || currentProgram == norl::Program::plate) && ! timeGlides)
        engine.setDecay (timeSmooth.getTarget(), highSmooth.getTarget());

    detailCountdown = ((detailCountdown - (end - start)) % kDetailUpdateInterval + kDetailUpdateInterval) % kDetailUpdateInterval;

    alignas (16) float q[kRun], wetL[kRun], wetR[kRun], time[kRun];
    for (int at = start; at < end; at += kRun)
    {
        const int n = std::min (kRun, end - at);
        if (timeGlides)
            for (int k = 0; k < n; ++k)
                time[k] = timeSmooth.next();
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
            const auto delay = norl::dsp::DelayLine::tap (predelaySmooth.getTarget());
            const float high = highSmooth.getTarget();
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
            const float ltime = ltimeSmooth.getTarget(), rtime = rtimeSmooth.getTarget(), feedback = feedbackSmooth.getTarget();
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
            const float speed = speedSmooth.getTarget(), depth = depthSmooth.getTarget();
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
            const float lcents = lcentsSmooth.getTarget(), rcents = rcentsSmooth.getTarget();
            const float ldelay = ldelaySmooth.getTarget(), rdelay = rdelaySmooth.getTarget();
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
        if (idleAllowed)
            trackQuiet (q[i], wetL[i], wetR[i]);
    }
    moveModulators (resting);
}

bool TL01Processor::runsFreely (int n) const noexcept
{
    // Running and unable to reach the rest within n samples: nothing needs watching per sample.
    return ! idle && (! idleAllowed || quietSamples + n < idleWindow[static_cast<size_t> (currentProgram)]);
}

void TL01Processor::countQuiet (const float* q, const float* wetL, const float* wetR, int n) noexcept
{
    if (! idleAllowed)
        return;

    // The quiet stretch is the run's quiet samples at its end, after those before it if the whole
    // run was quiet. Counted from the end: while there is sound, that is one sample.
    int i = n;
    while (i > 0 && q[i - 1] == 0.0f && std::abs (wetL[i - 1]) < kIdleLevel && std::abs (wetR[i - 1]) < kIdleLevel)
        --i;
    quietSamples = i == 0 ? quietSamples + n : n - i;
}

bool TL01Processor::engineControlsRamping() const noexcept
{
    switch (currentProgram)
    {
        case norl::Program::hall:
        case norl::Program::plate:
            return timeSmooth.isRamping() || highSmooth.isRamping() || predelaySmooth.isRamping() || lpfSmooth.isRamping()
                   || hpfSmooth.isRamping();
        case norl::Program::slap:
            return ltimeSmooth.isRamping() || rtimeSmooth.isRamping() || feedbackSmooth.isRamping();
        case norl::Program::symphony:
            return speedSmooth.isRamping() || depthSmooth.isRamping();
        case norl::Program::doubler:
            return lcentsSmooth.isRamping() || rcentsSmooth.isRamping() || ldelaySmooth.isRamping() || rdelaySmooth.isRamping();
    }
    return true;
}

bool TL01Processor::onlyTimeGlides() const noexcept
{
    // HALL or PLATE with "time" the only control on the move, as under its automation: the run
    // path then takes a decay for every sample.
    return (currentProgram == norl::Program::hall || currentProgram == norl::Program::plate) && timeSmooth.isRamping()
           && ! (switchPending || mixSmooth.isRamping() || gainSmooth.isRamping() || switchGain.isRamping() || fadeIn.isRamping()
                 || highSmooth.isRamping() || predelaySmooth.isRamping() || lpfSmooth.isRamping() || hpfSmooth.isRamping());
}

bool TL01Processor::anyControlRamping() const noexcept
{
    // Every smoother the audio path advances while the running program plays; a short-delay
    // program's smoothers that are not advanced now keep their state whatever they say.
    return switchPending || mixSmooth.isRamping() || gainSmooth.isRamping() || switchGain.isRamping() || fadeIn.isRamping()
           || timeSmooth.isRamping() || highSmooth.isRamping() || predelaySmooth.isRamping() || lpfSmooth.isRamping()
           || hpfSmooth.isRamping() || engineControlsRamping();
}

void TL01Processor::advanceIdleControls() noexcept
{
    // The short-delay smoothers move only while their program runs, as the engine call would.
    switch (currentProgram)
    {
        case norl::Program::hall:
        case norl::Program::plate:
            break;
        case norl::Program::slap:
            ltimeSmooth.next();
            rtimeSmooth.next();
            feedbackSmooth.next();
            break;
        case norl::Program::symphony:
            speedSmooth.next();
            depthSmooth.next();
            break;
        case norl::Program::doubler:
            lcentsSmooth.next();
            rcentsSmooth.next();
            ldelaySmooth.next();
            rdelaySmooth.next();
            break;
    }
}

void TL01Processor::moveModulators (int n) noexcept
{
    // The running engine's modulators, n samples on at the values its smoothers stand at (on the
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
            symphony.skip (n, speedSmooth.getCurrent());
            break;
        case norl::Program::doubler:
            doubler.skip (n, lcentsSmooth.getCurrent(), rcentsSmooth.getCurrent());
            break;
    }
}

void TL01Processor::trackQuiet (float q, float wetL, float wetR) noexcept
{
    if (q == 0.0f && std::abs (wetL) < kIdleLevel && std::abs (wetR) < kIdleLevel)
    {
        if (++quietSamples >= idleWindow[static_cast<size_t> (currentProgram)])
            enterIdle();
    }
    else
    {
        quietSamples = 0;
    }
}

void TL01Processor::enterIdle() noexcept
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

    idle = true;
    quietSamples = 0;
    idleFlag.store (true, std::memory_order_relaxed);
}

void TL01Processor::leaveIdle() noexcept
{
    idle = false;
    quietSamples = 0;
    idleFlag.store (false, std::memory_order_relaxed);
}

namespace
{
#if defined(__GNUC__) && defined(__x86_64__)
// Where the processor has AVX2, silence is checked 32 samples of both channels at a time: a
// resting instance reads every input sample, and twice the bytes per load halve that cost.
__attribute__ ((target ("avx2"))) int skipSilenceAvx2 (const float* left, const float* right, int i, int end) noexcept
{
    constexpr int chunk = 32;
    for (; i + chunk <= end; i += chunk)
    {
        __m256i bits = _mm256_setzero_si256();
        for (int k = 0; k < chunk; k += 8)
            bits =
                _mm256_or_si256 (bits, _mm256_or_si256 (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (left + i + k)),
                                                        _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (right + i + k))));
        if (! _mm256_testz_si256 (_mm256_slli_epi32 (bits, 1), _mm256_set1_epi32 (-1))) // the sign bits dropped
            break;
    }
    return i;
}

#endif

// The first sample from `i` on in the first run of 32 that holds anything but zeros of either
// sign in either channel, or a position from which fewer than 32 remain.
int skipSilence ([[maybe_unused]] const float* left, [[maybe_unused]] const float* right, int i,
                 [[maybe_unused]] int end) noexcept
{
#if defined(__GNUC__) && defined(__x86_64__)
    if (hasWide)
        return skipSilenceAvx2 (left, right, i, end);
#endif
    return i;
}
} // namespace

int TL01Processor::processDryUntilSound (float* out0, float* out1, int start, int end, bool stereoInput) noexcept
{
    // Nothing ramps, so every smoother would return its target: the output is the dry input times
    // (1 - mix) and then the gain, rounded as the full path rounds it with a wet signal of 0. Stops
    // before the first sample whose conditioned value is non-zero.
    const float dry = 1.0f - mixSmooth.getTarget();
    const float g = gainSmooth.getTarget();
    float maxL = 0.0f, maxR = 0.0f;
    int i = start;

    // Digital silence, the usual input of a resting instance, stays as it is: with a mix and a
    // gain that are never negative, the dry path turns each zero into itself, sign and all. Only
    // the samples from the first 16 that hold anything else need the full dry path.
    i = skipSilence (out0, out1, i, end);
    {
        constexpr int chunk = 16;
        for (; i + chunk <= end; i += chunk)
        {
#if defined(__SSE2__)
            __m128 bits = _mm_setzero_ps();
            for (int k = 0; k < chunk; k += 4)
                bits = _mm_or_ps (bits, _mm_or_ps (_mm_loadu_ps (out0 + i + k), _mm_loadu_ps (out1 + i + k)));
            const __m128i magnitude = _mm_slli_epi32 (_mm_castps_si128 (bits), 1); // the sign bit dropped
            if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (magnitude, _mm_setzero_si128())) != 0xffff)
                break;
#else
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
#endif
        }
    }

#if defined(__SSE2__)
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

        maxL = norl::largestLane (peakL);
        maxR = norl::largestLane (peakR);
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

//==============================================================================
double TL01Processor::getTailLengthSeconds() const
{
    // A host reads this when it activates the plug-in and when it plans how far past the last
    // region to bounce, so it has to cover the longest tail these settings make: a long hall or
    // a slap near full feedback rings far past the default. The framework has no way to tell a
    // host that the figure changed (VST3 itself has no such notice, and LV2 no tail at all), so
    // hosts take it up when they next ask.
    return std::max (kMinTailSeconds, norl::planAutomaticTail (currentTailSettings()).capSeconds);
}

norl::TailSettings TL01Processor::currentTailSettings() const noexcept
{
    norl::TailSettings settings;
    settings.program = readProgram();
    settings.time = value (norl::Param::time);
    settings.predelayMs = value (norl::Param::predelay);
    settings.ltimeMs = value (norl::Param::ltime);
    settings.rtimeMs = value (norl::Param::rtime);
    settings.feedback = value (norl::Param::feedback);
    settings.ldelayMs = value (norl::Param::ldelay);
    settings.rdelayMs = value (norl::Param::rdelay);
    return settings;
}
const juce::String TL01Processor::getName() const { return "Tellane"; }
bool TL01Processor::hasEditor() const { return true; }

juce::AudioProcessorEditor* TL01Processor::createEditor()
{
    holdFonts();
    trace->mark ("editor: creating");
    auto* editor = new TLEditor (*this);
    trace->mark ("editor: created");
    return editor;
}

bool TL01Processor::acceptsMidi() const { return false; }
bool TL01Processor::producesMidi() const { return false; }

int TL01Processor::getNumPrograms() { return kNumPresets; }
int TL01Processor::getCurrentProgram()
{
    // The VST3 wrapper asks for the program first thing when the host hands a restored state to
    // the controller: the earliest moment after the restore at which it passes values on again.
    // A program load that the restore replaced left its values waiting for the next process call's
    // output changes; the restored ones take their place.
    if (reportRestoredValues.exchange (false))
        reportEveryValue();

    return currentPreset.load (std::memory_order_relaxed);
}

const juce::String TL01Processor::getProgramName (int index)
{
    return static_cast<unsigned> (index) < static_cast<unsigned> (kNumPresets) ? juce::String (kPresets[index].name)
                                                                               : juce::String();
}

void TL01Processor::changeProgramName (int, const juce::String&) {}

void TL01Processor::setPlainWithGesture (Param p, float plain)
{
    if (auto* parameter = parameters.getParameter (norl::idOf (p)))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        parameter->endChangeGesture();
    }
}

void TL01Processor::setCurrentProgram (int index)
{
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (kNumPresets))
        return;

    if (holdsHostProgramChanges() && ! active.load())
    {
        heldProgram.store (index);
        return;
    }

    loadHostProgram (index);
}

void TL01Processor::loadHostProgram (int index)
{
    loadPreset (index);

    if (! holdsHostProgramChanges())
        return;

    loadAwaitsProcess.store (true);

    // On the message thread the wrapper reports each value as an edit itself. Before the first
    // process call since activation a host is setting up (Ardour restores a session so, program
    // first, on an active instance): it would apply edits after the restore.
    if (processedSinceActivation.load() && ! juce::MessageManager::existsAndIsCurrentThread())
        hostEdits.reportAll (*this);
}

void TL01Processor::reportEveryValue()
{
    // Without a gesture, so the undo history records nothing.
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void TL01Processor::setIComponentHandler (Steinberg::FUnknown* handler) { hostEdits.setHandler (handler); }

void TL01Processor::loadPreset (int index)
{
    jassert (! calledFromProcessBlock());
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (kNumPresets))
        return;

    currentPreset.store (index, std::memory_order_relaxed);
    const auto& preset = kPresets[index];

    // Announced before `program` changes: an open editor reacts to that change at once and must
    // find the announcement, or it would load the program's first preset over this one.
    if (readProgram() != preset.program)
        pendingPresetProgram.exchange (static_cast<int> (preset.program));

    for (const auto p : norl::kPresetParams)
        setPlainWithGesture (p, norl::presetValue (preset, p));
    presetLoads.fetch_add (1);

    // A value the preset leaves alone (the output level) is news to a host that has not heard it.
    announceParameters();
}

//==============================================================================
void TL01Processor::getStateInformation (juce::MemoryBlock& destData)
{
    jassert (! calledFromProcessBlock());
    // A program the host chose for an inactive component is part of what it saves.
    if (const int held = heldProgram.exchange (-1); held >= 0)
        loadHostProgram (held);

    const auto state = parameters.copyState();
    const auto xml = state.createXml();
    if (xml == nullptr)
        return;

    xml->setAttribute ("tlPreset", currentPreset.load (std::memory_order_relaxed));
    destData.reset();
    copyXmlToBinary (*xml, destData);
}

void TL01Processor::setStateInformation (const void* data, int sizeInBytes) { restoreState (data, sizeInBytes); }

bool TL01Processor::restoreState (const void* data, int sizeInBytes)
{
    jassert (! calledFromProcessBlock());
    const auto xml = norl::state::parseBlock (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    undo->requestClear();
    heldProgram.store (-1); // the restored state says which preset was loaded
    if (loadAwaitsProcess.load())
        reportRestoredValues.store (true);

    const int previousProgram = static_cast<int> (readProgram());
    auto* program = parameters.getParameter (norl::idOf (Param::program));
    const auto& programRange = program->getNormalisableRange();

    for (auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("PARAM") || child->getStringAttribute ("id") != norl::idOf (Param::program))
            continue;

        // The program the restore is about to set, as the parameter's range will clamp it.
        const auto value = child->hasAttribute ("value") ? norl::state::readNumber (child->getStringAttribute ("value"))
                                                         : std::optional<double> (0.0);
        const int restored = value ? juce::roundToInt (juce::jlimit (static_cast<double> (programRange.start),
                                                                     static_cast<double> (programRange.end), *value))
                                   : static_cast<int> (programRange.convertFrom0to1 (program->getDefaultValue()));
        if (restored != previousProgram)
            pendingPresetProgram.exchange (restored);
    }

    parameters.replaceState (norl::state::completeTree (norl::state::treeFromXml (*xml, parameters.state.getType())));

    const int nowProgram = static_cast<int> (readProgram());
    if (nowProgram != previousProgram)
        pendingPresetProgram.exchange (nowProgram);

    currentPreset.store (xml->hasAttribute ("tlPreset") ? norl::state::readInteger (xml->getStringAttribute ("tlPreset")) : 0,
                         std::memory_order_relaxed);

    // The tree reports only the values the restore changed.
    announceParameters();
    return true;
}

void TL01Processor::announceParameters()
{
    jassert (! calledFromProcessBlock());
    if (wrapperType != wrapperType_LV2)
        return;

    // Without a gesture, so the undo history records nothing; an unchanged value moves no
    // attachment or tree either.
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

bool TL01Processor::calledFromProcessBlock() const noexcept
{
    return blockThread.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Hosts and the application open the panel soon after: its fonts' warm-up starts with the
    // processor.
    return new TL01Processor (TL01Processor::PanelFonts::atConstruction);
}
