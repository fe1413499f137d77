// Factory presets, the undo history and the saved state: the three ways parameters change as a whole.

#include "../MessageLoop.h"

#include <PluginProcessor.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{
using norl::Param;
using testing_support::runMessages;

const char* const kPresetOrder[] = { "program", "time",  "predelay", "high",  "lpf",    "hpf",   "ltime",  "rtime",  "feedback",
                                     "speed",   "depth", "lpitch",   "lfine", "rpitch", "rfine", "ldelay", "rdelay", "mix" };

/** Records, for every gesture start, the parameter's ID, and the announcement in place whenever
    the program changes. */
class Recorder final : public juce::AudioProcessorParameter::Listener
{
public:
    explicit Recorder (TL01Processor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~Recorder() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int index, float value) override
    {
        if (index == 7 && value != lastProgram)
            markerAtProgramChange.push_back (processor.pendingPresetProgram.load());
        if (index == 7)
            lastProgram = value;
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        if (starting)
            gestures.add (dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->getParameterID());
    }

    TL01Processor& processor;
    float lastProgram = processor.getParameters()[7]->getValue();
    juce::StringArray gestures;
    std::vector<int> markerAtProgramChange;
};

float plain (TL01Processor& p, Param id) { return p.parameters.getRawParameterValue (norl::idOf (id))->load(); }

/** A user's edit on the message thread: one gesture through any number of values. */
void drag (TL01Processor& p, Param id, std::initializer_list<float> values)
{
    auto* parameter = p.parameters.getParameter (norl::idOf (id));
    parameter->beginChangeGesture();
    for (float v : values)
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
    parameter->endChangeGesture();
}

