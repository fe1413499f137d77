/*
 * Drives an open panel with clicks, drags, wheel notches and host writes, then compares what the
 * panel shows with what the processor holds. A test acts through the window, lets posted messages
 * run with settle() or waitFor(), calls tick() so the panel catches up, and only then reads the
 * probe. Checking before those steps would see the previous state. The parameterised fixtures take
 * their rows from the tables below them. The menu tests also look for a separate desktop window,
 * which opens and closes asynchronously and so has to be waited for.
 */
#include "EditorRig.h"

#include <thread>

using namespace editortest;

namespace
{
// One row per program key. The preset is an index into kPresets, and detailShown is false for
// programs 2 and 3, whose DETAIL key is hidden.
struct ProgramKeyCase
{
    int program;
    int preset;
    const char* knobs; // visible knobs, left to right
    bool detailShown;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// ProgramKeyCase; without it a failing case would print as raw bytes instead of the program's
// name.
void PrintTo (const ProgramKeyCase& c, std::ostream* os) { *os << TLEditor::programNames[static_cast<size_t> (c.program)]; }

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test beside the one EditorTest already has.
class ProgramKeys : public EditorTest, public ::testing::WithParamInterface<ProgramKeyCase>
{
};

// Every plain value a preset sets, for comparing parameters with a preset.
void expectPresetLoaded (TL01Processor& processor, int index)
{
    // EXPECT rather than ASSERT, so one run reports every parameter that differs and not just the
    // first.
    for (const auto p : norl::kPresetParams)
        EXPECT_NEAR (plain (processor, norl::idOf (p)), norl::presetValue (kPresets[index], p), 1.0e-3f)
            << norl::idOf (p) << " after loading " << kPresets[index].name;
}
} // namespace

TEST_P (ProgramKeys, LoadTheProgramsFirstPresetAndShowItsKnobs)
{
    const auto& c = GetParam();

    // From another program, with values no preset has, so that a load shows in every one.
    const int from = c.program == 0 ? 1 : 0;
    // A key that is already lit loads nothing, so the row for program 0 has to leave it first, by
    // way of program 1. In the other rows key 0 is the one lit at the start, and this click
    // changes nothing.
    window->click (probe().programKey (from));
    hostSet (processor, "time", 7.7f);
    hostSet (processor, "ltime", 777.0f);
    hostSet (processor, "output", -3.0f);

    window->click (probe().programKey (c.program));
    window->tick();

    // The program and the preset are checked apart: a key that switched the algorithm without
    // loading would pass the first line and fail the second.
    EXPECT_EQ (processor.getProgramChoice(), c.program);
    EXPECT_EQ (processor.currentPreset.load(), c.preset);
    expectPresetLoaded (processor, c.preset);
    EXPECT_FLOAT_EQ (plain (processor, "output"), -3.0f) << "a preset never sets the output level";

    // Every lamp is checked, not just the pressed key's, so a lamp left lit from the program
    // before also fails.
    for (int k = 0; k < norl::kNumPrograms; ++k)
        EXPECT_EQ (probe().programKey (k).isLit(), k == c.program)
            << "lamp of " << TLEditor::programNames[static_cast<size_t> (k)];

    // The names are joined in panel order, so a missing knob, an extra one and a wrong order all
    // fail this one comparison.
    EXPECT_EQ (probe().visibleKnobs().joinIntoString (" "), juce::String (c.knobs));
    EXPECT_EQ (probe().detailKey().isVisible(), c.detailShown);
    EXPECT_EQ (probe().readoutText(), juce::String (kPresets[c.preset].name).toUpperCase());
}

// The presets 0, 3, 7, 10 and 13 are the ones the five keys load. Reordering kPresets means
// changing these numbers, and the indices used in the menu and step tests too.
INSTANTIATE_TEST_SUITE_P (Editor, ProgramKeys,
                          ::testing::Values (ProgramKeyCase { 0, 0, "time predelay high mix output", true },
                                             ProgramKeyCase { 1, 3, "time predelay high mix output", true },
                                             ProgramKeyCase { 2, 7, "ltime rtime feedback mix output", false },
                                             ProgramKeyCase { 3, 10, "speed depth mix output", false },
                                             ProgramKeyCase { 4, 13, "lpitch lfine rpitch rfine mix output", true }));

TEST_F (EditorTest, TheLitKeyPressedAgainChangesNothing)
{
    // Preset 0 has a time of 2.6, so a reload by the lit key would show as 5.0 falling back to
    // 2.6.
    hostSet (processor, "time", 5.0f);

    window->click (probe().programKey (0));
    window->tick();

    EXPECT_FLOAT_EQ (plain (processor, "time"), 5.0f);
    EXPECT_EQ (processor.currentPreset.load(), 0);
    // Catches what the values cannot: a reload that wrote anything through the undo history would
    // leave a step behind. The host's own write above must leave none either.
    EXPECT_FALSE (processor.getUndo().getManager().canUndo()) << "nothing was written";
}

// Automation of "program" picks the algorithm alone, whether a panel is open or not: an open panel
// must not load presets over it (a host in touch or latch mode would record their values, and a
// bounce would differ from a playback with the panel open).
TEST_F (EditorTest, HostProgramAutomationSoundsTheSameWithThePanelOpenOrClosed)
{
    // The reference: it gets the same writes and the same audio as the fixture's processor but has
    // no editor, so any difference in sound comes from the open panel.
    TL01Processor closed;
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    for (auto* p : { &processor, &closed })
    {
        // Calling prepareToPlay directly does not set what getSampleRate() and getBlockSize()
        // return; this call does, and a host makes it first.
        p->setRateAndBufferSizeDetails (rate, block);
        p->prepareToPlay (rate, block);
    }

    // Noise from a seeded generator, so equal seeds give both processors identical input. Samples
    // lie between -0.5 and 0.5: a random value of 0.75 becomes 0.5 * (1.5 - 1) = 0.25. The lambda
    // captures nothing, which works for block because it is constexpr.
    const auto run = [] (TL01Processor& p, int seed) {
        juce::AudioBuffer<float> buffer (2, block);
        juce::Random random (seed);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        return buffer;
    };

    int seed = 0;
    // Starting from program 0, each value differs from the one before it, so every write is a real
    // change. Program 4 is reached twice, from 3 and from 0.
    for (const float program : { 1.0f, 3.0f, 4.0f, 2.0f, 0.0f, 4.0f })
    {
        // From a thread of the host's, as automation arrives, then what the message thread posts.
        std::thread host ([&] {
            hostSet (processor, "program", program);
            hostSet (closed, "program", program);
        });
        // Joined before settling, so both writes are complete and whatever they posted is already
        // queued for the message thread.
        host.join();
        OpenEditor::settle();
        // The panel's chance to react to the new program. A preset load triggered by it would have
        // happened by the time the audio is compared.
        window->tick();

        // Forty blocks are 10240 samples, about 213 ms at 48 kHz for each program. The seed runs
        // on from program to program, 0 to 239 in all, and neither processor is reset, so a
        // difference in state carries into later blocks.
        for (int b = 0; b < 40; ++b, ++seed)
        {
            const auto heard = run (processor, seed);
            const auto expected = run (closed, seed);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    ASSERT_EQ (heard.getSample (ch, i), expected.getSample (ch, i))
                        << "program " << program << ", block " << b << ", sample " << i;
        }

        // The sound alone could hide a write to a parameter that the current program does not use,
        // so the values are compared as well, exactly.
        for (const auto& info : norl::kParams)
            EXPECT_EQ (plain (processor, info.id), plain (closed, info.id)) << info.id << " at program " << program;
        // Not loading a preset must not mean ignoring the host: the panel still has to follow the
        // program.
        EXPECT_EQ (probe().selectedProgram(), static_cast<int> (program));
    }

    EXPECT_EQ (probe().visibleKnobs().joinIntoString (" "), "lpitch lfine rpitch rfine mix output");
}

//==============================================================================
namespace
{
// Here knobs and lefts leave out mix and output, which keep the same place in every program and
// are checked separately.
struct LayoutCase
{
    int program;
    bool detail;
    const char* knobs;
    std::vector<int> lefts; // left edges of the program's knobs
};

class Layouts : public EditorTest, public ::testing::WithParamInterface<LayoutCase>
{
};
} // namespace

TEST_P (Layouts, ShowTheProgramsKnobsSpreadOverTheMiddle)
{
    const auto& c = GetParam();
    window->click (probe().programKey (c.program));
    // A click toggles DETAIL, so it is sent only when the state differs from the one the row asks
    // for.
    if (c.detail != probe().detailKey().getToggleState())
        window->click (probe().detailKey());

    const auto knobs = probe().visibleKnobs();
    EXPECT_EQ (knobs.joinIntoString (" "), juce::String (c.knobs) + " mix output");

    for (size_t i = 0; i < c.lefts.size(); ++i)
        EXPECT_EQ (probe().knob (knobs[static_cast<int> (i)]).getBounds(), juce::Rectangle<int> (c.lefts[i], 228, 80, 90))
            << knobs[static_cast<int> (i)];
    EXPECT_EQ (probe().knob ("mix").getBounds(), juce::Rectangle<int> (657, 228, 80, 90));
    EXPECT_EQ (probe().knob ("output").getBounds(), juce::Rectangle<int> (747, 228, 80, 90));
}

// The left edges fit a span from x 380 to 632, cut into equal slots with an 80 wide knob centred
// in each. Three slots of 84 put the first knob at 380 + 42 - 40 = 382, and two slots of 126 put
// it at 403. Four slots of 63 give 371.5, held as 372; there the boxes overlap, since 372 + 80 =
// 452 lies past the next edge at 434.
INSTANTIATE_TEST_SUITE_P (Editor, Layouts,
                          ::testing::Values (LayoutCase { 0, false, "time predelay high", { 382, 466, 550 } },
                                             LayoutCase { 0, true, "time lpf hpf", { 382, 466, 550 } },
                                             LayoutCase { 1, true, "time lpf hpf", { 382, 466, 550 } },
                                             LayoutCase { 2, true, "ltime rtime feedback", { 382, 466, 550 } },
                                             LayoutCase { 3, false, "speed depth", { 403, 529 } },
                                             LayoutCase { 4, false, "lpitch lfine rpitch rfine", { 372, 434, 498, 560 } },
                                             LayoutCase { 4, true, "ldelay lfine rdelay rfine", { 372, 434, 498, 560 } }));

TEST_F (EditorTest, DetailStaysOnButHiddenWhileTheProgramHasNoDetail)
{
    window->click (probe().detailKey());
    EXPECT_EQ (probe().visibleKnobs().joinIntoString (" "), "time lpf hpf mix output");

    // Hiding the key must not reset its toggle. If it did, the return to program 0 below would
    // show predelay and high in place of lpf and hpf.
    window->click (probe().programKey (2));
    EXPECT_FALSE (probe().detailKey().isVisible());
    EXPECT_TRUE (probe().detailKey().getToggleState());

    window->click (probe().programKey (0));
    EXPECT_EQ (probe().visibleKnobs().joinIntoString (" "), "time lpf hpf mix output");
}

TEST_F (EditorTest, ControlsSitInTheirPlacesAtTheFixedSize)
{
    EXPECT_EQ (window->editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 860, 404));
    EXPECT_FALSE (window->editor->isResizable());

