#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

/** The VST3 bundle driven call by call through the format's own interfaces, as a host drives it.

    The framework's hosting decides for a test which calls a host makes, in which order and on
    which thread; hosts differ exactly there. This rig makes each call only when the test asks,
    from the test's thread (which the plug-in's framework does not take for its message thread,
    as in a host without an open editor), and shows what the plug-in tells the host back: its
    edits, its restart requests and each process call's output changes. */
namespace vst3rig
{
using ParamId = juce::uint32;

/** A parameter value as the format carries it: normalised. */
struct Change
{
    ParamId id;
    double value;
};

/** What the plug-in asked of the host through its component handler. */
struct HostLog
{
    std::vector<Change> edits;
    std::vector<int> restarts;
};

class Instance final
{
public:
    /** Loads the library, creates the component and its controller, connects them and sets
        them up for 48 kHz, blocks of 256, not yet active; null with the reason in `error`. */
    static std::unique_ptr<Instance> create (const juce::File& binary, juce::String& error);

    ~Instance();

    /** Activates the component and starts processing, as a host does before its first process
        call (which does it when the test did not). */
    bool activate();

    /** The parameters a host may automate, in the controller's order, and the program-change
        parameter (0 when there is none). */
    const std::vector<ParamId>& automatable() const noexcept { return parameterIds; }
    ParamId programChange() const noexcept { return programChangeId; }
    int programCount() const noexcept { return programs; }

    /** The normalised value of a program as the program-change parameter carries it. */
    double programValue (int program) const;

    /** The controller's parameter value, as a host reads it to show or store it. */
    double controllerValue (ParamId id) const;

    /** A host's edit of the controller, as hosts mirror every value they send to the processor. */
    void setControllerValue (ParamId id, double value);

    /** One process call of silence with these input changes, each at the block's start in the
        order given; returns the call's output changes (the last point of each). */
    std::vector<Change> process (const std::vector<Change>& inputs = {});

    /** The component's state, as a host saves it. */
    juce::MemoryBlock componentState() const;

    /** Restores a saved state into the component, then (unless told not to) hands it to the
        controller as the format asks of a host. False when either failed. */
    bool restore (const juce::MemoryBlock& state, bool thenController = true);

    /** Every parameter's value as the plug-in itself holds it (its saved state), normalised,
        by VST3 ID. */
    std::map<ParamId, double> pluginValues() const;

    /** What the plug-in told the host so far; cleared by the caller at will. */
    HostLog& log() noexcept;

    /** Called for each restart request, as it arrives (on whichever thread it came). */
    std::function<void (int flags)> onRestart;

    /** Called for each edit the plug-in reports, as it arrives. */
    std::function<void (Change)> onEdit;

private:
    Instance();
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::vector<ParamId> parameterIds;
    ParamId programChangeId = 0;
    int programs = 0;
};

/** The plug-in's normalised value of a layout parameter's plain value. */
double normalised (const juce::String& layoutId, float plain);
} // namespace vst3rig