std::vector<float> snapshot (TL01Processor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

int stepsInHistory (TL01Processor& p) { return p.getUndo().getManager().getNumberOfUnitsTakenUpByStoredCommands(); }

juce::MemoryBlock save (TL01Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (TL01Processor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

/** A state block around raw text bytes, valid or not. */
juce::MemoryBlock stateFromBytes (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

/** Elements nested `levels` deep, left open. */
std::string nested (int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    return text;
}

/** A document type of four entities, each holding the next one eight times. */
std::string entityBomb()
{
    std::string text = "<!DOCTYPE PARAMETERS [";
    for (char name = 'a'; name < 'd'; ++name)
    {
        text += "<!ENTITY " + std::string (1, name) + " \"";
        for (int k = 0; k < 8; ++k)
            text += "&" + std::string (1, char (name + 1)) + ";";
        text += "\">";
    }
    return text + "<!ENTITY d \"12345678\">]>";
}

juce::MemoryBlock stateFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}
} // namespace

//==============================================================================
TEST (Presets, HostProgramInterface)
{
    TL01Processor p;
    EXPECT_EQ (p.getNumPrograms(), 18);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Hall 2.6");
    EXPECT_EQ (p.getProgramName (17), "Long Echo");
    EXPECT_EQ (p.getProgramName (18), "");
    EXPECT_EQ (p.getProgramName (-1), "");

    p.changeProgramName (0, "Mine");
    EXPECT_EQ (p.getProgramName (0), "Hall 2.6");

    const auto before = snapshot (p);
    for (int index : { 18, -1, 1000, std::numeric_limits<int>::min() })
    {
        p.setCurrentProgram (index);
        EXPECT_EQ (snapshot (p), before);
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_EQ (p.pendingPresetProgram.load(), -1);
    }
}

TEST (Presets, EveryPresetLoadsExactlyAndLeavesTheOutputAlone)
{
    TL01Processor p;
    drag (p, Param::output, { -7.5f });

    for (int i = 0; i < kNumPresets; ++i)
    {
        p.setCurrentProgram (i);
        const auto& preset = kPresets[i];
        const float expected[] = { float (int (preset.program)),
                                   preset.time,
                                   preset.predelay,
                                   preset.high,
                                   preset.lpf,
                                   preset.hpf,
                                   preset.ltime,
                                   preset.rtime,
                                   preset.feedback,
                                   preset.speed,
                                   preset.depth,
                                   preset.lpitch,
                                   preset.lfine,
                                   preset.rpitch,
                                   preset.rfine,
                                   preset.ldelay,
                                   preset.rdelay,
                                   preset.mix };

        // Every stored value is a legal value of its parameter: it survives the range unchanged.
        for (size_t k = 0; k < std::size (kPresetOrder); ++k)
            EXPECT_NEAR (p.parameters.getRawParameterValue (kPresetOrder[k])->load(), expected[k], 1e-4f)
                << preset.name << ": " << kPresetOrder[k];
        EXPECT_EQ (p.getCurrentProgram(), i);
        EXPECT_FLOAT_EQ (plain (p, Param::output), -7.5f);
    }

    // Preset 0 holds the defaults; each program's first preset runs that program.
    TL01Processor fresh;
    fresh.setCurrentProgram (0);
    for (auto* parameter : fresh.getParameters())
    {
        if (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID() != "output")
        {
            EXPECT_NEAR (parameter->getValue(), parameter->getDefaultValue(), 1e-6f);
        }
    }

    const int firsts[] = { 0, 3, 7, 10, 13 };
    for (int program = 0; program < 5; ++program)
        EXPECT_EQ (kPresets[firsts[program]].program, static_cast<norl::Program> (program));
}

TEST (Presets, LoadAnnouncesTheProgramBeforeWritingInOrder)
{
    TL01Processor p;
    Recorder recorder (p);

    p.setCurrentProgram (3); // "Plate 1.8" while HALL runs
    EXPECT_EQ (recorder.gestures, juce::StringArray (kPresetOrder, 18));
    ASSERT_EQ (recorder.markerAtProgramChange.size(), 1u);
    EXPECT_EQ (recorder.markerAtProgramChange[0], 1);

    // A load within the running program leaves the announcement alone.
    p.pendingPresetProgram = -1;
    recorder.markerAtProgramChange.clear();
    p.setCurrentProgram (6); // "Long Plate 4.0"
    EXPECT_EQ (p.pendingPresetProgram.load(), -1);
    EXPECT_TRUE (recorder.markerAtProgramChange.empty());
}

//==============================================================================
TEST (Undo, OneKnobDragIsOneStep)
{
    TL01Processor p;
    drag (p, Param::time, { 2.7f, 2.8f, 2.9f, 3.0f });
    runMessages();

    EXPECT_EQ (stepsInHistory (p), 16 + 12);
    EXPECT_TRUE (p.getUndo().undo());
    EXPECT_NEAR (plain (p, Param::time), 2.6f, 1e-5f);
    EXPECT_TRUE (p.getUndo().redo());
    EXPECT_NEAR (plain (p, Param::time), 3.0f, 1e-5f);

    // Undoing creates no step of its own: redo stays possible after the queue runs.
    EXPECT_TRUE (p.getUndo().undo());
    runMessages();
    EXPECT_TRUE (p.getUndo().getManager().canRedo());
}

TEST (Undo, EditsThatChangeNothingAddNoStep)
{
    TL01Processor p;
    drag (p, Param::time, { 2.6f });       // a key setting the value it already has
    drag (p, Param::mix, { 0.5f, 0.25f }); // touched and brought back
    runMessages();
    EXPECT_EQ (stepsInHistory (p), 0);
    EXPECT_FALSE (p.getUndo().undo());
    EXPECT_NEAR (plain (p, Param::mix), 0.25f, 1e-6f);

    p.setCurrentProgram (0); // the preset already in place
    runMessages();
    EXPECT_EQ (stepsInHistory (p), 0);
}

TEST (Undo, APresetLoadIsOneStepAndUndoAnnouncesTheProgram)
{
    TL01Processor p;
    drag (p, Param::output, { -3.0f });
    runMessages();
    const auto before = snapshot (p);

    p.setCurrentProgram (3); // "Plate 1.8": HALL to PLATE, nine values change
    runMessages();
    EXPECT_EQ (p.getUndo().getManager().getNumberOfUnitsTakenUpByStoredCommands(), 28 + 16 + 12 * 6);

    Recorder recorder (p);
    p.pendingPresetProgram = -1;
    EXPECT_TRUE (p.getUndo().undo());
    EXPECT_EQ (snapshot (p), before);
    EXPECT_EQ (p.getCurrentProgram(), 3); // the host still reports the loaded preset
    ASSERT_EQ (recorder.markerAtProgramChange.size(), 1u);
    EXPECT_EQ (recorder.markerAtProgramChange[0], 0);

    EXPECT_TRUE (p.getUndo().redo());
    EXPECT_EQ (recorder.markerAtProgramChange.back(), 1);
    EXPECT_EQ (p.getProgramChoice(), 1);
}

TEST (Undo, GesturesOnOtherThreadsAreNotSteps)
{
    TL01Processor p;
    std::thread host ([&p] { drag (p, Param::time, { 5.0f }); });
    host.join();
    runMessages();
    EXPECT_EQ (stepsInHistory (p), 0);

    // Their changes made while a step is open on the message thread join that step.
    auto* mix = p.parameters.getParameter (norl::idOf (Param::mix));
    mix->beginChangeGesture();
    mix->setValueNotifyingHost (0.5f);
    std::thread automation ([&p] { drag (p, Param::time, { 2.6f }); });
    automation.join();
    mix->endChangeGesture();
    runMessages();
    EXPECT_EQ (stepsInHistory (p), 16 + 12 * 2);
    EXPECT_TRUE (p.getUndo().undo());
    EXPECT_NEAR (plain (p, Param::time), 5.0f, 1e-5f);
    EXPECT_NEAR (plain (p, Param::mix), 0.25f, 1e-6f);
}

TEST (Undo, ACommitThatFindsAGestureOpenWaitsForTheNextUndo)
{
    TL01Processor p;
    drag (p, Param::time, { 3.0f });                                           // commit posted
    p.parameters.getParameter (norl::idOf (Param::mix))->beginChangeGesture(); // still open when the commit runs
    runMessages();
    EXPECT_EQ (stepsInHistory (p), 0);

    drag (p, Param::predelay, { 50.0f });
    p.parameters.getParameter (norl::idOf (Param::mix))->endChangeGesture(); // no second commit is posted
    runMessages();
    EXPECT_EQ (stepsInHistory (p), 0);

    // The next undo records the gathered changes as one step and undoes it.
    EXPECT_TRUE (p.getUndo().undo());
    EXPECT_NEAR (plain (p, Param::time), 2.6f, 1e-5f);
    EXPECT_NEAR (plain (p, Param::predelay), 30.0f, 1e-4f);
    EXPECT_EQ (stepsInHistory (p), 16 + 12 * 2);
}

TEST (Undo, HistoryLimits)
{
    TL01Processor p;
    const auto step = [&p] (int i) {
        drag (p, Param::predelay, { i % 2 == 0 ? 40.0f : 30.0f });
        runMessages (0);
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    };

    // Past 200 steps, the oldest go only once the total exceeds 30000 units: 1071 steps of 28 fit.
    for (int i = 0; i < 1071; ++i)
        step (i);
    EXPECT_EQ (stepsInHistory (p), 1071 * 28);
    step (1071);
    EXPECT_EQ (stepsInHistory (p), 1071 * 28);

    int undone = 0;
    while (p.getUndo().undo())
        ++undone;
    EXPECT_EQ (undone, 1071);
}

TEST (Undo, APostedCommitOutlivingTheProcessorDoesNothing)
{
    {
        TL01Processor p;
        drag (p, Param::time, { 4.0f });
    }
    runMessages(); // the commit runs after its history is gone; the sanitizers watch this
    SUCCEED();
}

//==============================================================================
TEST (State, BlockLayout)
{
    TL01Processor p;
    p.setCurrentProgram (4);
    const auto block = save (p);
    const auto* bytes = static_cast<const char*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (bytes + 8));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("tlPreset"), "4");
    EXPECT_EQ (xml->getNumChildElements(), 19);
    EXPECT_EQ (xml->getChildByAttribute ("id", "program")->getDoubleAttribute ("value"), 1.0);
}