    // The keys form a grid with steps of 112 across and 44 down, and DETAIL takes the sixth place.
    // It can be checked here because the panel opens on program 0, which has a detail page.
    const std::pair<juce::Component*, juce::Rectangle<int>> places[] = {
        { &probe().nightKey(), { 750, 33, 82, 30 } },       { &probe().readout(), { 544, 33, 196, 30 } },
        { &probe().nextKey(), { 508, 33, 30, 30 } },        { &probe().prevKey(), { 472, 33, 30, 30 } },
        { &probe().programKey (0), { 28, 234, 104, 34 } },  { &probe().programKey (1), { 140, 234, 104, 34 } },
        { &probe().programKey (2), { 252, 234, 104, 34 } }, { &probe().programKey (3), { 28, 278, 104, 34 } },
        { &probe().programKey (4), { 140, 278, 104, 34 } }, { &probe().detailKey(), { 252, 278, 104, 34 } },
    };
    for (const auto& [component, bounds] : places)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    // The three windows share a top of 78 and a height of 100, with gaps of 12 (28 + 112 + 12 =
    // 152) and margins of 28 at both sides of the 860 wide panel.
    EXPECT_EQ (probe().programWindow(), juce::Rectangle<float> (28, 78, 112, 100));
    EXPECT_EQ (probe().parameterWindow(), juce::Rectangle<float> (152, 78, 568, 100));
    EXPECT_EQ (probe().meterWindow(), juce::Rectangle<float> (732, 78, 100, 100));
}

