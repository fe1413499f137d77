#include "TLEditor.h"

#include <functional>

namespace
{
constexpr int kWidth = 860;
constexpr int kHeight = 404;

// Caption size of the keys whose captions are longest.
constexpr float kLongCaptionSize = 9.5f;

// Tab reaches the knobs after the keys, which number fewer than this.
constexpr int kFirstKnobFocusOrder = 100;

// Wheel notches or arrow keys on one knob with no longer pause than this between them make one
// edit.
constexpr int kNudgeBurstMs = 500;

const char* const kProgramTooltips[norl::kNumPrograms] = {
    "Hall: the big digital hall",   "Plate: dense and bright",
    "Slap: left and right repeats", "Symphony: three moving voices, wide chorus",
    "Double: the detune doubler",
};

struct KnobRow
{
    norl::Param param;
    const char* label;
    const char* tooltip;
};

// In creation order.
constexpr KnobRow kKnobTable[] = {
    { norl::Param::time, "TIME", "Reverb time: how long the mids take to fall 60 dB" },
    { norl::Param::predelay, "DELAY", "Time before the first reflection" },
    { norl::Param::high, "HIGH", "How long the treble lasts compared with the mids (1.0 = the program's own)" },
    { norl::Param::lpf, "LPF", "Low-pass on the way in (THRU at the top)" },
    { norl::Param::hpf, "HPF", "High-pass on the way in (THRU at the bottom)" },
    { norl::Param::ltime, "LEFT", "Left repeat time" },
    { norl::Param::rtime, "RIGHT", "Right repeat time" },
    { norl::Param::feedback, "FEEDBACK", "How long the repeats go on; they darken as they fade" },
    { norl::Param::speed, "SPEED", "How fast the three voices move" },
    { norl::Param::depth, "DEPTH", "How far the voices move; high depth pins them for a touch of flange" },
    { norl::Param::lpitch, "L PITCH", "Left shift in semitones" },
    { norl::Param::lfine, "L FINE", "Left shift in cents (factory setting: +8)" },
    { norl::Param::rpitch, "R PITCH", "Right shift in semitones" },
    { norl::Param::rfine, "R FINE", "Right shift in cents (factory setting: -8)" },
    { norl::Param::ldelay, "L DELAY", "Extra delay on the left, on top of the shifter's own" },
    { norl::Param::rdelay, "R DELAY", "Extra delay on the right, on top of the shifter's own" },
    { norl::Param::mix, "MIX", "Dry/wet. 100 % on a bus" },
    { norl::Param::output, "OUTPUT", "Output level" },
};

std::vector<juce::String> idsOf (std::initializer_list<norl::Param> params)
{
    std::vector<juce::String> ids;
    for (const auto p : params)
        ids.emplace_back (norl::idOf (p));
    return ids;
}

const juce::AudioProcessor::ChangeDetails programChanged = juce::AudioProcessor::ChangeDetails().withProgramChanged (true);
} // namespace

