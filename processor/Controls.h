#pragma once

#include "Parameters.h"
#include "Smoother.h"

#include <array>
#include <utility>

namespace norl
{
/** What the audio path follows sample by sample: one control per parameter it reads, in the unit
    it uses them (the output gain as a factor, the predelay in samples), but the cents of each side
    of DOUBLE, which its pitch and fine parameters make together. */
enum class Control
{
    mix,
    gain,
    time,
    high,
    predelay,
    lpf,
    hpf,
    ltime,
    rtime,
    feedback,
    speed,
    depth,
    lcents,
    rcents,
    ldelay,
    rdelay
};

inline constexpr int kNumControls = 16;

/** Whose a control is. The output's and the reverb path's move on every sample whatever runs
    (the reverb path's matter to HALL and PLATE alone); a short-delay program's move only while
    that program runs, and start afresh when it is entered. */
enum class ControlGroup
{
    output,
    reverb,
    slap,
    symphony,
    doubler
};

struct ControlInfo
{
    Control control;
    Param param; // the parameter whose ramp time it takes
    ControlGroup group;
};

/** Every control, in Control order. */
inline constexpr std::array<ControlInfo, kNumControls> kControls { {
    { Control::mix, Param::mix, ControlGroup::output },
    { Control::gain, Param::output, ControlGroup::output },
    { Control::time, Param::time, ControlGroup::reverb },
    { Control::high, Param::high, ControlGroup::reverb },
    { Control::predelay, Param::predelay, ControlGroup::reverb },
    { Control::lpf, Param::lpf, ControlGroup::reverb },
    { Control::hpf, Param::hpf, ControlGroup::reverb },
    { Control::ltime, Param::ltime, ControlGroup::slap },
    { Control::rtime, Param::rtime, ControlGroup::slap },
    { Control::feedback, Param::feedback, ControlGroup::slap },
    { Control::speed, Param::speed, ControlGroup::symphony },
    { Control::depth, Param::depth, ControlGroup::symphony },
    { Control::lcents, Param::lpitch, ControlGroup::doubler },
    { Control::rcents, Param::rpitch, ControlGroup::doubler },
    { Control::ldelay, Param::ldelay, ControlGroup::doubler },
    { Control::rdelay, Param::rdelay, ControlGroup::doubler },
} };

/** The group whose controls matter to a program's engine. */
constexpr ControlGroup groupOf (Program program) noexcept
{
    switch (program)
    {
        case Program::hall:
        case Program::plate:
            return ControlGroup::reverb;
        case Program::slap:
            return ControlGroup::slap;
        case Program::symphony:
            return ControlGroup::symphony;
        case Program::doubler:
            return ControlGroup::doubler;
    }
    return ControlGroup::reverb;
}

/** One value per control, indexed by Control. */
struct ControlValues
{
    std::array<float, kNumControls> values {};

    float& operator[] (Control c) noexcept { return values[static_cast<size_t> (c)]; }
    float operator[] (Control c) const noexcept { return values[static_cast<size_t> (c)]; }
};

/** A ramp for every control, each as long as its parameter's ramp time. The gain ramps
    multiplicatively, so that a change of level sounds even in decibels; the others linearly. */
class ControlRamps final
{
public:
    using Linear = Smoother<>;
    using Gain = Smoother<juce::ValueSmoothingTypes::Multiplicative>;

    /** Sets every ramp's length for the rate and snaps it to its target. */
    void prepare (double sampleRate) noexcept
    {
        forEach ([sampleRate] (const ControlInfo& c, auto& ramp) { ramp.reset (sampleRate, info (c.param).rampSeconds); });
    }

    /** Calls visit (ControlInfo, ramp) for every control, in Control order. Spelt out at compile
        time, control by control, so that each call's control and ramp are constants: every block
        asks this of all sixteen. */
    template <typename Visit>
    void forEach (Visit&& visit)
    {
        forEachOf (*this, visit, std::make_index_sequence<kNumControls>());
    }

    template <typename Visit>
    void forEach (Visit&& visit) const
    {
        forEachOf (*this, visit, std::make_index_sequence<kNumControls>());
    }

    /** Every ramp heads for its value in `targets`. */
    void setTargets (const ControlValues& targets) noexcept
    {
        forEach ([&targets] (const ControlInfo& c, auto& ramp) { ramp.setTarget (targets[c.control]); });
    }

    /** The ramps of one group jump to their values in `targets`. */
    void snap (ControlGroup group, const ControlValues& targets) noexcept
    {
        forEach ([&] (const ControlInfo& c, auto& ramp) {
            if (c.group == group)
                ramp.snap (targets[c.control]);
        });
    }

    /** The bit of a group in movingGroups. */
    static constexpr unsigned bitOf (ControlGroup group) noexcept { return 1u << static_cast<unsigned> (group); }

    /** The groups with a ramp on the move, a bit each: found in one pass, as every block asks. */
    unsigned movingGroups() const noexcept
    {
        unsigned moving = 0;
        forEach ([&moving] (const ControlInfo& c, const auto& ramp) {
            if (ramp.isRamping())
                moving |= bitOf (c.group);
        });
        return moving;
    }

    /** Whether any ramp of the group is on the move. */
    bool ramping (ControlGroup group) const noexcept { return (movingGroups() & bitOf (group)) != 0; }

    /** Whether any ramp of the group but `besides` is on the move. */
    bool rampingBesides (ControlGroup group, Control besides) const noexcept
    {
        bool any = false;
        forEach ([&] (const ControlInfo& c, const auto& ramp) {
            any = any || (c.group == group && c.control != besides && ramp.isRamping());
        });
        return any;
    }

    /** Every ramp of the group, one step on. */
    void step (ControlGroup group) noexcept
    {
        forEach ([group] (const ControlInfo& c, auto& ramp) {
            if (c.group == group)
                ramp.next();
        });
    }

    Linear& operator[] (Control c) noexcept
    {
        jassert (c != Control::gain);
        return linear[static_cast<size_t> (c)];
    }

    const Linear& operator[] (Control c) const noexcept
    {
        jassert (c != Control::gain);
        return linear[static_cast<size_t> (c)];
    }

    Gain& gain() noexcept { return gainRamp; }
    const Gain& gain() const noexcept { return gainRamp; }

private:
    template <typename Self, typename Visit, size_t... index>
    static void forEachOf (Self& self, Visit& visit, std::index_sequence<index...>)
    {
        (visitOne<index> (self, visit), ...);
    }

    template <size_t index, typename Self, typename Visit>
    static void visitOne (Self& self, Visit& visit)
    {
        constexpr const ControlInfo& c = kControls[index];
        static_assert (c.control == static_cast<Control> (index), "kControls is in Control order");
        if constexpr (c.control == Control::gain)
            visit (c, self.gainRamp);
        else
            visit (c, self.linear[index]);
    }

    std::array<Linear, kNumControls> linear {}; // the gain's place unused
    Gain gainRamp;
};
} // namespace norl