//==============================================================================
namespace
{
struct StepCase
{
    int from; // -1: no preset selected
    bool next;
    int to;
};

class PresetSteps : public EditorTest, public ::testing::WithParamInterface<StepCase>
{
};
} // namespace

TEST_P (PresetSteps, WrapAroundTheEighteenPresets)
{
    const auto& c = GetParam();
    if (c.from >= 0)
    {
        processor.setCurrentProgram (c.from);
    }
    else
    {
        // A restored state may name no preset at all.
        processor.currentPreset = 99;
    }
    window->settle();
    window->tick();
    // An assertion, because the step below means nothing from a wrong start. It also shows that
    // the out-of-range 99 is read by the panel as no selection, -1.
    ASSERT_EQ (probe().selectedPreset(), c.from);

    window->click (c.next ? probe().nextKey() : probe().prevKey());
    window->tick();

    EXPECT_EQ (processor.currentPreset.load(), c.to);
    EXPECT_EQ (probe().selectedPreset(), c.to);
    EXPECT_EQ (processor.getProgramChoice(), static_cast<int> (kPresets[c.to].program));
    EXPECT_EQ (probe().readoutText(), juce::String (kPresets[c.to].name).toUpperCase());
}

// The rows from -1 need care: a plain (from - 1 + 18) % 18 would turn -1 into 16, but stepping
// back from no selection must reach the last preset, 17. Stepping forward from -1 reaches 0.
INSTANTIATE_TEST_SUITE_P (Editor, PresetSteps,
                          ::testing::Values (StepCase { 0, false, 17 }, StepCase { 17, true, 0 }, StepCase { 5, true, 6 },
                                             StepCase { 5, false, 4 }, StepCase { -1, false, 17 }, StepCase { -1, true, 0 }));

