#include "PluginProcessor.h"

#include "QuitOnSignal.h"
#include "StateCodec.h"

#include <algorithm>
#include <cmath>
#include <optional>

using norl::ControlGroup;
using norl::Param;

namespace
{
constexpr float kMaxPredelaySeconds = 0.125f;

// The filters in front of the delay memories ring on after the input stops (the detail high-pass
// at 33 Hz takes about 0.13 s to fall by 160 dB): the silence must outlast that as well.
constexpr double kRingDownSeconds = 0.25;

// A program change mutes the wet path over this long before the engines swap, and fades the
// effect input back in over kFadeInSeconds after.
constexpr double kSwitchMuteSeconds = 0.04, kFadeInSeconds = 0.03;

// How long a destruction away from the message thread waits for it to stop before going on.
constexpr int kMessageThreadHoldMs = 1000;
} // namespace

//==============================================================================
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
    // A wrapper that destroys the instance away from the framework's message thread (the LV2 one
    // does, on the host's thread) would otherwise race that thread's timers, the parameter tree's
    // among them, as they go.
    messageThreadHold.hold (kMessageThreadHoldMs);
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
    quiet.setWindows ({ reverbPath + ringDown, reverbPath + ringDown, 2 * slap.getMemoryLength() + ringDown,
                        symphony.getMemoryLength() + ringDown, doubler.getMemoryLength() + ringDown });

    ramps.prepare (fs);
    switchGain.reset (fs, kSwitchMuteSeconds);
    fadeIn.reset (fs, kFadeInSeconds);

    prepared = true;
    reset();

    // The LV2 wrapper prepares once, while it instantiates: after its parameter cache has started
    // listening and before the first run, away from the audio thread.
    announceParameters();
}

void TL01Processor::releaseResources() { active.store (false); }

void TL01Processor::reset()
{
    engine.clear();
    clearShortDelayState();
    detailLowpass.clear();
    detailHighpass.clear();

    const auto t = readTargets();
    for (const auto group : { ControlGroup::output, ControlGroup::reverb })
        ramps.snap (group, t);
    snapShortDelayControls (t);

    currentProgram = readProgram();
    runningProgram.store (static_cast<int> (currentProgram), std::memory_order_relaxed);
    switchGain.snap (1.0f);
    fadeIn.snap (1.0f);
    detailCountdown = 0;
    quiet.restart();
    idle = false;
    idleFlag.store (false, std::memory_order_relaxed);

    installVoiceFor (currentProgram);
    updateDetailFilters();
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
