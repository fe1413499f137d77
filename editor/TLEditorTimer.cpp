#include "TLEditor.h"

#include <cmath>

namespace
{
// The panel shows itself at the latest this long after the first tick, warm fonts or not.
constexpr double kRevealLimitMs = 1500.0;

// A new peak holds for one second of 30 Hz ticks, then falls by kHoldFall per tick; the level
// falls by kLevelFall per tick (about 39 dB a second).
constexpr int kHoldTicks = 30;
constexpr float kLevelFall = 0.86f;
constexpr float kHoldFall = 0.9f;

// A knob counts as moved when its value changed by more than this since the last tick.
constexpr float kMoveThreshold = 1.0e-6f;

constexpr int kLineCells = 16;

// Ticks, counting the one that sees a preset load or program change, in which the first knob moves
// still belong to it.
constexpr int kLoadTicks = 2;

// Where the command key is a key of its own (macOS), undo is Cmd+Z and Ctrl+Z stays free. Elsewhere
// the framework's command modifier is Ctrl itself, so "command without control" could never
// match: there Ctrl alone is the undo modifier.
constexpr bool kCommandIsOwnKey = juce::ModifierKeys::commandModifier != juce::ModifierKeys::ctrlModifier;

bool isUndoKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! mods.isCommandDown() || mods.isAltDown() || (kCommandIsOwnKey && mods.isCtrlDown()))
        return false;

    // With Ctrl held, X11 reports a control character as the text and the letter as the key code.
    const auto isZ = [] (int c) { return juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (c)) == 'z'; };
    return isZ (key.getKeyCode()) || isZ (static_cast<int> (key.getTextCharacter()));
}
} // namespace

//==============================================================================
void TLEditor::timerCallback()
{
    tickRepaints.clear();

    // The text input context replacement exists only where the native view has one to replace;
    // on this platform there is nothing to install and inputContextPatched stays false.

    if (! revealed)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (revealClockStart == 0.0)
            revealClockStart = now;

        const double waited = now - revealClockStart;
        if (norlui::fontWarmState.load() != 2 && waited < kRevealLimitMs)
            return;

        reveal (waited);
    }

    if (processorRef.nightMode.load() != nightShown)
    {
        nightKey.setToggleState (processorRef.nightMode.load(), juce::dontSendNotification);
        applyNight(); // repaints everything
        tickRepaints.add (getLocalBounds());
    }

    // Meters.
    const std::array<float, 3> peaks { processorRef.peakIn.exchange (0.0f), processorRef.peakOutL.exchange (0.0f),
                                       processorRef.peakOutR.exchange (0.0f) };
    for (size_t m = 0; m < peaks.size(); ++m)
    {
        levels[m] = std::max (levels[m] * kLevelFall, peaks[m]);
        if (levels[m] >= holds[m])
        {
            holds[m] = levels[m];
            holdTicks[m] = kHoldTicks;
        }
        else if (holdTicks[m]-- <= 0)
        {
            holds[m] = std::max (holds[m] * kHoldFall, levels[m]);
        }
    }

    // Preset strip: it names the loaded preset while the program is still that preset's.
    const auto p = selectedProgram();
    {
        const int k = processorRef.currentPreset.load();
        const auto kp = k >= 0 && k < kNumPresets ? std::optional<norl::Program> (kPresets[k].program) : std::nullopt;
        const int s = presetBox.getSelectedItemIndex();
        if (kp == p)
        {
            if (s != k)
            {
                presetBox.setSelectedItemIndex (k, juce::dontSendNotification);
                repaintForTick (readout.getBounds());
            }
        }
        else if (s != -1)
        {
            presetBox.setSelectedItemIndex (-1, juce::dontSendNotification);
            repaintForTick (readout.getBounds());
        }
    }

    // A program change the selection handler has not seen: the selection became empty. Never
    // loads a preset.
    if (p != lastProgram)
    {
        lastProgram = p;
        auto announced = p ? static_cast<int> (*p) : -1;
        processorRef.pendingPresetProgram.compare_exchange_strong (announced, -1);
        resized();
        repaintForTick (getLocalBounds());
    }

    // Knobs moved since the last tick; the first tick only records them.
    std::vector<juce::String> moved;
    for (const auto& [id, box] : knobs)
    {
        const auto value = static_cast<float> (box->knob->getValue());
        const auto last = lastValues.find (id);
        if (last == lastValues.end())
        {
            lastValues.emplace (id, value);
        }
        else if (std::abs (last->second - value) > kMoveThreshold)
        {
            last->second = value;
            moved.push_back (id);
        }
    }

    // Every preset load and every change of program shows the program's own first knob, however
    // few knobs it moved.
    const int loads = processorRef.presetLoads.load();
    if (p != shownProgram || loads != shownPresetLoads)
        loadTicksLeft = kLoadTicks;
    shownProgram = p;
    shownPresetLoads = loads;

    updateLines (p.value_or (norl::Program::hall), moved, loadTicksLeft > 0);
    loadTicksLeft = moved.empty() ? std::max (0, loadTicksLeft - 1) : 0;

    // The meter is drawn again only when a bar's lit segments or peak mark changed, and then whole,
    // a little beyond its glass: a repaint whose edge fell inside or on the glass would leave a
    // column along that edge a shade off what a full paint draws.
    bool meterChanged = false;
    for (size_t m = 0; m < metersShown.size(); ++m)
    {
        const auto lights = meterLights (m);
        meterChanged = meterChanged || lights != metersShown[m];
        metersShown[m] = lights;
    }
    if (meterChanged)
        repaintForTick (meterWindow.expanded (2.0f).getSmallestIntegerContainer());

    // A key only when its lamp changed.
    for (size_t i = 0; i < programKeys.size(); ++i)
    {
        auto& key = *programKeys[i];
        const bool lit = key.isLit();
        if (lit != lampsShown[i])
        {
            lampsShown[i] = lit;
            repaintForTick (key.getBounds());
        }
    }
}

