#pragma once

#include <NORLUI.h>
#include <PluginProcessor.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

/** The front panel: five program keys, a preset strip with PREV and NEXT, NIGHT and DETAIL, the
    knobs of the current program plus MIX and OUTPUT, and three displays (program number, two
    text lines, level meter), in one fixed 860 x 404 window.

    Everything here runs on the message thread. The editor keeps nothing that must outlive it:
    parameters, the loaded preset and night mode live in the processor, so a host may close and
    reopen the panel, or open two at once, and each shows the same unit. A 30 Hz timer polls the
    processor for what changes elsewhere (meters, presets loaded by the host, undo, night set by
    another editor) and keeps the panel hidden behind an opaque cover until its fonts are warm.
*/
class TLEditor final : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit TLEditor (TL01Processor&);
    ~TLEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    /** Ctrl+Z (Cmd+Z where the command key is a key of its own) undoes, with Shift redoes. */
    bool keyPressed (const juce::KeyPress&) override;
    /** Lays out every control; the program and DETAIL decide which knobs show. */
    void resized() override;

    /** The 30 Hz poll: reveal, night, meters, preset strip, program, moved knobs, display lines. */
    void timerCallback() override;

    /** Every area the last timer tick repainted: nothing when nothing changed. */
    const juce::RectangleList<int>& getTickRepaints() const noexcept { return tickRepaints; }

    /** Applies the processor's night mode to the controls and repaints. */
    void applyNight();

    /** Opens the grouped preset menu under the preset strip; returns at once. */
    void showPresetMenu();

    /** How much of its strength a dimmed control, or a painted caption, keeps at night. */
    static constexpr float kNightAlpha = 0.08f;

    /** Panel names of the programs, by program index: key captions and the display's fallback. */
    static constexpr std::array<const char*, norl::kNumPrograms> programNames = [] {
        std::array<const char*, norl::kNumPrograms> names {};
        for (size_t i = 0; i < names.size(); ++i)
            names[i] = norl::kProgramNames[i].panel;
        return names;
    }();

    //==============================================================================
    /** The preset strip: a glass window with the current preset's name that opens the preset
        menu when clicked. It keeps no state: what it shows comes from textSource. */
    class Readout final : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        Readout();

        /** The text to show; empty when unset. */
        std::function<juce::String()> textSource;

        /** Called on a click (a press and release without a drag). */
        std::function<void()> onClick;

        /** What a screen reader calls the strip: the preset's name as the list gives it. */
        std::function<juce::String()> titleSource;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        /** With the keyboard focus, Return or Space opens the menu as a click does. */
        bool keyPressed (const juce::KeyPress&) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;
        void paint (juce::Graphics&) override;

    private:
        /** A button titled with the preset's name, pressed as a click. */
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Readout)
    };

    /** What one of the displays reads, for screen readers: it lies over the display and draws
        nothing, since the panel draws the display. */
    class DisplayText final : public juce::Component
    {
    public:
        DisplayText (const juce::String& title, std::function<juce::String()> text);

        /** Tells a screen reader that what the display reads has changed. */
        void changed();

        std::function<juce::String()> textSource;

    private:
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayText)
    };

    /** The opaque room-coloured cover that hides the controls until the panel is revealed. */
    class Cover final : public juce::Component
    {
    public:
        Cover() = default;
        void paint (juce::Graphics&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Cover)
    };

    /** Gives the editor the keyboard focus when anything on the panel is pressed, so that undo
        works without a text field; text fields keep their own focus. */
    class ClickFocus final : public juce::MouseListener
    {
    public:
        explicit ClickFocus (TLEditor& owner) : editor (owner) {}
        void mouseDown (const juce::MouseEvent&) override;

    private:
        TLEditor& editor;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickFocus)
    };

    /** Writes the editor's last trace line from its destructor. As the first member it goes
        last, after every control and the look. */
    /** The tooltips of the panel's controls, shown in the panel beside the pointer once it has
        rested on a control for a while. Driven by the panel's own mouse events and a one-shot
        timer, so that a panel the pointer leaves alone polls nothing: the framework's tooltip
        window asks where the mouse is eight times a second, and has the desktop ask ten times a
        second, for as long as it exists. Neither the framework's standalone window nor most
        Linux hosts show tooltips by themselves. */
    class Tips final : public juce::Component, private juce::Timer
    {
    public:
        Tips (juce::Component& panel, int delayMs);
        ~Tips() override;

        void paint (juce::Graphics&) override;

        /** The tip shown now; empty while none is. */
        const juce::String& getShownTip() const noexcept { return shown; }

        /** Hides the tip shown, if any, until the pointer next moves. */
        void hideTip();

        /** Whether a tip waits for the pointer to rest: the only time anything runs. */
        bool isTipPending() const noexcept { return isTimerRunning(); }

        // The panel's mouse events, for which it listens: it takes none of its own.
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    private:
        void timerCallback() override;

        void pointerAt (const juce::MouseEvent&);
        void show();
        void hide();

        juce::Component& panel;
        const int delay;
        juce::Component::SafePointer<juce::Component> under;
        juce::Point<int> pointer; // in the panel
        juce::String shown;
        juce::uint32 hiddenAt = 0;
        bool dismissed = false; // by a click or the wheel, until the pointer moves to another control

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tips)
    };

    class GoneMark final
    {
    public:
        explicit GoneMark (TL01Processor& p) : processor (p) {}
        ~GoneMark();

    private:
        TL01Processor& processor;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GoneMark)
    };

    /** One knob with its parameter binding and the caption drawn under it. */
    struct KnobBox
    {
        std::unique_ptr<norlui::Knob> knob;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
        juce::String label;
    };

