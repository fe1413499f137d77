#include "PluginProcessor.h"

#include "AudioPath.h"
#include "ParameterText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

namespace
{
// The input filters follow their knobs every 32 samples while those ramp.
constexpr int kDetailUpdateInterval = 32;

constexpr float kMaxPredelaySeconds = 0.125f;

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Float = juce::AudioParameterFloat;
using Attributes = juce::AudioParameterFloatAttributes;
using TextFunction = std::function<juce::String (float, int)>;

TextFunction withDecimals (int places, const char* unit)
{
    return [places, unit] (float v, int) { return norl::text::decimals (v, places, unit); };
}

TextFunction signedSteps (const char* unit)
{
    return [unit] (float v, int) { return norl::text::signedSteps (v, unit); };
}

std::unique_ptr<Float> floatParameter (const char* id, int version, const char* name, float min, float max,
                                       float step, float skew, float defaultValue, TextFunction text)
{
    auto attributes = Attributes();
    if (text != nullptr)
        attributes = attributes.withStringFromValueFunction (std::move (text));

    return std::make_unique<Float> (juce::ParameterID { id, version }, name,
                                    juce::NormalisableRange<float> (min, max, step, skew), defaultValue, attributes);
}

void raisePeak (std::atomic<float>& peak, float value) noexcept
{
    float current = peak.load (std::memory_order_relaxed);
    while (current < value && ! peak.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

float cents (float pitch, float fine) noexcept
{
    return std::round (pitch) * 100.0f + std::round (fine);
}
} // namespace

//==============================================================================
// Every preset holds the DOUBLE reference setting: no pitch shift, +8 and -8 cents, no extra delay.
#define TELLANE_DOUBLE_REFERENCE 0.0f, 8.0f, 0.0f, -8.0f, 0.1f, 0.1f

const FactoryPreset kPresets[kNumPresets] = {
    //  name               program time predelay high  lpf    hpf    ltime    rtime    fdbk   speed depth  double                    mix
    { "Hall 2.6",          0, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Short Hall 1.0",    0, 1.0f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Long Hall 4.0",     0, 4.0f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Plate 1.8",         1, 1.8f, 10.0f, 0.7f, 10.0f, 40.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Bright Plate",      1, 1.8f, 10.0f, 1.0f, 10.0f, 40.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Dark Plate",        1, 1.8f, 10.0f, 0.1f, 10.0f, 40.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Long Plate 4.0",    1, 4.0f, 10.0f, 0.7f, 10.0f, 40.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Slap 100/200",      2, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Slap Repeats",      2, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.3f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Wide Slap",         2, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 500.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Symphony",          3, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Fast Symphony",     3, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  3.4f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Wide Lead",         3, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.1f, 77.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Double",            4, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.2f },
    { "Snare Hall",        0, 1.2f, 35.0f, 1.0f, 16.1f, 32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Dark Castle",       0, 5.8f, 80.0f, 1.0f, 5.5f,  32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Tight Room",        0, 0.4f, 0.1f,  1.0f, 16.1f, 32.0f, 100.0f,  200.0f,  0.0f,  0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.25f },
    { "Long Echo",         2, 2.6f, 30.0f, 0.6f, 8.0f,  32.0f, 1000.0f, 1000.0f, 0.06f, 0.7f, 50.0f, TELLANE_DOUBLE_REFERENCE, 0.2f },
};

#undef TELLANE_DOUBLE_REFERENCE

//==============================================================================
TL01Processor::TL01Processor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMETERS", makeLayout()),
      undo (std::make_unique<norl::ParamUndo> (*this)),
      fonts (std::make_shared<juce::SharedResourcePointer<norlui::Fonts>>()),
      raw (findParameters())
{
    norlui::warmFontsAsync();
    trace->mark ("processor: constructed");
}

TL01Processor::~TL01Processor()
{
    trace->mark ("closing: processor destructor starts");
    undo.reset();

    // The warm-up thread draws with the shared fonts; give it up to 3 s to finish first.
    const auto waitStart = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < 300 && norlui::fontWarmState.load() == 1; ++i)
        juce::Thread::sleep (10);
    trace->mark ("closing: font warm-up wait " + juce::String (juce::Time::getMillisecondCounterHiRes() - waitStart, 1)
                 + " ms ('trace end' is the last line)");
}

TL01Processor::Raw TL01Processor::findParameters()
{
    // Looked up once here rather than by ID in every block: a lookup builds a string, and the
    // audio thread must not allocate.
    const auto find = [this] (const char* id) {
        auto* value = parameters.getRawParameterValue (id);
        jassert (value != nullptr);
        return value;
    };

    return { find ("time"),   find ("predelay"), find ("high"),   find ("mix"),      find ("output"),
             find ("lpf"),    find ("hpf"),      find ("program"), find ("ltime"),   find ("rtime"),
             find ("feedback"), find ("speed"),  find ("depth"),  find ("lpitch"),   find ("lfine"),
             find ("rpitch"), find ("rfine"),    find ("ldelay"), find ("rdelay") };
}

juce::AudioProcessorValueTreeState::ParameterLayout TL01Processor::makeLayout()
{
    Layout layout;

    const TextFunction percentOfUnit = [] (float v, int) { return norl::text::percentOfUnit (v); };
    const auto seconds = withDecimals (1, " s");
    const auto milliseconds = withDecimals (1, " ms");

    layout.add (floatParameter ("time", 1, "Reverb Time", 0.3f, 10.0f, 0.1f, 0.5f, 2.6f, seconds),
                floatParameter ("predelay", 1, "Delay", 0.1f, 120.0f, 0.1f, 1.0f, 30.0f, milliseconds),
                floatParameter ("high", 1, "High", 0.1f, 1.0f, 0.1f, 1.0f, 0.6f, nullptr),
                floatParameter ("mix", 1, "Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.25f, percentOfUnit),
                floatParameter ("output", 1, "Output", -24.0f, 6.0f, 0.1f, 1.0f, 0.0f, withDecimals (1, " dB")),
                floatParameter ("lpf", 2, "LPF", 1.0f, 16.1f, 0.1f, 0.6f, 8.0f,
                                [] (float v, int) { return norl::text::lowpass (v); }),
                floatParameter ("hpf", 2, "HPF", 32.0f, 1000.0f, 1.0f, 0.4f, 32.0f,
                                [] (float v, int) { return norl::text::highpass (v); }),
                std::make_unique<juce::AudioParameterChoice> (
                    juce::ParameterID { "program", 3 }, "Program",
                    juce::StringArray { "Hall", "Plate", "Slap", "Symphony", "Double" }, 0),
                floatParameter ("ltime", 3, "Slap Left", 1.0f, 1000.0f, 0.1f, 0.5f, 100.0f, milliseconds),
                floatParameter ("rtime", 3, "Slap Right", 1.0f, 1000.0f, 0.1f, 0.5f, 200.0f, milliseconds),
                floatParameter ("feedback", 3, "Slap Feedback", 0.0f, 0.99f, 0.01f, 1.0f, 0.0f, percentOfUnit),
                floatParameter ("speed", 3, "Symphony Speed", 0.05f, 10.0f, 0.01f, 0.35f, 0.7f, withDecimals (2, " Hz")),
                floatParameter ("depth", 3, "Symphony Depth", 0.0f, 100.0f, 1.0f, 1.0f, 50.0f,
                                [] (float v, int) { return norl::text::percent (v); }),
                floatParameter ("lpitch", 4, "Double L Pitch", -12.0f, 12.0f, 1.0f, 1.0f, 0.0f, signedSteps (" st")),
                floatParameter ("lfine", 4, "Double L Fine", -50.0f, 50.0f, 1.0f, 1.0f, 8.0f, signedSteps (" c")),
                floatParameter ("rpitch", 4, "Double R Pitch", -12.0f, 12.0f, 1.0f, 1.0f, 0.0f, signedSteps (" st")),
                floatParameter ("rfine", 4, "Double R Fine", -50.0f, 50.0f, 1.0f, 1.0f, -8.0f, signedSteps (" c")),
                floatParameter ("ldelay", 4, "Double L Delay", 0.1f, 250.0f, 0.1f, 0.4f, 0.1f, milliseconds),
                floatParameter ("rdelay", 4, "Double R Delay", 0.1f, 250.0f, 0.1f, 0.4f, 0.1f, milliseconds));

    return layout;
}

//==============================================================================
bool TL01Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && (input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono());
}

void TL01Processor::prepareToPlay (double rate, int)
{
    const double fs = std::max (rate, 8000.0);
    sampleRate = fs;
    engine.sampleRate = fs;

    engine.prepare (fs);
    engine.setVoice (&kHall, true);
    engine.clear();

    slap.prepare (fs);
    symphony.prepare (fs);
    doubler.prepare (fs);

    predelayLine.resize (static_cast<int> (std::ceil (fs * static_cast<double> (kMaxPredelaySeconds))) + 4);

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
}

void TL01Processor::releaseResources() {}

void TL01Processor::clearShortDelayState() noexcept
{
    slap.clear();
    symphony.clear();
    doubler.clear();
    predelayLine.clear();
}

void TL01Processor::installVoiceFor (int program) noexcept
{
    if (program == 0)
        engine.setVoice (&kHall, false);
    else if (program == 1)
        engine.setVoice (&kPlate, false);
}

int TL01Processor::readProgram() const noexcept
{
    return static_cast<int> (raw.program->load (std::memory_order_relaxed));
}

TL01Processor::Targets TL01Processor::readTargets() const noexcept
{
    const auto get = [] (const std::atomic<float>* p) { return p->load (std::memory_order_relaxed); };

    const float outputDb = get (raw.output);
    const float predelaySamples = static_cast<float> (sampleRate) * get (raw.predelay) * 0.001f;
    const float maxPredelay = static_cast<float> (predelayLine.size() - 3);

    return { get (raw.mix),
             outputDb > -100.0f ? std::pow (10.0f, outputDb / 20.0f) : 0.0f,
             get (raw.time),
             get (raw.high),
             juce::jlimit (1.0f, std::max (1.0f, maxPredelay), predelaySamples),
             get (raw.lpf),
             get (raw.hpf),
             get (raw.ltime),
             get (raw.rtime),
             get (raw.feedback),
             get (raw.speed),
             get (raw.depth),
             cents (get (raw.lpitch), get (raw.lfine)),
             cents (get (raw.rpitch), get (raw.rfine)),
             get (raw.ldelay),
             get (raw.rdelay) };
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
    ltimeSmooth.snap (t.ltime);
    rtimeSmooth.snap (t.rtime);
    feedbackSmooth.snap (t.feedback);
    speedSmooth.snap (t.speed);
    depthSmooth.snap (t.depth);
    lcentsSmooth.snap (t.lcents);
    rcentsSmooth.snap (t.rcents);
    ldelaySmooth.snap (t.ldelay);
    rdelaySmooth.snap (t.rdelay);

    currentProgram = readProgram();
    switchGain.snap (1.0f);
    fadeIn.snap (1.0f);

    installVoiceFor (currentProgram);
    updateDetailFilters();
}

void TL01Processor::updateDetailFilters() noexcept
{
    const auto limit = [this] (float hz) {
        return juce::jlimit (10.0, 0.49 * sampleRate, static_cast<double> (hz));
    };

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

void TL01Processor::switchProgram() noexcept
{
    currentProgram = readProgram();
    installVoiceFor (currentProgram);
    engine.clear();
    clearShortDelayState();

    switchPending = false;
    switchGain.snap (1.0f);
    fadeIn.snap (0.0f);
    fadeIn.setTarget (1.0f);
}

void TL01Processor::wetReverb (float q, float fade, float predelay, float time, float high, float& left,
                               float& right) noexcept
{
    const float y = detailLowpass.process (detailHighpass.process (q)) * fade;
    predelayLine.write (y);
    const float p = predelayLine.read (predelay); // after the write, so a delay of 0 returns y
    engine.setDecay (time, high);
    engine.process (p, left, right);
}

void TL01Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto blockStart = trace->blockStart();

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
        switchGain.setTarget (0.0f);
    }

    const int numSamples = buffer.getNumSamples();
    const bool stereoInput = getTotalNumInputChannels() >= 2;
    float* out0 = buffer.getWritePointer (0);
    float* out1 = buffer.getWritePointer (1);

    for (int i = 0; i < numSamples; ++i)
    {
        const float m = mixSmooth.next();
        const float g = gainSmooth.next();
        const float d = predelaySmooth.next();

        const float s = switchGain.next();
        if (switchPending && ! switchGain.isRamping())
            switchProgram();

        if (i % kDetailUpdateInterval == 0 && (lpfSmooth.isRamping() || hpfSmooth.isRamping()))
        {
            lpfSmooth.skip (kDetailUpdateInterval);
            hpfSmooth.skip (kDetailUpdateInterval);
            updateDetailFilters();
        }

        const float time = timeSmooth.next();
        const float high = highSmooth.next();

        const float inL = out0[i];
        const float inR = stereoInput ? out1[i] : inL;
        const float q = norl::conditionInput (stereoInput ? (inL + inR) * 0.5f : inL);

        const float f = fadeIn.next();

        float wL = 0.0f, wR = 0.0f;
        switch (currentProgram)
        {
            case 0:
            case 1:
                wetReverb (q, f, d, time, high, wL, wR);
                break;
            case 2:
                slap.process (f * q, ltimeSmooth.next(), rtimeSmooth.next(), feedbackSmooth.next(), wL, wR);
                break;
            case 3:
                symphony.process (f * q, speedSmooth.next(), depthSmooth.next(), wL, wR);
                break;
            default:
                doubler.process (f * q, lcentsSmooth.next(), rcentsSmooth.next(), ldelaySmooth.next(),
                                 rdelaySmooth.next(), wL, wR);
                break;
        }

        wL = norl::limitOutput (wL * s);
        wR = norl::limitOutput (wR * s);

        const float o0 = (inL * (1.0f - m) + wL * m) * g;
        const float o1 = (inR * (1.0f - m) + wR * m) * g;
        out0[i] = o0;
        out1[i] = o1;

        blockMaxIn = std::max (blockMaxIn, std::abs (q));
        blockMaxL = std::max (blockMaxL, std::abs (o0));
        blockMaxR = std::max (blockMaxR, std::abs (o1));
    }

    raisePeak (peakIn, blockMaxIn);
    raisePeak (peakOutL, blockMaxL);
    raisePeak (peakOutR, blockMaxR);
    blockMaxIn = blockMaxL = blockMaxR = 0.0f;
}

//==============================================================================
double TL01Processor::getTailLengthSeconds() const { return 12.0; }
const juce::String TL01Processor::getName() const { return "Tellane"; }
bool TL01Processor::hasEditor() const { return true; }

juce::AudioProcessorEditor* TL01Processor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool TL01Processor::acceptsMidi() const { return false; }
bool TL01Processor::producesMidi() const { return false; }

int TL01Processor::getNumPrograms() { return kNumPresets; }
int TL01Processor::getCurrentProgram() { return currentPreset.load (std::memory_order_relaxed); }

const juce::String TL01Processor::getProgramName (int index)
{
    return static_cast<unsigned> (index) < static_cast<unsigned> (kNumPresets) ? juce::String (kPresets[index].name)
                                                                                 : juce::String();
}

void TL01Processor::changeProgramName (int, const juce::String&) {}

void TL01Processor::setPlainWithGesture (const char* id, float value)
{
    if (auto* parameter = parameters.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}

void TL01Processor::setCurrentProgram (int index)
{
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (kNumPresets))
        return;

    currentPreset.store (index, std::memory_order_relaxed);
    const auto& preset = kPresets[index];

    // Announced before `program` changes: an open editor reacts to that change at once and must
    // find the announcement, or it would load the program's first preset over this one.
    if (readProgram() != preset.program)
        pendingPresetProgram.exchange (preset.program);

    setPlainWithGesture ("program", static_cast<float> (preset.program));
    setPlainWithGesture ("time", preset.time);
    setPlainWithGesture ("predelay", preset.predelay);
    setPlainWithGesture ("high", preset.high);
    setPlainWithGesture ("lpf", preset.lpf);
    setPlainWithGesture ("hpf", preset.hpf);
    setPlainWithGesture ("ltime", preset.ltime);
    setPlainWithGesture ("rtime", preset.rtime);
    setPlainWithGesture ("feedback", preset.feedback);
    setPlainWithGesture ("speed", preset.speed);
    setPlainWithGesture ("depth", preset.depth);
    setPlainWithGesture ("lpitch", preset.lpitch);
    setPlainWithGesture ("lfine", preset.lfine);
    setPlainWithGesture ("rpitch", preset.rpitch);
    setPlainWithGesture ("rfine", preset.rfine);
    setPlainWithGesture ("ldelay", preset.ldelay);
    setPlainWithGesture ("rdelay", preset.rdelay);
    setPlainWithGesture ("mix", preset.mix);
}

//==============================================================================
void TL01Processor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    const auto xml = state.createXml();
    if (xml == nullptr)
        return;