//==============================================================================
TLEditor::TLEditor (TL01Processor& p) : AudioProcessorEditor (p), goneMark (p), processorRef (p), parameters (p.parameters)
{
    // The panel stays hidden until its fonts are warm: a warm-up that still waits begins now.
    norlui::warmFontsNow();
    setLookAndFeel (&look);

    // The selected program, held by a hidden box that follows the "program" parameter.
    programBox.addItemList (norl::programChoices(), 1);
    programAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (
        *parameters.getParameter (norl::idOf (norl::Param::program)), programBox, nullptr);
    programBox.onChange = [this] { programSelected(); };
    programBox.setAccessible (false); // the program keys say which program is selected
    addChildComponent (programBox);
    lastProgram = selectedProgram();
    shownProgram = lastProgram;
    shownPresetLoads = processorRef.presetLoads.load();

    for (int i = 0; i < kNumPresets; ++i)
        presetBox.addItem (kPresets[i].name, i + 1);
    presetBox.setSelectedItemIndex (processorRef.currentPreset.load(), juce::dontSendNotification);
    presetBox.setAccessible (false); // the preset strip names the preset
    addChildComponent (presetBox);

    for (int i = 0; i < norl::kNumPrograms; ++i)
    {
        const auto program = static_cast<norl::Program> (i);
        auto key = std::make_unique<norlui::cockpit::Key> (norl::namesOf (program).panel, true, 0);
        key->isLit = [this, program] { return selectedProgram() == program; };
        // A key picks a program with its first preset; the lit key pressed again changes nothing.
        key->onClick = [this, program] {
            if (selectedProgram() != program)
                loadPreset (norl::firstPresetOf (program));
            repaint();
        };
        key->setTooltip (kProgramTooltips[i]);
        key->textSize = kLongCaptionSize;
        addAndMakeVisible (*key);
        programKeys.push_back (std::move (key));
    }

    prevKey.onClick = [this] { stepPreset (-1); };
    prevKey.setTooltip ("Previous preset");
    prevKey.setTitle ("Previous preset");
    nextKey.onClick = [this] { stepPreset (1); };
    nextKey.setTooltip ("Next preset");
    nextKey.setTitle ("Next preset");
    addAndMakeVisible (prevKey);
    addAndMakeVisible (nextKey);

    readout.textSource = [this] {
        return presetBox.getSelectedItemIndex() < 0 ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
                                                    : presetBox.getText().toUpperCase();
    };
    readout.onClick = [this] { showPresetMenu(); };
    readout.titleSource = [this] {
        return presetBox.getSelectedItemIndex() < 0 ? juce::String ("No preset") : presetBox.getText();
    };
    addAndMakeVisible (readout);

    nightKey.setClickingTogglesState (true);
    nightKey.setToggleState (processorRef.nightMode.load(), juce::dontSendNotification);
    nightKey.onClick = [this] {
        processorRef.nightMode.store (nightKey.getToggleState());
        applyNight();
    };
    nightKey.setTooltip ("Night: dims everything but the display");
    addAndMakeVisible (nightKey);

    for (const auto& row : kKnobTable)
        addKnobBox (norl::idOf (row.param), row.label, row.tooltip);

    // DETAIL is not stored anywhere: a new editor always starts with it off.
    detailKey.setClickingTogglesState (true);
    detailKey.textSize = kLongCaptionSize;
    nightKey.textSize = kLongCaptionSize;
    detailKey.onClick = [this] {
        resized();
        repaint();
    };
    detailKey.setTooltip ("Detail: the input filters (Hall, Plate) or the extra delays (Double)");
    addAndMakeVisible (detailKey);

    setSize (kWidth, kHeight);
    // paint fills every pixel, so nothing behind the editor need be drawn when part of it is.
    setOpaque (true);
    applyNight();

    // Clicks must not move the keyboard focus to a control, or the undo keys would stop reaching
    // the editor; the value boxes' text fields take it themselves while they are edited.
    std::function<void (juce::Component&)> keepFocusOffClicks = [&keepFocusOffClicks] (juce::Component& c) {
        if (dynamic_cast<juce::TextEditor*> (&c) == nullptr)
            c.setMouseClickGrabsKeyboardFocus (false);

        for (auto* child : c.getChildren())
            keepFocusOffClicks (*child);
    };
    keepFocusOffClicks (*this);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    // Tab goes through the controls in panel order: the top row, the program keys with DETAIL,
    // then the knobs shown, left to right (resized numbers those).
    int focusOrder = 1;
    std::vector<juce::Component*> tabbed { &prevKey, &nextKey, &readout, &nightKey };
    for (auto& key : programKeys)
        tabbed.push_back (key.get());
    tabbed.push_back (&detailKey);
    for (auto* control : tabbed)
    {
        control->setWantsKeyboardFocus (true);
        control->setExplicitFocusOrder (focusOrder++);
    }
    addMouseListener (&clickFocus, true);

    for (auto* text : { &programNumberText, &programLineText, &parameterLineText })
        addAndMakeVisible (*text);

    cover.setOpaque (true);
    cover.setAccessible (false);
    cover.setInterceptsMouseClicks (true, true);
    addAndMakeVisible (cover);
    cover.setBounds (getLocalBounds());

    startTimerHz (30);
    processorRef.getTrace().mark ("editor: constructor done");
}

TLEditor::~TLEditor()
{
    stopTimer();
    removeMouseListener (&clickFocus);
    processorRef.getTrace().mark ("editor: closed");
    setLookAndFeel (nullptr);
}

TLEditor::GoneMark::~GoneMark() { processor.getTrace().mark ("editor: fully destroyed"); }