private:
    friend class TLEditorProbe; // the editor tests read the display and meter state

    void programSelected();
    void stepPreset (int direction);
    void loadPreset (int index);
    void presetChosen (int result);
    void updateLines (norl::Program program, const std::vector<juce::String>& moved, bool programShownAfresh);
    void reveal (double waited);
    void addKnobBox (const char* id, const char* label, const char* tooltip);
    std::vector<juce::String> knobSetFor (norl::Program program, bool detail) const;

    /** The program the hidden box selects; none while its selection is empty. */
    std::optional<norl::Program> selectedProgram() const;
    bool isKnobVisible (const juce::String& id) const;
    /** The program display's two digits, 01 to 05. */
    juce::String programNumber() const;
    /** The three bars of the level meter: IN, OUT L, OUT R. */
    std::array<juce::Rectangle<float>, 3> meterBars() const;
    /** What a meter bar shows at its present level and hold. */
    norlui::cockpit::SegMeterLights meterLights (size_t meter) const;
    /** Repaints an area for the timer, noting it in tickRepaints. */
    void repaintForTick (juce::Rectangle<int> area);

    // Declaration order is destruction order in reverse: goneMark writes its line once
    // everything else has gone.
    GoneMark goneMark;
    Cover cover;
    bool revealed = false;
    bool inputContextPatched = false;
    double revealClockStart = 0.0;
    ClickFocus clickFocus { *this };
    // Named apart from the base class's `processor`, which is the plain AudioProcessor.
    TL01Processor& processorRef;
    juce::AudioProcessorValueTreeState& parameters;
    juce::SharedResourcePointer<norlui::Fonts> fonts;
    norlui::cockpit::Look look;

    juce::ComboBox programBox, presetBox;
    std::unique_ptr<juce::ComboBoxParameterAttachment> programAttachment;
    std::vector<std::unique_ptr<norlui::cockpit::Key>> programKeys;
    norlui::cockpit::Key prevKey { "PREV", false, -1 }, nextKey { "NEXT", false, 1 }, nightKey { "NIGHT", true, 0 },
        detailKey { "DETAIL", true, 0 };
    Readout readout;
    std::map<juce::String, std::unique_ptr<KnobBox>> knobs;
    // What the displays read, for screen readers: each text exactly as the panel draws it.
    DisplayText programNumberText { "Program number", [this] { return programNumber(); } };
    DisplayText programLineText { "Program", [this] { return programLine; } };
    DisplayText parameterLineText { "Parameter", [this] { return parameterLine; } };

    juce::Rectangle<float> panel, programWindow, parameterWindow, meterWindow, keysArea, knobsArea, outputArea;
    juce::String programLine, parameterLine, focusId;
    std::map<juce::String, float> lastValues;
    float controlsTop = 400.0f;
    std::optional<norl::Program> lastProgram;
    // The program and preset load the display last showed, and for how many more ticks the first
    // knob moves still count as part of that load: a load made on a host's thread reaches the
    // knobs through the message queue, possibly a tick after the program.
    std::optional<norl::Program> shownProgram;
    int shownPresetLoads = 0, loadTicksLeft = 0;
    std::array<float, 3> levels {}, holds {};
    std::array<int, 3> holdTicks {};
    // What the meter bars and the program keys' lamps last showed: a tick repaints only what
    // changed, so an idle panel draws nothing.
    std::array<norlui::cockpit::SegMeterLights, 3> metersShown {};
    std::array<bool, norl::kNumPrograms> lampsShown {};
    juce::RectangleList<int> tickRepaints;
    bool nightShown = false;

    Tips tips { *this, 700 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TLEditor)
};