TEST_F (EditorTest, AProgramChangedWithThePanelClosedClearsThePresetStrip)
{
    close();
    hostSet (processor, "program", 4.0f);
    OpenEditor::settle();
    open();

    // The processor still names preset 0, a hall preset, while the program is now 4. The panel
    // therefore shows no preset as selected, and the program line falls back to the program's own
    // name.
    EXPECT_EQ (processor.currentPreset.load(), 0) << "nothing was loaded";
    EXPECT_EQ (probe().selectedPreset(), -1);
    EXPECT_EQ (probe().readoutText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")));
    EXPECT_EQ (probe().programLine(), "DOUBLE");
}

//==============================================================================
namespace
{
// JUCE opens a popup menu as a desktop window of its own, named "menu", so it is not among the
// editor's children. Null means no menu is showing, and the tests wait for both outcomes. The
// pointer is good only while the menu stays open.
juce::Component* findMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isShowing())
            return c;
    return nullptr;
}

// Depth-first search for an exact title, returning the first match or null. "SYMPHONY" and
// "DOUBLE" are each both a heading and a preset, and the heading comes first, so this cannot be
// used to choose those two presets.
juce::AccessibilityHandler* findMenuItem (juce::Component& menu, const juce::String& text)
{
    for (auto* child : menu.getChildren())
    {
        if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
            return handler;
        if (auto* found = findMenuItem (*child, text))
            return found;
    }
    return nullptr;
}

