#pragma once

#include "Controls.h"
#include "FactoryPresets.h"
#include "MessageThreadHold.h"
#include "ParamUndo.h"
#include "Parameters.h"
#include "QuietCount.h"
#include "Smoother.h"
#include "TailPlan.h"
#include "Vst3HostEdits.h"

#include <Fonts.h>
#include <StartupTrace.h>

#include <Biquad.h>
#include <DelayLine.h>
#include <DoubleEngine.h>
#include <ReverbEngine.h>
#include <SlapEngine.h>
#include <SymphonyEngine.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

/** The plug-in's processor: nineteen parameters, five programs, mono in and stereo out.

    The effect runs on a mono sum of the input; its stereo wet signal is limited, mixed with the
    raw dry input and scaled by the output gain. Program changes mute the wet path for 40 ms, swap
    and silence the engines, then fade the effect input back in over 30 ms.

    Threads: the host's audio thread calls prepareToPlay, releaseResources, reset and processBlock,
    never at the same time as each other (hosts prepare on the thread that activates the plug-in,
    the LV2 wrapper while it instantiates). Everything else is for the message thread unless its
    comment says otherwise, and nothing that notifies listeners (program loads, restores,
    announcements) is ever called from inside processBlock: debug builds assert it. The members an
    editor polls while audio runs are atomics.
*/
class TL01Processor final : public juce::AudioProcessor, public juce::VST3ClientExtensions
{
public:
    /** When the processor builds and warms the panel's fonts. */
    enum class PanelFonts
    {
        /** When the first editor is created: for headless use (rendering, benchmarks, tests),
            which never pays for fonts it does not draw. */
        withFirstEditor,
        /** At construction, so that an editor opened soon after finds them warm: what the
            plug-in and the application get. The warm-up's work begins a few hundred
            milliseconds later, or as soon as an editor opens, so that a host's scan, which
            destroys the instance at once, never waits for it. */
        atConstruction
    };

    /** Any thread; the host's message thread in practice. */
    explicit TL01Processor (PanelFonts fonts = PanelFonts::withFirstEditor);

    /** Any thread. Returns within milliseconds: when this processor held the last hold on the
        fonts, their warm-up is cancelled (at once while it still waits to begin) and joined. Away
        from the message thread, that thread is held still until everything here has gone (see
        norl::MessageThreadHold). */
    ~TL01Processor() override;

    /** The nineteen parameters in host index order. */
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout();

    //==============================================================================
    // The host's audio thread (or any one thread while no audio runs).
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double rate, int samplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    /** The framework's pass-through, after what every process call owes a VST3 host. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlockBypassed;

    //==============================================================================
    /** How long the effect can go on sounding after its input ends, at the present settings:
        the longest tail they can make, never less than kMinTailSeconds. Any thread. */
    double getTailLengthSeconds() const override;

    /** The settings the tail depends on, as they stand. Any thread. */
    norl::TailSettings currentTailSettings() const noexcept;

    /** The tail reported at the defaults and whenever the settings make a shorter one. */
    static constexpr double kMinTailSeconds = 12.0;

    //==============================================================================
    // Any thread: constant answers.
    const juce::String getName() const override;
    bool hasEditor() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    /** Message thread. Takes the hold on the fonts if the processor was built without one; the
        editor has their warm-up begin at once. Made where the panel is, which the processor does
        not otherwise know. */
    juce::AudioProcessorEditor* createEditor() override;

    //==============================================================================
    // Programs as the host sees them are the eighteen factory presets. Any thread but from inside
    // processBlock: a load writes atomic parameter values and touches the preset markers by atomic
    // exchange, and it notifies the parameters' listeners, which takes their locks as every host
    // change of a parameter does in the framework. Only a load made on the message thread becomes
    // an undo step.
    //
    // VST3 hosts: the wrapper passes the values of a load made away from its message thread on in
    // the next process call's output changes. A host that sets the program before it restores a
    // session (Ardour does, on an active instance) would take them for the session's values after
    // the restore. So a program change that comes while the component is inactive is held until
    // it is activated, and a restored state meanwhile replaces it; a restore that follows a load
    // before any process call has the restored values passed on in the load's place. Once audio
    // has run, a load away from the message thread is also reported to the host as edits, on the
    // host's thread that set the program, so that what the host shows follows it at once.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** Loads a factory preset at once, whatever the format: the panel's way. */
    void loadPreset (int index);

