// Orders of calls that real hosts make and the framework's own hosting never does, replayed through
// the VST3 interfaces one call at a time: what the host believes afterwards must be what the
// plug-in holds, since a host that believes otherwise writes its belief back sooner or later.

#include "Expectations.h"
#include "FormatTest.h"
#include "Vst3Rig.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <random>
#include <set>

using builtplugins::Format;
using vst3rig::Change;
using vst3rig::ParamId;

namespace
{
constexpr double kSame = 1.0e-6;

/** A host that keeps its own copy of every value, as Ardour (7 to 9) does with a VST3 plug-in:

    - its edits go to the next process call and into its copy;
    - an edit the plug-in reports and a value in a process call's output changes replace the
      copy, marked for the controller; the plug-in's edits also go back in with the next call;
    - a restart with "parameter values changed" reads the controller into the copy;
    - reading a value gives the copy, and first sets a marked one in the controller (which the
      framework passes on to the plug-in while the transport stands);
    - a preset from its list sets the program-change parameter in the controller and in the
      next process call;
    - a session stores every value as read, the preset last loaded and the component's state,
      and reopening one into a fresh, active instance sets the values, then the program-change
      parameter from the preset, then the values again, restores the state and reads the
      controller. */
class KeepingHost
{
public:
    struct Session
    {
        std::map<ParamId, double> values;
        int preset = -1;
        juce::MemoryBlock state;
    };

    explicit KeepingHost (vst3rig::Instance& pluginIn) : plugin (pluginIn)
    {
        for (const auto id : plugin.automatable())
            copy[id] = plugin.controllerValue (id);

        plugin.onEdit = [this] (Change change) {
            if (copy.count (change.id) == 0)
                return;
            copy[change.id] = change.value;
            marked.insert (change.id);
            reported.push_back (change);
        };

        plugin.onRestart = [this] (int flags) {
            if ((flags & Steinberg::Vst::kParamValuesChanged) != 0)
                readController();
        };
    }

    ~KeepingHost()
    {
        plugin.onEdit = nullptr;
        plugin.onRestart = nullptr;
    }

    void loadPreset (int program)
    {
        const auto value = plugin.programValue (program);
        next.push_back ({ plugin.programChange(), value });
        plugin.setControllerValue (plugin.programChange(), value);
        preset = program;
    }

    void set (ParamId id, double value)
    {
        next.push_back ({ id, value });
        copy[id] = value;
        marked.insert (id);
    }

    double read (ParamId id)
    {
        if (marked.erase (id) > 0)
            plugin.setControllerValue (id, copy[id]);
        return copy[id];
    }

    void run()
    {
        next.insert (next.end(), reported.begin(), reported.end());
        reported.clear();

        for (const auto& change : plugin.process (next))
        {
            if (copy.count (change.id) > 0 && std::abs (copy[change.id] - change.value) > kSame)
            {
                copy[change.id] = change.value;
                marked.insert (change.id);
            }
        }

        next.clear();
    }

    Session save()
    {
        Session session;
        for (const auto id : plugin.automatable())
            session.values[id] = read (id);
        session.preset = preset;
        session.state = plugin.componentState();
        return session;
    }

    void reopen (const Session& session)
    {
        for (const auto& [id, value] : session.values)
            set (id, value);

        if (session.preset >= 0)
            plugin.setControllerValue (plugin.programChange(), plugin.programValue (session.preset));
        preset = session.preset;

        for (const auto& [id, value] : session.values)
            set (id, value);

        ASSERT_TRUE (plugin.restore (session.state));
        readController();
    }

private:
    void readController()
    {
        for (const auto id : plugin.automatable())
        {
            const auto value = plugin.controllerValue (id);
            if (std::abs (copy[id] - value) > kSame)
            {
                next.push_back ({ id, value });
                copy[id] = value;
            }
        }
    }