// Lists the menu's direct children in order, headings included, and marks a ticked item with a
// star: "WIDE SLAP*". The star is not part of the title, so findMenuItem must be given the name
// without it.
juce::StringArray menuItems (juce::Component& menu)
{
    juce::StringArray items;
    for (auto* child : menu.getChildren())
        if (auto* handler = child->getAccessibilityHandler())
            items.add (handler->getTitle() + (handler->getCurrentState().isChecked() ? "*" : ""));
    return items;
}
} // namespace

TEST_F (EditorTest, TheMenuListsThePresetsByProgramAndTicksTheCurrentOne)
{
    processor.setCurrentProgram (9);
    window->settle();
    window->tick();

    window->click (probe().readout());
    juce::Component* menu = nullptr;
    ASSERT_TRUE (waitFor ([&menu] { return (menu = findMenuWindow()) != nullptr; }));

    // Presets are grouped by program, not listed by index: PLATE 1.8 is preset 3, yet it comes
    // after all six hall presets.
    EXPECT_EQ (menuItems (*menu).joinIntoString ("|"),
               "HALL|HALL 2.6|SHORT HALL 1.0|LONG HALL 4.0|SNARE HALL|DARK CASTLE|TIGHT ROOM"
               "|PLATE|PLATE 1.8|BRIGHT PLATE|DARK PLATE|LONG PLATE 4.0"
               "|SLAP|SLAP 100/200|SLAP REPEATS|WIDE SLAP*|LONG ECHO"
               "|SYMPHONY|SYMPHONY|FAST SYMPHONY|WIDE LEAD|DOUBLE|DOUBLE");
    EXPECT_GE (menu->getWidth(), probe().readout().getWidth());

    // Choosing the ticked preset again loads it again.
    hostSet (processor, "ltime", 33.0f);
    auto* item = findMenuItem (*menu, "WIDE SLAP");
    ASSERT_NE (item, nullptr);
    // Pressing through the accessibility handler chooses the item without depending on where the
    // menu opened. The choice is delivered asynchronously, hence the wait and the settle that
    // follow.
    item->getActions().invoke (juce::AccessibilityActionType::press);
    ASSERT_TRUE (waitFor ([] { return findMenuWindow() == nullptr; }));
    OpenEditor::settle();

    // 500 is the preset's own value; had the ticked item been ignored, the 33 written above would
    // still be here.
    EXPECT_FLOAT_EQ (plain (processor, "ltime"), 500.0f);
    EXPECT_EQ (processor.currentPreset.load(), 9);
}

TEST_F (EditorTest, WideLeadFromTheMenuSwitchesToSymphonyWithoutLoadingSymphony)
{
    window->click (probe().readout());
    juce::Component* menu = nullptr;
    ASSERT_TRUE (waitFor ([&menu] { return (menu = findMenuWindow()) != nullptr; }));

    auto* item = findMenuItem (*menu, "WIDE LEAD");
    ASSERT_NE (item, nullptr);
    item->getActions().invoke (juce::AccessibilityActionType::press);
    ASSERT_TRUE (waitFor ([this] { return processor.currentPreset.load() == 12; }));
    OpenEditor::settle();
    // WIDE LEAD is preset 12 of program 3, whose key loads preset 10. This tick lets the panel see
    // the program change, and it must not answer by loading 10 over 12.
    window->tick();

    EXPECT_EQ (processor.getProgramChoice(), 3);
    EXPECT_EQ (processor.pendingPresetProgram.load(), -1);
    expectPresetLoaded (processor, 12);
    EXPECT_EQ (probe().readoutText(), "WIDE LEAD");
    EXPECT_EQ (probe().programLine(), "WIDE LEAD");
}

