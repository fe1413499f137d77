#pragma once

#include "ParamUndo.h"
#include "Smoother.h"

#include <Fonts.h>
#include <StartupTrace.h>

#include <Biquad.h>
#include <DelayLine.h>
#include <DoubleEngine.h>
#include <ReverbEngine.h>
#include <SlapEngine.h>
#include <SymphonyEngine.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/** One factory setting: a program and a plain value for every parameter except the output level. */
struct FactoryPreset
{
    const char* name;
    int program;
    float time, predelay, high, lpf, hpf, ltime, rtime, feedback, speed, depth, lpitch, lfine, rpitch, rfine,
        ldelay, rdelay, mix;
};

constexpr int kNumPresets = 18;

/** The factory presets, grouped by program, then four extras. Preset 0 holds the defaults. */
extern const FactoryPreset kPresets[kNumPresets];

/** The plug-in's processor: nineteen parameters, five programs, mono in and stereo out.

    The effect runs on a mono sum of the input; its stereo wet signal is limited, mixed with the
    raw dry input and scaled by the output gain. Program changes mute the wet path for 40 ms, swap
    and silence the engines, then fade the effect input back in over 30 ms.
*/
class TL01Processor final : public juce::AudioProcessor
{
public:
    TL01Processor();
    ~TL01Processor() override;

    /** The nineteen parameters in host index order. */
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout();

    //==============================================================================
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double rate, int samplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    const juce::String getName() const override;
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Restores a saved state as setStateInformation does; false when the block was rejected
        (and nothing changed). */
    bool restoreState (const void* data, int sizeInBytes);

    //==============================================================================
private:
    // First member, last to go: everything else may mark during its construction and destruction.
    const std::unique_ptr<norldiag::StartupTrace> trace { norldiag::StartupTrace::createForProcessor() };

public:
    /** The diagnostics trace: silent unless a developer switched it on. */
    norldiag::StartupTrace& getTrace() noexcept { return *trace; }

    /** The parameter tree, value-tree type "PARAMETERS", with no undo manager of its own. */
    juce::AudioProcessorValueTreeState parameters;

    /** Index of the preset last loaded or restored; a value outside 0 to 17 means none. */
    std::atomic<int> currentPreset { 0 };

    /** The program a preset load, restore, undo or redo is about to switch to, announced before
        the `program` parameter changes so that an editor can tell it from a user's pick; -1 when
        empty. Written and consumed only by atomic exchange. */
    std::atomic<int> pendingPresetProgram { -1 };

    /** The panel's night mode: shared by every open editor, not saved. */
    std::atomic<bool> nightMode { false };

    /** Undo and redo of parameter edits. */
    norl::ParamUndo& getUndo() noexcept { return *undo; }

    /** The `program` parameter's current choice, truncated as the audio path reads it. */
    int getProgramChoice() const noexcept { return readProgram(); }

    /** Largest absolute conditioned input and output samples since the editor last took them
        (by exchange with 0). Only raised by the audio thread. */
    std::atomic<float> peakIn { 0.0f }, peakOutL { 0.0f }, peakOutR { 0.0f };

    /** The program the audio path runs now (it lags the parameter during a switch). */
    int getRunningProgram() const noexcept { return currentProgram; }

    bool isSwitchPending() const noexcept { return switchPending; }

    /** The sample rate of the last preparation, never below 8000. */
    double getPreparedSampleRate() const noexcept { return sampleRate; }

    const ReverbEngine& getReverbEngine() const noexcept { return engine; }
    const Biquad& getDetailLowpass() const noexcept { return detailLowpass; }
    const Biquad& getDetailHighpass() const noexcept { return detailHighpass; }

private:
    struct Raw
    {
        std::atomic<float>* time;
        std::atomic<float>* predelay;
        std::atomic<float>* high;
        std::atomic<float>* mix;
        std::atomic<float>* output;
        std::atomic<float>* lpf;
        std::atomic<float>* hpf;
        std::atomic<float>* program;
        std::atomic<float>* ltime;
        std::atomic<float>* rtime;
        std::atomic<float>* feedback;
        std::atomic<float>* speed;
        std::atomic<float>* depth;
        std::atomic<float>* lpitch;
        std::atomic<float>* lfine;
        std::atomic<float>* rpitch;
        std::atomic<float>* rfine;
        std::atomic<float>* ldelay;
        std::atomic<float>* rdelay;
    };

    /** Smoother targets, converted from the parameters as the audio path uses them. */
    struct Targets
    {
        float mix, gain, time, high, predelay, lpf, hpf, ltime, rtime, feedback, speed, depth,
            lcents, rcents, ldelay, rdelay;
    };

    Raw findParameters();
    Targets readTargets() const noexcept;
    int readProgram() const noexcept;
    void clearShortDelayState() noexcept;
    void updateDetailFilters() noexcept;
    void switchProgram() noexcept;
    void installVoiceFor (int program) noexcept;
    void processEffect (juce::AudioBuffer<float>& buffer) noexcept;
    void wetReverb (float q, float fade, float predelay, float time, float high, float& left, float& right) noexcept;

    void setPlainWithGesture (const char* id, float value);

    std::unique_ptr<norl::ParamUndo> undo;

    // Holds the embedded fonts for the processor's whole life, so that editors opened and closed
    // in turn find them built and warm.
    std::shared_ptr<juce::SharedResourcePointer<norlui::Fonts>> fonts;

    const Raw raw;
    juce::int64 lastBlockStart = 0;

    float blockMaxIn = 0.0f, blockMaxL = 0.0f, blockMaxR = 0.0f;
    double sampleRate = 48000.0;
    bool prepared = false;

    ReverbEngine engine;
    SlapEngine slap;
    SymphonyEngine symphony;
    DoubleEngine doubler;
    DelayLine predelayLine;
    Biquad detailLowpass, detailHighpass;
    int currentProgram = 0;
    bool switchPending = false;

    norl::Smoother<> mixSmooth;
    norl::Smoother<juce::ValueSmoothingTypes::Multiplicative> gainSmooth;
    norl::Smoother<> timeSmooth, highSmooth, predelaySmooth, lpfSmooth, hpfSmooth;
    norl::Smoother<> ltimeSmooth, rtimeSmooth, feedbackSmooth, speedSmooth, depthSmooth;
    norl::Smoother<> lcentsSmooth, rcentsSmooth, ldelaySmooth, rdelaySmooth;
    norl::Smoother<> switchGain, fadeIn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TL01Processor)
};
