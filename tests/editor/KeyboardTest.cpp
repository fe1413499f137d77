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

void PrintTo (const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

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
                          ::testing::Values (KeyCase{ "CtrlZ", 'z', kCtrl, 0x1a, true },
                                             KeyCase{ "CtrlShiftZ", 'Z', kCtrl | kShift, 0x1a, true },
                                             KeyCase{ "CtrlAltZ", 'z', kCtrl | kAlt, 0x1a, false },
                                             KeyCase{ "ZAlone", 'z', 0, 'z', false },
                                             KeyCase{ "CtrlY", 'y', kCtrl, 0x19, false }),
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

TEST_F (Keyboard, AClickOnAControlLeavesTheFocusWithTheEditor)
{
    window->click (probe().programKey (1));
    EXPECT_TRUE (window->editor->hasKeyboardFocus (false));

    turnTime();
    EXPECT_TRUE (window->editor->hasKeyboardFocus (false));
}