    /** VST3: the host's component handler, kept for reporting loads. */
    void setIComponentHandler (Steinberg::FUnknown* handler) override;

    //==============================================================================
    // Saved state. Any thread but the audio thread: the parameter tree's lock is held while the
    // state is copied or replaced.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Restores a saved state as setStateInformation does; false when the block was rejected
        (and nothing changed). */
    bool restoreState (const void* data, int sizeInBytes);

    /** Reports every parameter's current value to the parameter and processor listeners, as a
        change without a gesture, when the host learns values only from such reports: LV2, whose
        wrapper sends a host a value only when it hears of a change. Does nothing in other formats,
        whose hosts ask for values. Called after preparation (LV2 prepares while it instantiates),
        a program load and a restore. Never on the audio thread: it takes the parameters'
        listener locks. */
    void announceParameters();

    //==============================================================================
private:
    // The very last to go: released once everything with a timer or a posted call has gone.
    norl::MessageThreadHold messageThreadHold;

    // First of the rest, last to go: everything else may mark during its construction and
    // destruction.
    const std::unique_ptr<norldiag::StartupTrace> trace { norldiag::StartupTrace::createForProcessor() };

public:
    /** The diagnostics trace, silent unless a developer switched it on. Any thread. */
    norldiag::StartupTrace& getTrace() noexcept { return *trace; }

    /** The parameter tree, value-tree type "PARAMETERS", with no undo manager of its own. Its
        values are atomic and may be read and written from any thread; its state (copyState,
        replaceState) only away from the audio thread. */
    juce::AudioProcessorValueTreeState parameters;

    /** Index of the preset last loaded or restored; a value outside 0 to 17 means none. Any
        thread. */
    std::atomic<int> currentPreset { 0 };

    /** The program a preset load, restore, undo or redo is about to switch to, announced before
        the `program` parameter changes so that an editor can tell it from a user's pick; -1 when
        empty. Any thread, and only by atomic exchange. */
    std::atomic<int> pendingPresetProgram { -1 };

    /** How many preset loads there have been, counted once each load has set its values: the
        panel shows the program's own first knob after each. Any thread. */
    std::atomic<int> presetLoads { 0 };

    /** The panel's night mode: shared by every open editor, not saved. Message thread. */
    std::atomic<bool> nightMode { false };

    /** Undo and redo of parameter edits. Message thread. */
    norl::ParamUndo& getUndo() noexcept { return *undo; }

    /** The `program` parameter's current choice, truncated as the audio path reads it. Any
        thread. */
    int getProgramChoice() const noexcept { return static_cast<int> (norl::programFromValue (value (norl::Param::program))); }

    /** Largest absolute conditioned input and output samples since the editor last took them
        (by exchange with 0). Raised only by the audio thread; taken from any thread. */
    std::atomic<float> peakIn { 0.0f }, peakOutL { 0.0f }, peakOutR { 0.0f };

    /** The program the audio path runs now; it lags the parameter during a switch. Any thread:
        published by the audio thread at the switch. */
    int getRunningProgram() const noexcept { return runningProgram.load (std::memory_order_relaxed); }

    /** True while a program change waits for the wet path's fade-out. Any thread. */
    bool isSwitchPending() const noexcept { return switchRequested.load (std::memory_order_relaxed); }

    /** True while the engines rest: the input has been silent and the running engine's output
        far below the output's resolution for longer than its longest delay path, so its memory
        was cleared and the output is the dry path alone. Its modulators move on meanwhile, as
        they would if it ran. The first input sample that the engines would hear as non-zero
        starts them again, from silence, with the modulators where running engines would have
        them. Any thread. */
    bool isIdle() const noexcept { return idleFlag.load (std::memory_order_relaxed); }