TEST (State, RoundTripsEveryParameterAndThePreset)
{
    TL01Processor source;
    source.setCurrentProgram (9);
    juce::Random random (5);
    for (auto* parameter : source.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());

    TL01Processor target;
    restore (target, save (source));
    EXPECT_EQ (snapshot (target), snapshot (source));
    EXPECT_EQ (target.getCurrentProgram(), 9);
}

TEST (State, RejectedBlocksChangeNothing)
{
    TL01Processor p;
    drag (p, Param::time, { 4.0f });
    runMessages();
    p.setCurrentProgram (5);
    runMessages();
    const auto before = snapshot (p);
    const auto good = save (p);

    const auto withLength = [&good] (juce::uint32 length) {
        auto block = good;
        static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
        return block;
    };
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    const juce::MemoryBlock cases[] = {
        juce::MemoryBlock (good.getData(), 8),
        wrongMagic,
        withLength (0),
        withLength (0x80000000u), // negative as a signed length
        stateFromXml ("<STATE><PARAM id=\"time\" value=\"9\"/></STATE>"),
        juce::MemoryBlock ("VC2!\x05\0\0\0<PAR>\0", 14),
        juce::MemoryBlock(),
        // Broken UTF-8 inside otherwise good XML: the text is not a state.
        stateFromBytes ("<PARAMETERS><PARAM id=\"l\x99\xdd\xdf\x89\" value=\"1\"/><PARAM id=\"time\" value=\"9\"/></PARAMETERS>"),
        stateFromBytes ("<PARAMETERS><PARAM id=\"time\" value=\"9\xc3\"/></PARAMETERS>"),
        stateFromBytes ("<PARAMETERS><PARAM id=\"time\" value=\"\xed\xa0\x80\"/></PARAMETERS>"), // a surrogate
        // Nesting deep enough to overflow a recursive reader's stack.
        stateFromBytes ("<PARAMETERS><PARAM id=\"time\" value=\"9\"/>" + nested (100000) + "</PARAMETERS>"),
        // Entities declared in a document type: the framework's reader expands them without
        // bound, for many seconds here, and until the stack overflows for one naming itself.
        stateFromBytes (entityBomb() + "<PARAMETERS><PARAM id=\"time\" value=\"&a;\"/></PARAMETERS>"),
        stateFromBytes ("<!DOCTYPE P [<!ENTITY a \"x&a;\">]><PARAMETERS><PARAM id=\"time\" value=\"&a;\"/></PARAMETERS>"),
        stateFromBytes ("<!doctype PARAMETERS><PARAMETERS><PARAM id=\"time\" value=\"9\"/></PARAMETERS>"),
        // A declaration inside an element: the framework's reader loops on it forever.
        stateFromBytes ("<?xml version=\"1.0\"?> <PARAMETERS><P#RAM id<?xml version=\"1.0\"?> \" value=\"9\"/></PARAMETERS>"),
    };

    for (const auto& block : cases)
    {
        restore (p, block);
        EXPECT_EQ (snapshot (p), before);
        EXPECT_EQ (p.getCurrentProgram(), 5);
        EXPECT_EQ (p.pendingPresetProgram.load(), 1); // from the preset load, untouched since
    }

    // The history was not asked to forget: both steps are still there.
    EXPECT_TRUE (p.getUndo().undo());
    EXPECT_TRUE (p.getUndo().undo());
    EXPECT_NEAR (plain (p, Param::time), 2.6f, 1e-5f);
}