    xml->setAttribute ("tlPreset", currentPreset.load (std::memory_order_relaxed));
    destData.reset();
    copyXmlToBinary (*xml, destData);
}

namespace
{
constexpr juce::uint32 kStateMagic = 0x21324356; // "VC2!" in file order
constexpr int kMaxStateDepth = 64;

/** Strict UTF-8: no stray continuation bytes, truncated or overlong sequences, surrogates or
    code points past U+10FFFF. */
bool isValidUtf8 (const juce::uint8* text, size_t length)
{
    for (size_t i = 0; i < length;)
    {
        const juce::uint8 lead = text[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const size_t extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
        if (extra == 0 || lead > 0xf4 || i + extra >= length)
            return false;

        juce::uint32 codePoint = lead & (0x3fu >> extra);
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (text[i + k] & 0x3fu);
        }

        const juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }
    return true;
}

/** True when no element of the XML text lies deeper than `limit`. The framework's XML reader
    recurses once per level, so a few hundred kilobytes of nested tags in a damaged or hostile
    project file would overflow the stack; a real state is two levels deep. Comments, CDATA,
    declarations and quoted attribute values are skipped; closing tags never take the count
    below zero. */
bool isShallowXml (const juce::uint8* text, size_t length, int limit)
{
    const auto find = [text, length] (size_t from, const char* what) {
        const auto size = std::strlen (what);
        for (size_t i = from; i + size <= length; ++i)
            if (std::memcmp (text + i, what, size) == 0)
                return i + size;
        return length;
    };

    int depth = 0;
    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] != '<' || i + 1 >= length)
            continue;

        const auto next = text[i + 1];
        if (next == '/')
        {
            depth = std::max (depth - 1, 0);
            continue;
        }

        if (next == '!' && i + 3 < length && text[i + 2] == '-' && text[i + 3] == '-')
        {
            i = find (i + 4, "-->") - 1;
            continue;
        }

        if (next == '!' && i + 8 < length && std::memcmp (text + i + 2, "[CDATA[", 7) == 0)
        {
            i = find (i + 9, "]]>") - 1;
            continue;
        }

        size_t end = i + 1;
        for (juce::uint8 quote = 0; end < length; ++end)
        {
            if (quote != 0)
                quote = text[end] == quote ? 0 : quote;
            else if (text[end] == '"' || text[end] == '\'')
                quote = text[end];
            else if (text[end] == '>')
                break;
        }

        const bool opensElement = next != '?' && next != '!' && ! (end < length && text[end - 1] == '/');
        if (opensElement && ++depth > limit)
            return false;

        i = end;
    }
    return true;
}

