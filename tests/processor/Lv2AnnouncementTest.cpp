// LV2 hosts learn a parameter's value only when the plug-in reports it: the processor reports
// every value after preparation, a program load and a restore in the LV2 build, and nowhere else,
// without gestures and without touching the undo history.

#include "../MessageLoop.h"

#include <PluginProcessor.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
using testing_support::runMessages;

/** What a wrapper's parameter cache hears: the last value reported for each parameter, and
    gestures. */
class Reports final : public juce::AudioProcessorListener
{
public:
    explicit Reports (TL01Processor& p) : processor (p) { processor.addListener (this); }
    ~Reports() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { values[index] = value; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }

    /** Every parameter was reported, at its current value. */
    void expectEveryValue() const
    {
        const auto& parameters = processor.getParameters();
        ASSERT_EQ (values.size(), static_cast<size_t> (parameters.size()));
        for (auto* parameter : parameters)
            EXPECT_EQ (values.at (parameter->getParameterIndex()), parameter->getValue()) << parameter->getName (32);
    }

    TL01Processor& processor;
    std::map<int, float> values;
    int gestures = 0;
};

/** A processor as the given format's wrapper makes it. */
std::unique_ptr<TL01Processor> madeBy (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<TL01Processor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

/** A user's edit on the message thread, committed as one undo step. */
void edit (TL01Processor& p, const char* id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    parameter->endChangeGesture();
    runMessages();
}

float plain (TL01Processor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

int stepsInHistory (TL01Processor& p) { return p.getUndo().getManager().getNumberOfUnitsTakenUpByStoredCommands(); }
} // namespace

TEST (Lv2Announcement, PreparationReportsEveryValueAndLeavesTheUndoHistory)
{
    auto p = madeBy (juce::AudioProcessor::wrapperType_LV2);
    edit (*p, "mix", 0.5f);
    const int steps = stepsInHistory (*p);
    ASSERT_GT (steps, 0);

    Reports reports (*p);
    p->prepareToPlay (48000.0, 512);
    runMessages();

    reports.expectEveryValue();
    EXPECT_EQ (reports.gestures, 0);
    EXPECT_EQ (stepsInHistory (*p), steps);
    EXPECT_TRUE (p->getUndo().undo());
    EXPECT_FLOAT_EQ (plain (*p, "mix"), 0.25f);
    EXPECT_FALSE (p->getUndo().undo());
}

// The level a preset leaves alone is reported too; the load stays one undo step.
TEST (Lv2Announcement, ProgramLoadReportsEveryValue)
{
    auto p = madeBy (juce::AudioProcessor::wrapperType_LV2);
    edit (*p, "output", -6.0f);

    Reports reports (*p);
    p->setCurrentProgram (7); // "Slap 100/200"
    runMessages();
    reports.expectEveryValue();

    EXPECT_TRUE (p->getUndo().undo());
    EXPECT_EQ (p->getProgramChoice(), 0);
    EXPECT_FLOAT_EQ (plain (*p, "output"), -6.0f);
    EXPECT_TRUE (p->getUndo().undo());
    EXPECT_FLOAT_EQ (plain (*p, "output"), 0.0f);
}

// The tree reports only what a restore changed; the host must hear the rest as well.
TEST (Lv2Announcement, RestoreReportsEveryValue)
{
    auto p = madeBy (juce::AudioProcessor::wrapperType_LV2);
    edit (*p, "time", 4.0f);
    juce::MemoryBlock state;
    p->getStateInformation (state);

    Reports reports (*p);
    ASSERT_TRUE (p->restoreState (state.getData(), static_cast<int> (state.getSize())));
    reports.expectEveryValue();
    EXPECT_EQ (reports.gestures, 0);
}

// Hosts of other formats ask for values; a report they did not expect could reach them as an edit.
TEST (Lv2Announcement, OtherFormatsHearOnlyRealChanges)
{
    for (const auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (type));
        auto p = madeBy (type);
        juce::MemoryBlock state;
        p->getStateInformation (state);

        Reports reports (*p);
        p->prepareToPlay (48000.0, 512);
        p->restoreState (state.getData(), static_cast<int> (state.getSize()));
        EXPECT_TRUE (reports.values.empty());

        p->setCurrentProgram (7);
        EXPECT_EQ (reports.values.count (p->parameters.getParameter ("output")->getParameterIndex()), 0u);
        EXPECT_EQ (reports.values.count (p->parameters.getParameter ("program")->getParameterIndex()), 1u);
    }
}