void TLEditor::repaintForTick (juce::Rectangle<int> area)
{
    area = area.getIntersection (getLocalBounds());
    tickRepaints.add (area);
    repaint (area);
}

void TLEditor::updateLines (norl::Program program, const std::vector<juce::String>& moved, bool programShownAfresh)
{
    // The parameter each program shows until a knob is turned.
    static constexpr std::array<norl::Param, norl::kNumPrograms> firstOf { norl::Param::time, norl::Param::time,
                                                                           norl::Param::ltime, norl::Param::speed,
                                                                           norl::Param::lpitch };

    const juce::String fallback (norl::idOf (firstOf[static_cast<size_t> (program)]));

    if (programShownAfresh)
        focusId = fallback;
    else if (moved.size() == 1 && isKnobVisible (moved.front()))
        focusId = moved.front();
    else if (moved.size() > 1)
        focusId = fallback;
    else if (focusId.isEmpty() || ! isKnobVisible (focusId))
        focusId = fallback;

    const auto& box = *knobs.at (focusId);
    const auto value = box.knob->getTextFromValue (box.knob->getValue()).removeCharacters (" ").toUpperCase();

    const int preset = presetBox.getSelectedItemIndex();
    const auto name =
        preset < 0 ? juce::String (norl::namesOf (program).panel) : juce::String (kPresets[preset].name).toUpperCase();
    const auto newProgramLine = name.substring (0, kLineCells);

    auto newParameterLine = box.label + " = " + value;
    if (newParameterLine.length() > kLineCells)
        newParameterLine = box.label + "=" + value;

    if (newProgramLine != programLine || newParameterLine != parameterLine)
    {
        programLine = newProgramLine;
        parameterLine = newParameterLine;
        // A little beyond the glass: a repaint whose edge lay on the glass's edge would leave that
        // column a shade darker than a full paint draws it.
        repaintForTick (parameterWindow.expanded (2.0f).getSmallestIntegerContainer());
        repaintForTick (programWindow.expanded (2.0f).getSmallestIntegerContainer());
        programNumberText.changed();
        programLineText.changed();
        parameterLineText.changed();
    }
}

void TLEditor::reveal (double waited)
{
    auto& trace = processorRef.getTrace();

    if (norlui::fontWarmState.load() != 2)
        trace.mark ("editor: fonts still warming after 1.5 s; showing the window anyway");

    juce::String preload;
    {
        const juce::SpinLock::ScopedLockType hold (norlui::preloadLock);
        preload = norlui::preloadResult;
    }
    trace.mark (juce::String ("editor: text input context ")
                + (inputContextPatched ? "off (only text fields have one)" : "unchanged (no window yet)")
                + "; background preload: " + preload);
    trace.mark ("editor: fonts warm after " + juce::String (juce::roundToInt (waited)) + " ms waiting; showing the window");

    revealed = true;
    cover.setVisible (false);
    repaintForTick (getLocalBounds());
}

//==============================================================================
bool TLEditor::keyPressed (const juce::KeyPress& key)
{
    // The panel keeps Tab to itself: from the editor it goes to the first control (Shift+Tab the
    // last), and from the last control it comes round to the first.
    if (key.isKeyCode (juce::KeyPress::tabKey) && hasKeyboardFocus (false))
    {
        if (auto traverser = createKeyboardFocusTraverser())
        {
            const auto controls = traverser->getAllComponents (this);
            if (! controls.empty())
            {
                (key.getModifiers().isShiftDown() ? controls.back() : controls.front())->grabKeyboardFocus();
                return true;
            }
        }
    }

    if (! isUndoKey (key))
        return false;

    // While a value box is open the undo keys are its own, also when it has nothing left to undo
    // and passes them on.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
        dynamic_cast<juce::TextEditor*> (focused) != nullptr && isParentOf (focused))
        return true;

    auto& undo = processorRef.getUndo();
    const bool redo = key.getModifiers().isShiftDown();
    const bool done = redo ? undo.redo() : undo.undo();
    const juce::String word (redo ? "redo" : "undo");
    processorRef.getTrace().mark (done ? word : word + " (nothing to " + word + ")");
    return true;
}

void TLEditor::ClickFocus::mouseDown (const juce::MouseEvent& e)
{
    if (! editor.revealed || ! editor.isShowing() || editor.hasKeyboardFocus (false))
        return;

    for (auto* c = e.originalComponent; c != nullptr && c != &editor; c = c->getParentComponent())
        if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
            return;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    editor.grabKeyboardFocus();
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;
    if (took > 2.0)
        editor.processorRef.getTrace().mark ("editor: taking keyboard focus took " + juce::String (took, 1) + " ms");
}