/** The XML of a state block, or nullptr when the block is not one. The framework's own reader
    hands unchecked bytes to its XML parser, which reads past the end of a string holding a
    broken UTF-8 sequence; the text is checked here first. */
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != kStateMagic)
        return {};

    const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return {};

    // The text ends at the length given, the end of the block or its first zero byte.
    const auto* text = bytes + 8;
    const auto available = static_cast<size_t> (std::min (length, sizeInBytes - 8));
    const auto textLength = static_cast<size_t> (std::find (text, text + available, 0) - text);

    if (! isValidUtf8 (text, textLength) || ! isShallowXml (text, textLength, kMaxStateDepth))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (text), static_cast<int> (textLength)));
}

/** An element as a value tree, with each attribute once (the first, as the XML reader sees it):
    the framework's own conversion keeps repeated attributes side by side, and the tree then
    saves a different value from the one its parameter took. */
juce::ValueTree elementTree (const juce::XmlElement& element, const juce::Identifier& type)
{
    juce::ValueTree tree (type);
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const juce::Identifier name (element.getAttributeName (i));
        if (! tree.hasProperty (name))
            tree.setProperty (name, element.getAttributeValue (i), nullptr);
    }

    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            tree.appendChild (elementTree (*child, child->getTagName()), nullptr);

    return tree;
}