TEST_F (EditorTest, AMenuAnsweredAfterTheWindowClosedDoesNothing)
{
    window->click (probe().readout());
    juce::Component* menu = nullptr;
    ASSERT_TRUE (waitFor ([&menu] { return (menu = findMenuWindow()) != nullptr; }));
    // Closing the editor may delete the menu, and the item's handler with it. The SafePointer
    // turns null in that case, so the item is pressed only while its menu still exists.
    juce::Component::SafePointer<juce::Component> menuAlive (menu);
    auto* item = findMenuItem (*menu, "DARK CASTLE");
    ASSERT_NE (item, nullptr);

    close();
    if (menuAlive != nullptr)
        item->getActions().invoke (juce::AccessibilityActionType::press);
    testing_support::runMessages (100);
    // Removes a menu that is still open, so that it cannot turn up in a later test's
    // findMenuWindow().
    juce::PopupMenu::dismissAllActiveMenus();
    OpenEditor::settle();

    EXPECT_EQ (processor.currentPreset.load(), 0);
    EXPECT_FLOAT_EQ (plain (processor, "time"), 2.6f);
}

TEST_F (EditorTest, ADragAcrossThePresetStripDoesNotOpenTheMenu)
{
    const auto strip = window->at (probe().readout());
    window->drag (strip, strip.translated (40.0f, 0.0f));
    // The absence of a menu cannot be waited for, so the messages run for a fixed time in which
    // one could have opened.
    testing_support::runMessages (100);

    EXPECT_EQ (findMenuWindow(), nullptr);
}

//==============================================================================
// A component keeps its opacity as a byte.
constexpr float kAlphaStep = 1.0f / 255.0f;

TEST_F (EditorTest, NightDimsEveryControlButItsOwnKeyAndOutlivesTheWindow)
{
    window->click (probe().nightKey());
    EXPECT_TRUE (processor.nightMode.load());

    const auto expectDimmed = [this] (float alpha) {
        auto p = probe();
        for (int k = 0; k < norl::kNumPrograms; ++k)
            EXPECT_NEAR (p.programKey (k).getAlpha(), alpha, kAlphaStep);
        // "ldelay" is not on the panel in program 0: hidden knobs must be dimmed too, or they
        // would appear at full strength after a change of program.
        for (const auto* id : { "time", "ldelay", "mix", "output" })
            EXPECT_NEAR (p.knob (id).getAlpha(), alpha, kAlphaStep) << id;
        EXPECT_NEAR (p.detailKey().getAlpha(), alpha, kAlphaStep);
        EXPECT_NEAR (p.prevKey().getAlpha(), alpha, kAlphaStep);
        EXPECT_NEAR (p.nextKey().getAlpha(), alpha, kAlphaStep);
        EXPECT_NEAR (p.readout().getAlpha(), alpha, kAlphaStep);
        EXPECT_FLOAT_EQ (p.nightKey().getAlpha(), 1.0f);
    };
    // 0.08 * 255 = 20.4 is kept as 20, which reads back as about 0.0784; hence the tolerance of
    // one byte step.
    expectDimmed (0.08f);

    // The new editor has to take the night state from the processor, since the old editor is gone.
    close();
    open();
    EXPECT_TRUE (probe().nightKey().getToggleState());
    expectDimmed (0.08f);

    window->click (probe().nightKey());
    EXPECT_FALSE (processor.nightMode.load());
    expectDimmed (1.0f);
}

TEST_F (EditorTest, NightFollowsAcrossTwoEditorsOfOneProcessor)
{
    OpenEditor second (processor);
    ASSERT_TRUE (second.reveal());

    window->click (probe().nightKey());
    ASSERT_TRUE (processor.nightMode.load());
    second.tick();
    EXPECT_TRUE (second.probe().nightKey().getToggleState());
    EXPECT_NEAR (second.probe().programKey (0).getAlpha(), 0.08f, kAlphaStep);

    // Both panels follow the same parameters too.
    second.click (second.probe().programKey (2));
    window->tick();
    EXPECT_TRUE (probe().programKey (2).isLit());
    EXPECT_EQ (probe().visibleKnobs().joinIntoString (" "), "ltime rtime feedback mix output");
    // Preset 7 comes from the key pressed in the second panel; the first one only follows.
    EXPECT_EQ (processor.currentPreset.load(), 7);
}

