#include "EditorRig.h"

#include <chrono>
#include <thread>

using namespace editortest;

namespace
{
/** A panel opened while its fonts are still warming. The real warm-up has finished; the test
    holds the state at "warming" and says when the fonts are warm. */
class Reveal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (waitForWarmFonts());
        norlui::fontWarmState = 1;
        window = std::make_unique<OpenEditor> (processor);
    }

    void TearDown() override
    {
        window.reset();
        norlui::fontWarmState = 2;
    }

    /** Ticks until the condition holds, checking on every tick that the panel stays hidden. */
    template <typename Condition>
    bool tickHiddenUntil (Condition&& done)
    {
        return waitFor ([&] {
            window->tick();
            EXPECT_FALSE (window->probe().revealed());
            return done();
        });
    }

    juce::StringArray editorLines() const
    {
        juce::StringArray lines;
        for (const auto& line : trace.lines())
            if (line.startsWith ("editor: "))
                lines.add (line);
        return lines;
    }

    static int waitedMs (const juce::String& line)
    {
        return line.fromFirstOccurrenceOf ("fonts warm after ", false, false).getIntValue();
    }

    TL01Processor processor { TL01Processor::PanelFonts::atConstruction };
    TraceCapture trace { processor };
    std::unique_ptr<OpenEditor> window;
};

/** Holds every warm-up started meanwhile in its wait far longer than any test, so that only a
    hurry or a destroy ends the wait. */
struct LongWarmUpDelay
{
    LongWarmUpDelay() : saved (norlui::warmUpDelayMs.exchange (3600 * 1000)) {}
    ~LongWarmUpDelay() { norlui::warmUpDelayMs = saved; }

    const int saved;
};

/** Waits, with a generous bound, until the condition holds, without running the message loop:
    no timer of the editor ticks meanwhile. */
template <typename Condition>
bool waitWithoutMessages (Condition&& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

bool onlyRoomColour (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            if (image.getPixelAt (x, y) != norlui::cockpit::col::room)
                return false;
    return true;
}
} // namespace

TEST_F (Reveal, ShowsThePanelOnTheFirstTickWithWarmFonts)
{
    window->tick();
    const auto firstTick = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (window->probe().coverShowing());
    EXPECT_TRUE (onlyRoomColour (window->snapshot())) << "hidden, the window shows only the room colour";

    ASSERT_TRUE (tickHiddenUntil ([&] { return juce::Time::getMillisecondCounterHiRes() - firstTick >= 300.0; }));
    norlui::fontWarmState = 2;
    window->tick();

    EXPECT_TRUE (window->probe().revealed());
    EXPECT_FALSE (window->probe().coverShowing());
    EXPECT_FALSE (onlyRoomColour (window->snapshot()));

    juce::String preload;
    {
        const juce::SpinLock::ScopedLockType hold (norlui::preloadLock);
        preload = norlui::preloadResult;
    }
    const auto lines = editorLines();
    ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], "editor: constructor done");
    EXPECT_EQ (lines[1], "editor: text input context unchanged (no window yet); background preload: " + preload);
    EXPECT_TRUE (lines[2].startsWith ("editor: fonts warm after ")) << lines[2];
    EXPECT_TRUE (lines[2].endsWith (" ms waiting; showing the window")) << lines[2];
    EXPECT_GE (waitedMs (lines[2]), 300);
}

TEST_F (Reveal, ShowsThePanelAnywayAfterOneAndAHalfSeconds)
{
    window->tick();
    const auto firstTick = juce::Time::getMillisecondCounterHiRes();

    ASSERT_TRUE (waitFor ([this] {
        window->tick();
        return window->probe().revealed();
    }));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - firstTick, 1500.0);

    const auto lines = editorLines();
    ASSERT_EQ (lines.size(), 4) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[1], "editor: fonts still warming after 1.5 s; showing the window anyway");
    EXPECT_TRUE (lines[2].startsWith ("editor: text input context unchanged (no window yet)")) << lines[2];
    EXPECT_GE (waitedMs (lines[3]), 1500);

    // Revealed once: later ticks write nothing more.
    window->tick();
    EXPECT_EQ (editorLines().size(), 4);
}

TEST_F (Reveal, NothingButTheRevealRunsWhileThePanelIsHidden)
{
    processor.peakIn = 1.0f;
    processor.nightMode = true;
    window->tick();

    EXPECT_FLOAT_EQ (window->probe().level (0), 0.0f);
    EXPECT_FLOAT_EQ (processor.peakIn.load(), 1.0f) << "the peak waits for the revealed panel";
    EXPECT_TRUE (window->probe().programLine().isEmpty());

    norlui::fontWarmState = 2;
    window->tick();
    EXPECT_FLOAT_EQ (window->probe().level (0), 1.0f);
    EXPECT_TRUE (window->probe().nightKey().getToggleState());
    EXPECT_EQ (window->probe().programLine(), "HALL 2.6");
}

// A host that opens the panel while the warm-up still waits to begin does not wait out the delay:
// opening the editor starts the work, and the panel shows warm on the first tick after it.
TEST (RevealDuringTheWarmUpDelay, OpeningTheEditorStartsTheWarmUpAtOnce)
{
    const LongWarmUpDelay delay;
    TL01Processor processor { TL01Processor::PanelFonts::atConstruction };
    TraceCapture trace { processor };
    {
        const juce::SharedResourcePointer<norlui::Fonts> probe;
        ASSERT_TRUE (waitWithoutMessages ([&probe] { return probe->isWarmUpWaiting(); }));
    }

    OpenEditor window (processor);
    ASSERT_TRUE (waitWithoutMessages ([] { return norlui::fontWarmState.load() == 2; }));
    window.tick();

    EXPECT_TRUE (window.probe().revealed());
    EXPECT_FALSE (trace.lines().joinIntoString ("\n").contains ("still warming"));
}