    vst3rig::Instance& plugin;
    std::map<ParamId, double> copy;
    std::set<ParamId> marked;
    std::vector<Change> next, reported;
    int preset = -1;
};

/** Every layout parameter whose value in `actual` differs from the one in `wanted`, one per line
    with plain values. Values are compared on the parameter's step grid, as the plug-in snaps what
    a host writes: a host may well show the value it wrote between two steps. */
juce::String differences (const std::map<ParamId, double>& actual, const std::map<ParamId, double>& wanted)
{
    juce::String text;

    for (const auto& p : expectations::kParameters)
    {
        const auto a = actual.find (p.vst3Id);
        const auto w = wanted.find (p.vst3Id);
        if (a == actual.end() || w == wanted.end())
        {
            text << p.id << ": missing\n";
            continue;
        }

        const auto range = p.range();
        const auto plain = [range] (double v) { return range.snapToLegalValue (range.convertFrom0to1 (static_cast<float> (v))); };
        if (std::abs (plain (a->second) - plain (w->second)) > p.step / 100.0f)
            text << p.id << ": " << plain (a->second) << ", wanted " << plain (w->second) << "\n";
    }

    return text;
}

class HostOrder : public BundleFixture
{
protected:
    HostOrder() : BundleFixture (Format::vst3) {}

    std::unique_ptr<vst3rig::Instance> makeInstance()
    {
        juce::String error;
        auto made = vst3rig::Instance::create (bundle.binary, error);
        EXPECT_NE (made, nullptr) << error;
        if (made != nullptr)
        {
            EXPECT_GT (made->programCount(), 1) << "no program-change parameter";
        }
        return made;
    }

    static int presetIndex (const char* name)
    {
        return static_cast<int> (&expectations::preset (name) - expectations::kPresets.data());
    }

    static ParamId idOf (const char* layoutId) { return expectations::parameter (layoutId).vst3Id; }
};
} // namespace

// A factory preset from the host's list, an edit through the host, the session saved and reopened:
// whatever the host does with the preset on reopening, the edit comes back, in what the host shows,
// in what the plug-in plays and in the session saved next.
TEST_F (HostOrder, ReopenedSessionAfterAPresetKeepsTheEdit)
{
    KeepingHost::Session saved;
    {
        auto first = makeInstance();
        ASSERT_NE (first, nullptr);
        KeepingHost host (*first);
        host.run();
        host.loadPreset (presetIndex ("Dark Castle"));
        host.run();
        host.set (idOf ("mix"), 0.5);
        host.run();
        saved = host.save();
        ASSERT_EQ (saved.values[idOf ("mix")], 0.5);
    }

    // Ardour 7 activates the fresh instance before it restores the session into it.
    auto second = makeInstance();
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (second->activate());
    KeepingHost host (*second);
    host.reopen (saved);
    ASSERT_FALSE (HasFatalFailure());

    // The reads come after the first process calls, as in a host whose engine runs.
    for (int i = 0; i < 3; ++i)
        host.run();

    std::map<ParamId, double> shown;
    for (const auto id : second->automatable())
        shown[id] = host.read (id);
    host.run();

    EXPECT_EQ (differences (shown, saved.values), "") << "what the host shows after reopening";
    EXPECT_EQ (differences (second->pluginValues(), saved.values), "") << "what the plug-in holds";
    EXPECT_EQ (differences (host.save().values, saved.values), "") << "what the next save stores";
}

namespace
{
/** A host that shows what it wrote, what the plug-in reported as edits and, after a restart with
    "parameter values changed", what the controller holds; output changes go to the controller
    only, not to what it shows. The framework's own hosting and the validators built on it work
    so. Its writes go to the controller at once and to the next process call, where an edit
    reported meanwhile replaces the value it wrote. */
class FollowingHost
{
public:
    explicit FollowingHost (vst3rig::Instance& pluginIn) : plugin (pluginIn)
    {
        readController();

        plugin.onEdit = [this] (Change change) {
            shown[change.id] = change.value;
            queue (change);
        };

        plugin.onRestart = [this] (int flags) {
            if ((flags & Steinberg::Vst::kParamValuesChanged) != 0)
                readController();
        };
    }

    ~FollowingHost()
    {
        plugin.onEdit = nullptr;
        plugin.onRestart = nullptr;
    }

    void write (Change change)
    {
        shown[change.id] = change.value;
        plugin.setControllerValue (change.id, change.value);
        queue (change);
    }

    void run()
    {
        for (const auto& change : plugin.process (next))
            plugin.setControllerValue (change.id, change.value);
        next.clear();
    }