TEST_F (EditorTest, DraggingAKnobUpRaisesItsParameterInOneUndoStep)
{
    auto& knob = probe().knob ("time");
    const auto centre = window->editor->getLocalPoint (&knob, juce::Point<float> (40.0f, 30.0f));
    const float before = plain (processor, "time");

    // Screen y grows downwards, so -44 is a drag upwards. All its moves must end up in one undo
    // step.
    window->drag (centre, centre.translated (0.0f, -44.0f));

    EXPECT_GT (plain (processor, "time"), before);
    EXPECT_TRUE (processor.getUndo().getManager().canUndo());
    processor.getUndo().undo();
    EXPECT_FLOAT_EQ (plain (processor, "time"), before);
}

// Wheel notches with no pause of half a second between them are one edit, undone at once; a
// pause makes the next notches an edit of their own.
TEST_F (EditorTest, ABurstOfWheelNotchesIsOneUndoStep)
{
    auto& knob = probe().knob ("mix");
    const auto centre = window->editor->getLocalPoint (&knob, juce::Point<float> (40.0f, 30.0f));
    const float before = plain (processor, "mix");
    const auto& history = processor.getUndo().getManager();

    for (int notch = 0; notch < 3; ++notch)
        window->wheel (centre);
    const float afterBurst = plain (processor, "mix");
    ASSERT_GT (afterBurst, before);

    // The step appears only once the burst is over, so this wait also marks the end of the burst.
    ASSERT_TRUE (waitFor ([&] { return history.canUndo(); }));
    const int oneStep = history.getNumberOfUnitsTakenUpByStoredCommands(); // a step with one change

    window->wheel (centre); // after the burst's step was made: a step of its own
    ASSERT_GT (plain (processor, "mix"), afterBurst);
    // JUCE reports the size of the history in units, not steps. Both steps change one parameter
    // and cost the same, so twice the first cost means exactly one more step.
    ASSERT_TRUE (waitFor ([&] { return history.getNumberOfUnitsTakenUpByStoredCommands() == 2 * oneStep; }));

    EXPECT_TRUE (processor.getUndo().undo());
    EXPECT_FLOAT_EQ (plain (processor, "mix"), afterBurst);
    EXPECT_TRUE (processor.getUndo().undo());
    EXPECT_FLOAT_EQ (plain (processor, "mix"), before);
    // A third undo finds nothing, which proves that the four notches made two steps and no more.
    EXPECT_FALSE (processor.getUndo().undo());
}

// Undo during a burst takes back the whole burst so far, at once.
TEST_F (EditorTest, UndoInTheMiddleOfAWheelBurstUndoesItAtOnce)
{
    auto& knob = probe().knob ("mix");
    const auto centre = window->editor->getLocalPoint (&knob, juce::Point<float> (40.0f, 30.0f));
    const float before = plain (processor, "mix");

    window->wheel (centre);
    window->wheel (centre);
    OpenEditor::settle();
    // Nothing waits for the pause here, so the undo arrives while the burst is still open and has
    // to close it first.
    EXPECT_TRUE (processor.getUndo().undo());
    EXPECT_FLOAT_EQ (plain (processor, "mix"), before);
}