    /** What a silence does to the engines. Their tail ends once the input has been silent and the
        running engine's output far below the output's resolution for its longest delay path: its
        memory is cleared, so that what it holds then (a residue under -160 dBFS) is not carried
        into the next sound. Resting adds only that the engines stop computing until that sound, which
        changes no bit of the output. */
    enum class Rest
    {
        allowed,  // the tail ends and the engines rest (the default)
        computed, // the tail ends where it would, and the engines compute their silence
        never     // the engines run through every silence and keep whatever is left in them
    };

    /** Only tests and benchmarks change it: `computed` to compare a rest with engines that never
        rest, `never` to measure what ending the tail leaves out. Audio thread, or while no audio
        runs. */
    void setRest (Rest mode) noexcept;

    /** Whether blocks may go through the run paths, which take the samples stage by stage and
        four at a time while the controls hold (or "time" alone glides): on unless switched off.
        Off, every sample takes the per-sample path, which the run paths reproduce bit for bit;
        only tests switch it off, to show that. Audio thread, or while no audio runs. */
    void setRunPathsAllowed (bool allowed) noexcept { runPathsAllowed = allowed; }

    /** The sample rate of the last preparation, never below 8000. Audio thread, or while no
        audio runs. */
    double getPreparedSampleRate() const noexcept { return sampleRate; }

    // Inspection of the audio path's parts, for tests: audio thread, or while no audio runs.
    const norl::dsp::ReverbEngine& getReverbEngine() const noexcept { return engine; }
    const norl::dsp::SymphonyEngine& getSymphonyEngine() const noexcept { return symphony; }
    const norl::dsp::DoubleEngine& getDoubleEngine() const noexcept { return doubler; }
    const norl::dsp::Biquad& getDetailLowpass() const noexcept { return detailLowpass; }
    const norl::dsp::Biquad& getDetailHighpass() const noexcept { return detailHighpass; }

private:
    // The parameters are read once a block, by index, from their atomic values.
    using RawValues = std::array<std::atomic<float>*, norl::kNumParams>;

    RawValues findParameters();
    float value (norl::Param p) const noexcept { return raw[static_cast<size_t> (p)]->load (std::memory_order_relaxed); }
    norl::Program readProgram() const noexcept { return norl::programFromValue (value (norl::Param::program)); }
    void holdFonts();

    // The block path (BlockPath.cpp): the controls' ramps, then each sample one at a time while
    // anything ramps, or in runs, stage by stage, while the controls hold.
    static constexpr int kDetailUpdateInterval = 32; // samples between the input filters' updates
    static constexpr int kRun = norl::dsp::DoubleEngine::kMaxRun;
    static_assert (kRun <= norl::dsp::SymphonyEngine::kMaxRun);

    norl::ControlValues readTargets() const noexcept;
    void updateDetailFilters() noexcept;
    void processEffect (juce::AudioBuffer<float>& buffer) noexcept;
    void processSamples (float* out0, float* out1, int start, int end, bool stereoInput,
                         const norl::ControlValues& targets) noexcept;
    void processSteady (float* out0, float* out1, int start, int end, bool stereoInput, bool timeGlides) noexcept;
    /** time: each sample's "time" while it glides, else nullptr. */
    void runEngine (const float* q, float* wetL, float* wetR, int n, float fade, const float* time) noexcept;
    template <typename Run, typename Step>
    void runSteadyEngine (const float* q, float* wetL, float* wetR, int n, Run&& run, Step&& step) noexcept;
    template <typename Step>
    void runSteadyEngine (const float* q, float* wetL, float* wetR, int n, Step&& step) noexcept;
    template <typename Step>
    void runWatched (const float* q, float* wetL, float* wetR, int n, Step&& step) noexcept;
    /** moving: the ramps' movingGroups. */
    bool anyControlRamping (unsigned moving) const noexcept;
    bool onlyTimeGlides() const noexcept;