    /** What the host shows of the layout's parameters. */
    std::map<ParamId, double> view() const
    {
        std::map<ParamId, double> values;
        for (const auto& p : expectations::kParameters)
            values[p.vst3Id] = shown.at (p.vst3Id);
        return values;
    }

private:
    void queue (Change change)
    {
        for (auto& pending : next)
        {
            if (pending.id == change.id)
            {
                pending.value = change.value;
                return;
            }
        }

        next.push_back (change);
    }

    void readController()
    {
        for (const auto id : plugin.automatable())
            shown[id] = plugin.controllerValue (id);
    }

    vst3rig::Instance& plugin;
    std::map<ParamId, double> shown;
    std::vector<Change> next;
};

/** A state round trip into a fresh instance, as a validator makes it: what the second instance
    holds and what its host shows must be what the first held. */
void expectRoundTrip (vst3rig::Instance& from, std::unique_ptr<vst3rig::Instance> into)
{
    ASSERT_NE (into, nullptr);
    const auto wanted = from.pluginValues();
    FollowingHost host (*into);
    ASSERT_TRUE (into->restore (from.componentState()));
    host.run();
    EXPECT_EQ (differences (into->pluginValues(), wanted), "") << "what the restored instance holds";
    EXPECT_EQ (differences (host.view(), wanted), "") << "what its host shows";
}
} // namespace

// The program-change parameter and other parameters written for one process call, the program first
// or last: whichever wins, what the host shows afterwards is what the plug-in holds, and a state
// round trip keeps it. With the program first, the load's values wait in the framework's VST3
// wrapper for the call's output changes, and the values the host writes after it must take their
// place there.
TEST_F (HostOrder, ProgramChangeWithOtherValuesInOneCall)
{
    const std::vector<std::pair<const char*, float>> edits { { "time", 7.0f }, { "mix", 0.6f }, { "hpf", 200.0f } };

    for (const bool programFirst : { false, true })
    {
        SCOPED_TRACE (programFirst ? "program change first" : "program change last");
        auto plugin = makeInstance();
        ASSERT_NE (plugin, nullptr);
        FollowingHost host (*plugin);
        host.run();

        std::vector<Change> writes;
        for (const auto& [id, plain] : edits)
            writes.push_back ({ idOf (id), vst3rig::normalised (id, plain) });
        const Change program { plugin->programChange(), plugin->programValue (presetIndex ("Plate 1.8")) };
        writes.insert (programFirst ? writes.begin() : writes.end(), program);

        for (const auto& change : writes)
            host.write (change);
        host.run();
        host.run();

        EXPECT_EQ (differences (host.view(), plugin->pluginValues()), "") << "what the host shows";
        expectRoundTrip (*plugin, makeInstance());
    }
}

// A validator's automation of every parameter, the program-change one and the bypass among them,
// block after block in a random order (a bypassed call owes the host the same output changes);
// then its state test: the state taken, other values written, the state restored. The host shows
// what the plug-in holds throughout, and the restore brings back every value.
TEST_F (HostOrder, AutomationOfEveryParameterThenAStateRoundTrip)
{
    auto plugin = makeInstance();
    ASSERT_NE (plugin, nullptr);
    FollowingHost host (*plugin);
    host.run();

    std::mt19937 random (20250311u);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    auto targets = plugin->automatable();
    targets.push_back (plugin->programChange());

    for (int block = 0; block < 12; ++block)
    {
        std::shuffle (targets.begin(), targets.end(), random);
        for (const auto id : targets)
            host.write ({ id, unit (random) });
        host.run();
        ASSERT_EQ (differences (host.view(), plugin->pluginValues()), "") << "after block " << block;
    }

    host.run();
    const auto state = plugin->componentState();
    const auto saved = plugin->pluginValues();

    for (const auto id : plugin->automatable())
        host.write ({ id, unit (random) });
    host.run();

    ASSERT_TRUE (plugin->restore (state));
    host.run();
    EXPECT_EQ (differences (plugin->pluginValues(), saved), "") << "what the plug-in holds after the restore";
    EXPECT_EQ (differences (host.view(), saved), "") << "what the host shows after the restore";

    expectRoundTrip (*plugin, makeInstance());
}