void TLEditor::addKnobBox (const char* id, const char* label, const char* tooltip)
{
    constexpr auto pi = juce::MathConstants<float>::pi;

    auto knob = std::make_unique<norlui::Knob>();
    knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob->setRotaryParameters (1.25f * pi, 2.75f * pi, true);
    knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 86, 24);
    knob->setTextBoxIsEditable (true);
    knob->setMouseDragSensitivity (220);
    knob->setVelocityModeParameters (0.6, 1, 0.08, true, juce::ModifierKeys::shiftModifier);
    knob->setVelocityBasedMode (false);
    knob->getProperties().set ("bipolar", false);
    knob->setTooltip (tooltip);
    knob->setTitle (norlui::cockpit::spokenCaption (label));
    knob->setWantsKeyboardFocus (true);
    knob->setDescription (tooltip);
    // A burst of wheel notches or arrow keys is one edit: one undo step.
    knob->onNudge = [this] { processorRef.getUndo().holdStepOpen (kNudgeBurstMs); };
    knob->onKeyGesture = [parameter = parameters.getParameter (id)] (bool starting) {
        if (starting)
            parameter->beginChangeGesture();
        else
            parameter->endChangeGesture();
    };
    // The undo keys work again as soon as a value box closes.
    knob->onValueBoxClosed = [this] {
        if (isShowing())
            grabKeyboardFocus();
    };

    auto box = std::make_unique<KnobBox>();
    box->attachment = std::make_unique<juce::SliderParameterAttachment> (*parameters.getParameter (id), *knob, nullptr);
    box->knob = std::move (knob);
    box->label = label;

    addChildComponent (*box->knob);
    // The knob made its text box before it had a parent, under the framework's own look; made
    // again under the panel's, the box takes the panel's font and editing colours.
    box->knob->sendLookAndFeelChange();
    knobs[id] = std::move (box);
}

//==============================================================================
std::vector<juce::String> TLEditor::knobSetFor (norl::Program program, bool detail) const
{
    using P = norl::Param;

    switch (program)
    {
        case norl::Program::hall:
        case norl::Program::plate:
            return detail ? idsOf ({ P::time, P::lpf, P::hpf }) : idsOf ({ P::time, P::predelay, P::high });
        case norl::Program::slap:
            return idsOf ({ P::ltime, P::rtime, P::feedback });
        case norl::Program::symphony:
            return idsOf ({ P::speed, P::depth });
        case norl::Program::doubler:
            break;
    }

    return detail ? idsOf ({ P::ldelay, P::lfine, P::rdelay, P::rfine }) : idsOf ({ P::lpitch, P::lfine, P::rpitch, P::rfine });
}

std::optional<norl::Program> TLEditor::selectedProgram() const
{
    const int index = programBox.getSelectedItemIndex();
    if (index < 0 || index >= norl::kNumPrograms)
        return std::nullopt;
    return static_cast<norl::Program> (index);
}

bool TLEditor::isKnobVisible (const juce::String& id) const
{
    const auto found = knobs.find (id);
    return found != knobs.end() && found->second->knob->isVisible();
}

void TLEditor::resized()
{
    cover.setBounds (getLocalBounds());

    panel = getLocalBounds().toFloat().reduced (12.0f);

    // Top row, from the right: NIGHT, the preset strip, NEXT, PREV; level with the maker's mark.
    constexpr float topRowY = 33.0f, topRowHeight = 30.0f;
    const juce::Rectangle<float> night (panel.getRight() - 98.0f, topRowY, 82.0f, topRowHeight);
    const auto strip = night.withX (night.getX() - 206.0f).withWidth (196.0f);
    const auto next = strip.withX (strip.getX() - 36.0f).withWidth (30.0f);
    const auto prev = next.withX (next.getX() - 36.0f);
    nightKey.setBounds (night.toNearestInt());
    readout.setBounds (strip.toNearestInt());
    nextKey.setBounds (next.toNearestInt());
    prevKey.setBounds (prev.toNearestInt());

    // Display row.
    const auto displayTop = panel.getY() + 66.0f;
    constexpr float displayHeight = 100.0f;
    programWindow = { panel.getX() + 16.0f, displayTop, 112.0f, displayHeight };
    meterWindow = { panel.getRight() - 16.0f - 100.0f, displayTop, 100.0f, displayHeight };
    parameterWindow = juce::Rectangle<float>::leftTopRightBottom (programWindow.getRight() + 12.0f, displayTop,
                                                                  meterWindow.getX() - 12.0f, displayTop + displayHeight);

    programNumberText.setBounds (programWindow.toNearestInt());
    programLineText.setBounds (parameterWindow.withTrimmedBottom (displayHeight / 2.0f).toNearestInt());
    parameterLineText.setBounds (parameterWindow.withTrimmedTop (displayHeight / 2.0f).toNearestInt());

    // Controls row.
    controlsTop = displayTop + displayHeight + 34.0f;
    keysArea = { programWindow.getX(), controlsTop, 328.0f, 100.0f };
    knobsArea = { keysArea.getRight() + 24.0f, controlsTop, 252.0f, 100.0f };
    outputArea = juce::Rectangle<float>::leftTopRightBottom (knobsArea.getRight() + 20.0f, controlsTop, panel.getRight() - 16.0f,
                                                             controlsTop + 100.0f);

    constexpr float keyWidth = 104.0f, keyHeight = 34.0f, keyPitch = 112.0f;
    const auto keyAt = [this] (int column, float dy) {
        return juce::Rectangle<float> (keysArea.getX() + keyPitch * static_cast<float> (column), controlsTop + dy, keyWidth,
                                       keyHeight)
            .toNearestInt();
    };
    for (size_t i = 0; i < programKeys.size(); ++i)
        programKeys[i]->setBounds (i < 3 ? keyAt (static_cast<int> (i), 22.0f) : keyAt (static_cast<int> (i) - 3, 66.0f));
    detailKey.setBounds (keyAt (2, 66.0f));

    // Knobs: the program's set spread over the middle area, MIX and OUTPUT on the right.
    // After the keys in the Tab order, in the order they are placed.
    int knobFocusOrder = kFirstKnobFocusOrder;
    const auto placeKnob = [this, &knobFocusOrder] (const juce::String& id, float centreX) {
        auto& knob = *knobs.at (id)->knob;
        knob.setBounds (juce::roundToInt (centreX) - 40, juce::roundToInt (controlsTop + 16.0f), 80, 90);
        knob.setExplicitFocusOrder (knobFocusOrder++);
        knob.setVisible (true);
    };

    for (auto& entry : knobs)
        entry.second->knob->setVisible (false);

    // With no selection, the panel is HALL's.
    const auto program = selectedProgram().value_or (norl::Program::hall);
    const auto set = knobSetFor (program, detailKey.getToggleState());
    const auto n = static_cast<float> (set.size());
    for (size_t i = 0; i < set.size(); ++i)
        placeKnob (set[i], knobsArea.getX() + (static_cast<float> (i) + 0.5f) * knobsArea.getWidth() / n);

    placeKnob (norl::idOf (norl::Param::mix), outputArea.getX() + 0.25f * outputArea.getWidth());
    placeKnob (norl::idOf (norl::Param::output), outputArea.getX() + 0.75f * outputArea.getWidth());

    detailKey.setVisible (program != norl::Program::slap && program != norl::Program::symphony);

    applyNight();
}