    // The rest (Resting.cpp): the silence counted, the engines stopped with their modulators moving
    // on, and the dry path while they rest.
    bool runsFreely (int n) const noexcept
    {
        // Running and unable to reach the rest within n samples: nothing needs watching per sample.
        return ! idle && (rest == Rest::never || ! quiet.reachableWithin (n, currentProgram));
    }
    void countQuiet (const float* q, const float* wetL, const float* wetR, int n) noexcept
    {
        if (rest != Rest::never)
            quiet.countRun (q, wetL, wetR, n);
    }
    void trackQuiet (float q, float wetL, float wetR) noexcept
    {
        if (rest != Rest::never && quiet.track (q, wetL, wetR, currentProgram))
            endTail();
    }
    void advanceIdleControls() noexcept;
    void moveModulators (int n) noexcept;
    void endTail() noexcept;
    void leaveIdle() noexcept;
    int processDryUntilSound (float* out0, float* out1, int start, int end, bool stereoInput) noexcept;

    // The program switch (ProgramSwitch.cpp): the wet path muted, the engines swapped and silenced,
    // the effect input faded back in.
    void switchProgram (const norl::ControlValues& targets) noexcept;
    void installVoiceFor (norl::Program program) noexcept;
    void clearShortDelayState() noexcept;
    void snapShortDelayControls (const norl::ControlValues& targets) noexcept;

    void passOnProgramLoad() noexcept;
    void setPlainWithGesture (norl::Param p, float plain);
    bool holdsHostProgramChanges() const noexcept { return wrapperType == wrapperType_VST3; }
    void loadHostProgram (int index);
    void reportEveryValue();

    std::unique_ptr<norl::ParamUndo> undo;

    // VST3: whether the component is active (prepared and not yet released), and the program a
    // host chose while it was not (-1: none). Host's threads; atomics since the wrapper's threads
    // are the host's to choose.
    std::atomic<bool> active { false };
    std::atomic<int> heldProgram { -1 };
    norl::Vst3HostEdits hostEdits;

    // VST3: whether a process call came since the last activation; whether a program load's values
    // still wait for one (the wrapper passes them on in its output changes); whether a restore
    // replaced such a load, so that the restored values are to be passed on in their place.
    std::atomic<bool> processedSinceActivation { false }, loadAwaitsProcess { false }, reportRestoredValues { false };

    // Holds the embedded fonts for the processor's whole life once an editor may need them, so
    // that editors opened and closed in turn find them built and warm.
    std::shared_ptr<juce::SharedResourcePointer<norlui::Fonts>> fonts;

    const RawValues raw;
    juce::int64 lastBlockStart = 0;

    // The thread inside processBlock, so that debug builds can assert that what takes locks or
    // allocates is never called from there. Unused in release builds.
    std::atomic<std::thread::id> blockThread {};
    bool calledFromProcessBlock() const noexcept;

    float blockMaxIn = 0.0f, blockMaxL = 0.0f, blockMaxR = 0.0f;
    double sampleRate = 48000.0;
    bool prepared = false;

    norl::dsp::ReverbEngine engine;
    norl::dsp::SlapEngine slap;
    norl::dsp::SymphonyEngine symphony;
    norl::dsp::DoubleEngine doubler;
    norl::dsp::DelayLine predelayLine;
    norl::dsp::Biquad detailLowpass, detailHighpass;
    norl::Program currentProgram = norl::Program::hall;
    bool switchPending = false;

    // Samples left until the detail filters next follow their knobs; counted across blocks, so
    // that the host's block size never changes how long their ramp lasts.
    int detailCountdown = 0;

    // Resting engines.
    Rest rest = Rest::allowed;
    bool runPathsAllowed = true;
    bool idle = false;
    norl::QuietCount quiet;
    std::atomic<bool> idleFlag { false };

    // What getRunningProgram and isSwitchPending report to other threads.
    std::atomic<int> runningProgram { 0 };
    std::atomic<bool> switchRequested { false };

    norl::ControlRamps ramps;

    // The wet path's mute before a program switch, and the effect input's fade-in after it.
    norl::Smoother<> switchGain, fadeIn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TL01Processor)
};
