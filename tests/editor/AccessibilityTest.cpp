#include "EditorRig.h"

#include <map>
#include <stdexcept>
#include <utility>

using namespace editortest;

namespace
{
class Accessibility : public EditorTest
{
protected:
    static juce::AccessibilityHandler& handlerOf (juce::Component& c)
    {
        auto* handler = c.getAccessibilityHandler();
        if (handler == nullptr)
            throw std::runtime_error ("no accessibility handler for " + c.getName().toStdString());
        return *handler;
    }

    static juce::String valueOf (juce::Component& c)
    {
        auto* value = handlerOf (c).getValueInterface();
        return value != nullptr ? value->getCurrentValueAsString() : "(no value)";
    }

    /** The editor's children that read out a display, by title. */
    std::map<juce::String, juce::Component*> displayTexts() const
    {
        std::map<juce::String, juce::Component*> texts;
        for (auto* child : window->editor->getChildren())
            if (auto* handler = child->getAccessibilityHandler();
                handler != nullptr && handler->getRole() == juce::AccessibilityRole::staticText)
                texts[handler->getTitle()] = child;
        return texts;
    }
};
} // namespace

// Every knob says its caption as a word, describes itself with its tooltip and reports the text
// its value box shows.
TEST_F (Accessibility, KnobsHaveTheirCaptionTooltipAndValueText)
{
    const std::pair<const char*, const char*> titles[] = { { "time", "Time" },    { "predelay", "Delay" },
                                                           { "lfine", "L fine" }, { "feedback", "Feedback" },
                                                           { "mix", "Mix" },      { "output", "Output" } };
    for (const auto& [id, title] : titles)
    {
        SCOPED_TRACE (id);
        auto& knob = probe().knob (id);
        auto& handler = handlerOf (knob);
        EXPECT_EQ (handler.getTitle(), title);
        EXPECT_EQ (handler.getDescription(), knob.getTooltip());
        EXPECT_TRUE (handler.getDescription().isNotEmpty());
        EXPECT_EQ (valueOf (knob), knob.getTextFromValue (knob.getValue()));
    }

    hostSet (processor, "time", 4.0f);
    OpenEditor::settle();
    EXPECT_EQ (valueOf (probe().knob ("time")), probe().knob ("time").getTextFromValue (4.0));
}

// The program keys are one choice: each is a radio button, and only the selected one is checked,
// whoever changed the program.
TEST_F (Accessibility, ProgramKeysSayWhichIsSelected)
{
    const auto checked = [this] {
        juce::String which;
        for (int program = 0; program < 5; ++program)
        {
            auto& handler = handlerOf (probe().programKey (program));
            EXPECT_EQ (handler.getRole(), juce::AccessibilityRole::radioButton);
            if (handler.getCurrentState().isChecked())
                which << handler.getTitle() << " ";
        }
        return which.trim();
    };

    EXPECT_EQ (checked(), "Hall");

    hostSet (processor, "program", 3.0f);
    OpenEditor::settle();
    window->tick();
    EXPECT_EQ (checked(), "Symphony");

    // Pressing a key through its handler is a click: SLAP loads its first preset.
    handlerOf (probe().programKey (2)).getActions().invoke (juce::AccessibilityActionType::press);
    OpenEditor::settle();
    EXPECT_EQ (processor.getProgramChoice(), 2);
    EXPECT_EQ (checked(), "Slap");
}

TEST_F (Accessibility, NightAndDetailAreToggles)
{
    for (auto* key : { &probe().nightKey(), &probe().detailKey() })
    {
        auto& handler = handlerOf (*key);
        SCOPED_TRACE (handler.getTitle().toStdString());
        EXPECT_EQ (handler.getRole(), juce::AccessibilityRole::toggleButton);
        EXPECT_FALSE (handler.getCurrentState().isChecked());
        EXPECT_EQ (valueOf (*key), "Off");

        handler.getActions().invoke (juce::AccessibilityActionType::toggle);
        OpenEditor::settle();
        EXPECT_TRUE (handler.getCurrentState().isChecked());
        EXPECT_EQ (valueOf (*key), "On");
    }

    // Toggled through its handler, NIGHT does what a click does.
    EXPECT_TRUE (processor.nightMode.load());
    EXPECT_TRUE (probe().visibleKnobs().contains ("lpf")) << "DETAIL shows HALL's input filters";
}

TEST_F (Accessibility, ThePresetStripIsAButtonNamedForItsPreset)
{
    auto& handler = handlerOf (probe().readout());
    EXPECT_EQ (handler.getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ (handler.getTitle(), kPresets[0].name);

    // A program change from the host leaves the HALL preset behind.
    hostSet (processor, "program", 1.0f);
    OpenEditor::settle();
    window->tick();
    EXPECT_EQ (handler.getTitle(), "No preset");

    handler.getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "pressing the strip opens the preset menu";
    OpenEditor::settle();
}

// The program number and the two display lines read as text, and follow the panel.
TEST_F (Accessibility, TheDisplaysReadAsText)
{
    auto texts = displayTexts();
    ASSERT_EQ (texts.size(), 3u);
    const auto read = [&texts] (const char* title) { return valueOf (*texts.at (title)); };

    EXPECT_EQ (read ("Program number"), "01");
    EXPECT_EQ (read ("Program"), probe().programLine());
    EXPECT_EQ (read ("Parameter"), probe().parameterLine());
    EXPECT_EQ (read ("Parameter"), "TIME = 2.6S");

    auto& mix = probe().knob ("mix");
    hostSet (processor, "mix", static_cast<float> (0.5 * (mix.getMinimum() + mix.getMaximum())));
    OpenEditor::settle();
    window->tick();
    EXPECT_EQ (read ("Parameter"), probe().parameterLine());
    EXPECT_TRUE (read ("Parameter").startsWith ("MIX")) << read ("Parameter");

    hostSet (processor, "program", 4.0f);
    OpenEditor::settle();
    window->tick();
    EXPECT_EQ (read ("Program number"), "05");
}