void TLEditor::applyNight()
{
    const bool night = processorRef.nightMode.load();
    const float alpha = night ? kNightAlpha : 1.0f;

    for (auto& key : programKeys)
        key->setAlpha (alpha);
    for (auto& entry : knobs)
        entry.second->knob->setAlpha (alpha);
    detailKey.setAlpha (alpha);
    prevKey.setAlpha (alpha);
    nextKey.setAlpha (alpha);
    readout.setAlpha (alpha);

    nightShown = night;
    repaint();
}

//==============================================================================
void TLEditor::programSelected()
{
    const auto p = selectedProgram();
    if (! p || p == lastProgram)
        return;

    lastProgram = p;

    // Presets are loaded by the keys, the strip and the menu, never here: a change of program from
    // anywhere else (host automation, a state restore, undo) selects the algorithm alone, so that
    // the sound is the same whether the panel is open or not. An announced change is done with.
    processorRef.pendingPresetProgram.exchange (-1);

    presetBox.setSelectedItemIndex (processorRef.currentPreset.load(), juce::dontSendNotification);
    resized();
    repaint();
}

void TLEditor::stepPreset (int direction)
{
    const int selected = presetBox.getSelectedItemIndex();
    const int target = selected < 0 ? (direction < 0 ? kNumPresets - 1 : 0) : (selected + direction + kNumPresets) % kNumPresets;
    loadPreset (target);
}

void TLEditor::loadPreset (int index)
{
    processorRef.loadPreset (index);
    processorRef.updateHostDisplay (programChanged);
    presetBox.setSelectedItemIndex (index, juce::dontSendNotification);
    readout.repaint();
    repaint();
}

void TLEditor::showPresetMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&look);

    // One section per program, each preset under the program it uses, in table order.
    const int selected = presetBox.getSelectedItemIndex();
    for (int index = 0; index < norl::kNumPrograms; ++index)
    {
        const auto program = static_cast<norl::Program> (index);
        menu.addSectionHeader (norl::namesOf (program).panel);
        for (int i = 0; i < kNumPresets; ++i)
            if (kPresets[i].program == program)
                menu.addItem (i + 1, juce::String (kPresets[i].name).toUpperCase(), true, i == selected);
    }

    // The menu may be answered after the window has closed; the weak reference then finds no editor.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&readout).withMinimumWidth (readout.getWidth()),
                        [editor = juce::Component::SafePointer<TLEditor> (this)] (int result) {
                            if (editor != nullptr)
                                editor->presetChosen (result);
                        });
}

void TLEditor::presetChosen (int result)
{
    // 0 is a dismissed menu.
    if (result < 1 || result > kNumPresets)
        return;

    loadPreset (result - 1);
}