/** The state's XML as the parameter tree's new state: the root takes the tree's own type (its
    name was accepted in any case), and of several children with one "id" only the last stays,
    the one the framework binds its parameter to, so a save writes back what was restored. */
juce::ValueTree stateTreeFromXml (const juce::XmlElement& xml, const juce::Identifier& type)
{
    auto tree = elementTree (xml, type);
    std::set<juce::String> seen;
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto id = tree.getChild (i).getProperty ("id");
        if (! id.isVoid() && ! seen.insert (id.toString()).second)
            tree.removeChild (i, nullptr);
    }
    return tree;
}

/** The leading decimal number of a text, as a finite double, or nothing: leading spaces and a
    plus sign are allowed, what follows the number is ignored, and the reading does not depend on
    the host's locale. */
std::optional<double> readNumber (const juce::String& text)
{
    const char* begin = text.toRawUTF8();
    const char* end = begin + std::strlen (begin);
    while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r'))
        ++begin;
    if (begin < end && *begin == '+' && (begin + 1 == end || begin[1] != '-'))
        ++begin;

    double value = 0.0;
    const auto [next, error] = std::from_chars (begin, end, value);
    if (error != std::errc() || next == begin || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

/** Decimal digits as the C library reads them, saturated rather than overflowing. */
int readInteger (const juce::String& text)
{
    const long value = std::strtol (text.toRawUTF8(), nullptr, 10);
    return static_cast<int> (juce::jlimit<long> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value));
}
} // namespace