TEST (State, RestoreAnnouncesTheProgramAndClearsTheHistory)
{
    TL01Processor p;
    drag (p, Param::time, { 4.0f });
    runMessages();

    Recorder recorder (p);
    restore (p, stateFromXml ("<PARAMETERS tlPreset=\"25\"><PARAM id=\"program\" value=\"2\"/>"
                              "<PARAM id=\"ltime\" value=\"333\"/></PARAMETERS>"));

    ASSERT_EQ (recorder.markerAtProgramChange.size(), 1u);
    EXPECT_EQ (recorder.markerAtProgramChange[0], 2); // set before `program` changed
    EXPECT_EQ (p.getProgramChoice(), 2);
    EXPECT_FLOAT_EQ (plain (p, Param::ltime), 333.0f);
    EXPECT_EQ (p.getCurrentProgram(), 25);
    EXPECT_EQ (p.getProgramName (p.getCurrentProgram()), "");

    // The first undo after a restore finds nothing, and the first edit after it is not undoable.
    EXPECT_FALSE (p.getUndo().undo());
    restore (p, save (p));
    drag (p, Param::mix, { 0.9f });
    runMessages();
    EXPECT_FALSE (p.getUndo().undo());
    EXPECT_NEAR (plain (p, Param::mix), 0.9f, 1e-6f);
}

