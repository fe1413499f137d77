#include "EditorRig.h"

using namespace editortest;

namespace
{
class Keyboard : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        trace = std::make_unique<TraceCapture> (processor);
    }

    /** Drags the TIME knob up by a fifth of its range. */
    void turnTime()
    {
        auto& knob = probe().knob ("time");
        const auto dial = window->editor->getLocalPoint (&knob, juce::Point<float> (40.0f, 30.0f));
        window->drag (dial, dial.translated (0.0f, -44.0f));
    }

    juce::String lastLine() const { return trace->lines()[trace->lines().size() - 1]; }

    std::unique_ptr<TraceCapture> trace;
};

// Plain data rather than juce::KeyPress: the framework counts its objects as leaked when a static
// table outlives its leak check.
struct KeyCase
{
    const char* name;
    int keyCode;
    int modifiers;
    juce::juce_wchar text;
    bool consumed;

    juce::KeyPress key() const { return juce::KeyPress (keyCode, juce::ModifierKeys (modifiers), text); }
};

void PrintTo (const KeyCase& c, std::ostream* os) { *os << c.name; }

class UndoKeys : public Keyboard, public ::testing::WithParamInterface<KeyCase>
{
};
} // namespace

// On this platform the command modifier is Ctrl itself, so Ctrl+Z is the undo key.
TEST_P (UndoKeys, OnlyCtrlZWithOrWithoutShiftIsTaken)
{
    const auto& c = GetParam();
    turnTime();
    const float turned = plain (processor, "time");

    EXPECT_EQ (window->press (c.key()), c.consumed);
    EXPECT_EQ (plain (processor, "time") != turned, c.consumed && ! c.key().getModifiers().isShiftDown());
}

// As the window system reports them: with Ctrl held the text is a control character.
constexpr int kCtrl = juce::ModifierKeys::ctrlModifier;
constexpr int kShift = juce::ModifierKeys::shiftModifier;
constexpr int kAlt = juce::ModifierKeys::altModifier;

INSTANTIATE_TEST_SUITE_P (Editor, UndoKeys,
                          ::testing::Values (KeyCase { "CtrlZ", 'z', kCtrl, 0x1a, true },
                                             KeyCase { "CtrlShiftZ", 'Z', kCtrl | kShift, 0x1a, true },
                                             KeyCase { "CtrlAltZ", 'z', kCtrl | kAlt, 0x1a, false },
                                             KeyCase { "ZAlone", 'z', 0, 'z', false },
                                             KeyCase { "CtrlY", 'y', kCtrl, 0x19, false }),
                          [] (const auto& test) { return std::string (test.param.name); });

TEST_F (Keyboard, UndoAndRedoAKnobTurn)
{
    const float before = plain (processor, "time");
    turnTime();
    const float turned = plain (processor, "time");
    ASSERT_GT (turned, before);

    EXPECT_TRUE (window->press (OpenEditor::ctrlZ()));
    EXPECT_FLOAT_EQ (plain (processor, "time"), before);
    EXPECT_EQ (lastLine(), "undo");

    EXPECT_TRUE (window->press (OpenEditor::ctrlZ (true)));
    EXPECT_FLOAT_EQ (plain (processor, "time"), turned);
    EXPECT_EQ (lastLine(), "redo");

    // The display follows the undo through the timer.
    window->press (OpenEditor::ctrlZ());
    window->tick();
    EXPECT_EQ (probe().parameterLine(), "TIME = 2.6S");
}

TEST_F (Keyboard, AnEmptyHistoryStillTakesTheKey)
{
    EXPECT_TRUE (window->press (OpenEditor::ctrlZ()));
    EXPECT_EQ (lastLine(), "undo (nothing to undo)");
    EXPECT_TRUE (window->press (OpenEditor::ctrlZ (true)));
    EXPECT_EQ (lastLine(), "redo (nothing to redo)");
}