void TL01Processor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool TL01Processor::restoreState (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlock (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    undo->requestClear();

    const int previousProgram = readProgram();
    auto* program = parameters.getParameter ("program");
    const auto& programRange = program->getNormalisableRange();

    for (auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("PARAM") || child->getStringAttribute ("id") != "program")
            continue;

        // The program the restore is about to set, as the parameter's range will clamp it.
        const auto value = child->hasAttribute ("value") ? readNumber (child->getStringAttribute ("value"))
                                                         : std::optional<double> (0.0);
        const int restored = value ? juce::roundToInt (juce::jlimit (static_cast<double> (programRange.start),
                                                                     static_cast<double> (programRange.end), *value))
                                   : static_cast<int> (programRange.convertFrom0to1 (program->getDefaultValue()));
        if (restored != previousProgram)
            pendingPresetProgram.exchange (restored);
    }

    auto newState = stateTreeFromXml (*xml, parameters.state.getType());

    // A parameter missing from the state (saved before it existed) or holding no usable number
    // returns to its default rather than keeping whatever it had. Every value reaches the
    // framework as a number: its own text-to-number reading overflows on long exponents.
    for (auto* p : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;

        const auto id = parameter->getParameterID();
        auto child = newState.getChildWithProperty ("id", id);
        if (! child.isValid())
        {
            child = juce::ValueTree ("PARAM");
            child.setProperty ("id", id, nullptr);
            newState.appendChild (child, nullptr);
        }

        const auto value = child.hasProperty ("value") ? readNumber (child.getProperty ("value").toString())
                                                       : std::optional<double>();
        child.setProperty ("value", value ? *value : static_cast<double> (parameter->convertFrom0to1 (parameter->getDefaultValue())),
                           nullptr);
    }

    parameters.replaceState (newState);

    const int nowProgram = readProgram();
    if (nowProgram != previousProgram)
        pendingPresetProgram.exchange (nowProgram);

    currentPreset.store (xml->hasAttribute ("tlPreset") ? readInteger (xml->getStringAttribute ("tlPreset")) : 0,
                         std::memory_order_relaxed);
    return true;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TL01Processor();
}