TEST (State, OlderAndForeignStates)
{
    TL01Processor p;
    for (const auto id : { Param::lpitch, Param::lfine, Param::rpitch, Param::rfine, Param::ldelay, Param::rdelay })
        drag (p, id, { 5.0f });

    // Saved before the DOUBLE parameters existed, with no preset index, a parameter this version
    // does not know, and values a damaged file might hold.
    restore (p, stateFromXml ("<PARAMETERS><PARAM id=\"time\" value=\" 3.3 s\"/><PARAM id=\"mix\" value=\"7\"/>"
                              "<PARAM id=\"predelay\" value=\"nan\"/><PARAM id=\"high\"/>"
                              "<PARAM id=\"ltime\" value=\"fast\"/><PARAM id=\"speed\" value=\"5E1000000014901161\"/>"
                              "<PARAM id=\"depth\" value=\"+20\"/><PARAM id=\"rtime\" value=\"-1e999\"/>"
                              "<PARAM id=\"shimmer\" value=\"0.5\"/></PARAMETERS>"));

    const std::pair<Param, float> expected[] = {
        { Param::lpitch, 0.0f },    { Param::lfine, 8.0f },   { Param::rpitch, 0.0f },  { Param::rfine, -8.0f },
        { Param::ldelay, 0.1f },    { Param::rdelay, 0.1f },  { Param::time, 3.3f },    { Param::mix, 1.0f },
        { Param::predelay, 30.0f }, { Param::high, 0.6f },    { Param::ltime, 100.0f }, { Param::speed, 0.7f },
        { Param::depth, 20.0f },    { Param::rtime, 200.0f },
    };
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (plain (p, id), value, 1e-5f) << norl::idOf (id);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (save (p).getData(), int (save (p).getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByAttribute ("id", "shimmer"), nullptr);

    // Comments, self-closing elements and a little nesting do not count against a state.
    const auto commented = stateFromBytes ("<PARAMETERS><!-- " + nested (100) + " --><PARAM id=\"time\" value=\"4.5\"/>"
                                           + std::string (200, ' ') + "<NOTE><a><b/><b/></a></NOTE></PARAMETERS>");
    EXPECT_TRUE (p.restoreState (commented.getData(), int (commented.getSize())));
    EXPECT_NEAR (plain (p, Param::time), 4.5f, 1e-5f);

    // Text beyond ASCII is fine where it is well formed.
    const auto accented = stateFromBytes ("<PARAMETERS tlPreset=\"3\"><NOTE text=\"caf\xc3\xa9 \xe2\x99\xaa\"/></PARAMETERS>");
    EXPECT_TRUE (p.restoreState (accented.getData(), int (accented.getSize())));
    EXPECT_EQ (p.getCurrentProgram(), 3);
}