TEST_F (Keyboard, UndoingAProgramKeyRestoresTheOldSettingsWithoutLoadingAPreset)
{
    hostSet (processor, "time", 5.0f); // automation: not an undo step
    window->click (probe().programKey (2));
    ASSERT_EQ (processor.currentPreset.load(), 7);

    EXPECT_TRUE (window->press (OpenEditor::ctrlZ()));
    window->tick();

    EXPECT_EQ (processor.getProgramChoice(), 0);
    EXPECT_FLOAT_EQ (plain (processor, "time"), 5.0f) << "HALL's first preset would have set 2.6";
    EXPECT_EQ (processor.pendingPresetProgram.load(), -1);
    EXPECT_TRUE (probe().programKey (0).isLit());
    EXPECT_EQ (probe().visibleKnobs().joinIntoString (" "), "time predelay high mix output");
    // Undo restores values only: the preset index still names SLAP's, which no longer applies.
    EXPECT_EQ (probe().readoutText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")));

    EXPECT_TRUE (window->press (OpenEditor::ctrlZ (true)));
    window->tick();
    EXPECT_EQ (processor.getProgramChoice(), 2);
    EXPECT_FLOAT_EQ (plain (processor, "ltime"), 100.0f);
    EXPECT_EQ (probe().readoutText(), "SLAP 100/200");
}

TEST_F (Keyboard, AValueBoxKeepsTheFocusWhileItIsEdited)
{
    auto& knob = probe().knob ("time");
    const auto valueBox = window->editor->getLocalPoint (&knob, juce::Point<float> (40.0f, 78.0f));

    window->click (valueBox);
    auto* field = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
    ASSERT_NE (field, nullptr) << "a click in the value box opens it for typing";

    // A second click, to place the caret, leaves the field its focus.
    window->click (valueBox.translated (8.0f, 0.0f));
    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), field);

    field->selectAll();
    for (const auto c : juce::String ("3.5"))
        window->press (juce::KeyPress (c, juce::ModifierKeys(), c));
    window->press (juce::KeyPress (juce::KeyPress::returnKey));

    EXPECT_FLOAT_EQ (plain (processor, "time"), 3.5f);

    // A click on the panel gives the focus back to the editor, where Ctrl+Z undoes the typing.
    window->click (probe().prevKey().getBounds().getBottomLeft().toFloat().translated (-20.0f, 0.0f));
    EXPECT_TRUE (window->editor->hasKeyboardFocus (false));
    EXPECT_TRUE (window->press (OpenEditor::ctrlZ()));
    EXPECT_FLOAT_EQ (plain (processor, "time"), 2.6f);
}

// However the value box closes, the undo keys reach the editor again at once: in a host's or the
// application's window the editor is not the window itself, and a key that no component has the
// focus for goes to the window, never down to the editor.
TEST_F (Keyboard, TheUndoKeysWorkAgainOnceAValueBoxCloses)
{
    const struct
    {
        const char* name;
        int closingKey;
    } cases[] = { { "Return", juce::KeyPress::returnKey }, { "Escape", juce::KeyPress::escapeKey } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        turnTime();
        const float turned = plain (processor, "time");

        auto& knob = probe().knob ("time");
        window->click (window->editor->getLocalPoint (&knob, juce::Point<float> (40.0f, 78.0f)));
        auto* field = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
        ASSERT_NE (field, nullptr);
        field->setText ("3.5", false);

        // While the box is open, Ctrl+Z is the box's own: the knob turn stays.
        window->press (OpenEditor::ctrlZ());
        EXPECT_FLOAT_EQ (plain (processor, "time"), turned);

        field->setText ("3.5", false);
        window->press (juce::KeyPress (c.closingKey));
        EXPECT_FLOAT_EQ (plain (processor, "time"), c.closingKey == juce::KeyPress::returnKey ? 3.5f : turned);
        EXPECT_TRUE (window->editor->hasKeyboardFocus (false)) << "the focus went nowhere";

        // Ctrl+Z undoes what the box typed (Return) or the knob turn (Escape).
        EXPECT_TRUE (window->press (OpenEditor::ctrlZ()));
        window->press (OpenEditor::ctrlZ());
        EXPECT_FLOAT_EQ (plain (processor, "time"), 2.6f);
    }
}

TEST_F (Keyboard, AClickOnAControlLeavesTheFocusWithTheEditor)
{
    window->click (probe().programKey (1));
    EXPECT_TRUE (window->editor->hasKeyboardFocus (false));

    turnTime();
    EXPECT_TRUE (window->editor->hasKeyboardFocus (false));
}

namespace
{
juce::String titleOf (juce::Component* c)
{
    if (c == nullptr)
        return "(nothing)";
    if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
        return "(a value box)";
    auto* handler = c->getAccessibilityHandler();
    return handler != nullptr ? handler->getTitle() : c->getName();
}

juce::KeyPress key (int code, int modifiers = 0) { return juce::KeyPress (code, juce::ModifierKeys (modifiers), 0); }
} // namespace