// Typing into a knob's value box happens in the panel's own colours and font, centred as the box
// shows its value, not in the framework's defaults.
TEST_F (EditorTest, AValueBoxBeingEditedWearsThePanelsColoursAndFont)
{
    namespace col = norlui::cockpit::col;

    auto& knob = probe().knob ("time");
    juce::Label* box = nullptr;
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;
    ASSERT_NE (box, nullptr);

    box->showEditor();
    auto* typing = box->getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);

    EXPECT_EQ (typing->findColour (juce::TextEditor::backgroundColourId), col::glass2);
    EXPECT_EQ (typing->findColour (juce::TextEditor::textColourId), col::ink);
    EXPECT_EQ (typing->findColour (juce::TextEditor::focusedOutlineColourId), col::vfd);
    // Compared with the box's own font rather than a fixed name, so the test holds if the panel's
    // typeface changes.
    EXPECT_EQ (typing->getFont().getTypefaceName(), box->getFont().getTypefaceName());
    EXPECT_FLOAT_EQ (typing->getFont().getHeight(), 13.0f);
    EXPECT_EQ (typing->getJustificationType(), juce::Justification (juce::Justification::centred));

    // On screen: the box's left end, clear of the centred text, is the editing background.
    const auto shot = window->snapshot();
    const auto at = window->editor->getLocalPoint (typing, juce::Point<int> (5, typing->getHeight() / 2));
    EXPECT_EQ (shot.getPixelAt (at.x, at.y).getARGB(), col::glass2.getARGB());

    // True discards the text, so ending the edit writes nothing to the parameter.
    box->hideEditor (true);
}

// The pointer resting on a control shows its tooltip beside it, within the panel; moving along
// the panel takes the tip from control to control at once, and off the controls hides it. While
// a tip shows, or the pointer rests where there is none, nothing waits or polls.
TEST_F (EditorTest, ATipShowsWhereThePointerRestsAndFollowsItAlongThePanel)
{
    auto& tips = probe().tips();
    auto& time = probe().knob ("time");
    auto& high = probe().knob ("high");

    const auto onTime = window->at (time);
    window->mouseMove (onTime);
    EXPECT_TRUE (tips.isTipPending());
    EXPECT_TRUE (tips.getShownTip().isEmpty()) << "not before the pointer has rested";
    ASSERT_TRUE (waitFor ([&] { return tips.getShownTip().isNotEmpty(); }));
    EXPECT_EQ (tips.getShownTip(), time.getTooltip());
    EXPECT_FALSE (tips.isTipPending());
    EXPECT_TRUE (window->editor->getLocalBounds().contains (tips.getBounds()));
    // Measured from the tip's centre to the pointer, so a tip that stayed inside the panel but
    // opened far from the knob fails.
    EXPECT_LT (tips.getBounds().toFloat().getCentre().getDistanceFrom (onTime), 200.0f);

    window->mouseMove (window->at (high));
    EXPECT_EQ (tips.getShownTip(), high.getTooltip()) << "at once, from one control to the next";

    window->mouseMove ({ 4.0f, 4.0f }); // the panel's margin, which has no tip
    EXPECT_TRUE (tips.getShownTip().isEmpty());
    EXPECT_FALSE (tips.isTipPending());
}

// A click or a wheel notch puts the tip away until the pointer moves on to another control.
TEST_F (EditorTest, AClickPutsTheTipAwayUntilThePointerMovesOn)
{
    auto& tips = probe().tips();
    auto& night = probe().nightKey();
    auto& detail = probe().detailKey();

    window->mouseMove (window->at (night));
    ASSERT_TRUE (waitFor ([&] { return tips.getShownTip().isNotEmpty(); }));

    window->click (night);
    EXPECT_TRUE (tips.getShownTip().isEmpty());
    // The key is 82 wide, so moving 20 to the side stays on it and must not start the wait again.
    window->mouseMove (window->at (night) + juce::Point<float> (20.0f, 0.0f));
    EXPECT_FALSE (tips.isTipPending()) << "the same control's tip stays away";

    window->mouseMove (window->at (detail));
    ASSERT_TRUE (waitFor ([&] { return tips.getShownTip().isNotEmpty(); }));
    EXPECT_EQ (tips.getShownTip(), detail.getTooltip());
    window->click (night); // back to NIGHT's previous state
}