// Tab goes through the controls in panel order, knobs included, and never opens a value box by
// itself; Shift+Tab goes back.
TEST_F (Keyboard, TabVisitsTheControlsInPanelOrder)
{
    window->editor->grabKeyboardFocus();
    juce::StringArray visited;
    for (int i = 0; i < 15; ++i)
    {
        window->press (key (juce::KeyPress::tabKey));
        visited.add (titleOf (juce::Component::getCurrentlyFocusedComponent()));
    }
    EXPECT_EQ (visited.joinIntoString (", "), "Previous preset, Next preset, " + juce::String (kPresets[0].name)
                                                  + ", Night, Hall, Plate, Slap, Symphony, Double, Detail, "
                                                    "Time, Delay, High, Mix, Output");

    window->press (key (juce::KeyPress::tabKey, kShift));
    EXPECT_EQ (titleOf (juce::Component::getCurrentlyFocusedComponent()), "Mix");

    // The knobs of another program take their places in the order, and Tab comes round to the
    // first control after the last.
    window->click (probe().programKey (2));
    window->editor->grabKeyboardFocus();
    visited.clear();
    for (int i = 0; i < 15; ++i)
    {
        window->press (key (juce::KeyPress::tabKey));
        visited.add (titleOf (juce::Component::getCurrentlyFocusedComponent()));
    }
    EXPECT_TRUE (
        visited.joinIntoString (", ").endsWith ("Slap, Symphony, Double, Left, Right, Feedback, Mix, Output, Previous preset"))
        << visited.joinIntoString (", ");
}

// A focused knob: the arrows step a hundredth of its travel (Shift a thousandth), Home and End go
// to its ends, a burst of keys is one undo step, and only Return opens its value box.
TEST_F (Keyboard, AFocusedKnobMovesWithTheArrowKeys)
{
    auto& knob = probe().knob ("mix");
    knob.grabKeyboardFocus();
    const auto position = [&knob] { return knob.valueToProportionOfLength (knob.getValue()); };
    const double start = position();

    const struct
    {
        const char* name;
        juce::KeyPress key;
        double step;
    } steps[] = { { "Up", key (juce::KeyPress::upKey), 0.01 },
                  { "Right", key (juce::KeyPress::rightKey), 0.01 },
                  { "Shift+Up", key (juce::KeyPress::upKey, kShift), 0.001 },
                  { "Down", key (juce::KeyPress::downKey), -0.01 },
                  { "Shift+Left", key (juce::KeyPress::leftKey, kShift), -0.001 } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        const double before = position();
        EXPECT_TRUE (window->press (s.key));
        EXPECT_NEAR (position() - before, s.step, 1.0e-4);
    }

    EXPECT_TRUE (window->press (OpenEditor::ctrlZ())) << "the undo keys pass a focused knob by";
    EXPECT_NEAR (position(), start, 1.0e-6) << "the burst of keys is one undo step";

    window->press (key (juce::KeyPress::endKey));
    EXPECT_EQ (knob.getValue(), knob.getMaximum());
    window->press (key (juce::KeyPress::homeKey));
    EXPECT_EQ (knob.getValue(), knob.getMinimum());

    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &knob);
    window->press (key (juce::KeyPress::returnKey));
    EXPECT_EQ (titleOf (juce::Component::getCurrentlyFocusedComponent()), "(a value box)");
    window->press (key (juce::KeyPress::escapeKey));
}

// Space and Return press a focused key; Return opens the preset menu from the strip.
TEST_F (Keyboard, SpaceOrReturnPressesTheFocusedControl)
{
    const struct
    {
        const char* name;
        int code;
        int program;
    } presses[] = { { "Space", juce::KeyPress::spaceKey, 2 }, { "Return", juce::KeyPress::returnKey, 4 } };
    for (const auto& p : presses)
    {
        SCOPED_TRACE (p.name);
        probe().programKey (p.program).grabKeyboardFocus();
        window->press (key (p.code));
        OpenEditor::settle();
        EXPECT_EQ (processor.getProgramChoice(), p.program);
    }

    probe().nightKey().grabKeyboardFocus();
    window->press (key (juce::KeyPress::spaceKey));
    OpenEditor::settle();
    EXPECT_TRUE (processor.nightMode.load());

    probe().readout().grabKeyboardFocus();
    window->press (key (juce::KeyPress::returnKey));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "Return on the strip opens the preset menu";
    OpenEditor::settle();
}

// The control with the keyboard focus wears a mark; without the focus it looks as before.
TEST_F (Keyboard, TheFocusedControlIsMarked)
{
    window->editor->grabKeyboardFocus();
    const auto plain = window->snapshot();

    for (auto* control : std::initializer_list<juce::Component*> { &probe().programKey (1), &probe().knob ("time"),
                                                                   &probe().readout(), &probe().prevKey() })
    {
        SCOPED_TRACE (titleOf (control).toStdString());
        control->grabKeyboardFocus();
        ASSERT_TRUE (control->hasKeyboardFocus (false));
        const auto focused = window->snapshot();
        const auto area = control->getBoundsInParent();
        int differ = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                differ += focused.getPixelAt (x, y) != plain.getPixelAt (x, y) ? 1 : 0;
        EXPECT_GT (differ, 40);

        window->editor->grabKeyboardFocus();
        EXPECT_EQ (window->snapshot().getPixelAt (area.getCentreX(), area.getY() + 1),
                   plain.getPixelAt (area.getCentreX(), area.getY() + 1));
    }
}
