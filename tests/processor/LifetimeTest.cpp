#include "../MessageLoop.h"

#include <PluginProcessor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace
{
using FontSet = juce::SharedResourcePointer<norlui::Fonts>;
using PanelFonts = TL01Processor::PanelFonts;

/** How many threads of this process carry the name. */
int threadsNamed (const std::string& name)
{
    int count = 0;
    if (auto* tasks = opendir ("/proc/self/task"))
    {
        while (const auto* entry = readdir (tasks))
        {
            std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
            std::string threadName;
            if (std::getline (comm, threadName) && threadName == name)
                ++count;
        }
        closedir (tasks);
    }
    return count;
}

/** Waits, with a generous bound, until the condition holds; returns whether it did. */
template <typename Condition>
bool eventually (Condition condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

std::atomic<int> warmUpSteps { 0 };

/** Slows every draw of the warm-up down, as a busy machine does, so that processors go while
    their warm-up is in the middle of its work. */
class SlowWarmUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        warmUpSteps = 0;
        norlui::warmUpStepHook = [] {
            ++warmUpSteps;
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        };
    }

    void TearDown() override { norlui::warmUpStepHook = nullptr; }

    static constexpr const char* warmUpThread = "font warm-up";
};

/** A warm-up delay far longer than any test, so that only a hurry or a destroy ends the wait. */
class LongWarmUpDelay : public SlowWarmUp
{
protected:
    void SetUp() override
    {
        SlowWarmUp::SetUp();
        savedDelay = norlui::warmUpDelayMs.exchange (3600 * 1000);
    }

    void TearDown() override
    {
        norlui::warmUpDelayMs = savedDelay;
        SlowWarmUp::TearDown();
    }

    /** Waits until the warm-up of the current set waits to begin; lets go of the set before it
        returns, so that the processor stays its last holder. */
    static bool warmUpWaits()
    {
        const FontSet probe;
        return eventually ([&probe] { return probe->isWarmUpWaiting(); });
    }

    int savedDelay = 0;
};
} // namespace

// A host scanning plug-ins creates an instance, destroys it and unloads the library at once. The
// last processor to go takes the warm-up thread with it, whether the warm-up had not begun, was
// drawing, or was done.
TEST_F (SlowWarmUp, NoWarmUpThreadOutlivesTheLastProcessor)
{
    for (int round = 0; round < 30; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        {
            TL01Processor processor (PanelFonts::atConstruction);
            const int stepsBefore = warmUpSteps;
            if (round % 3 == 1)
            {
                ASSERT_TRUE (eventually ([&] { return warmUpSteps > stepsBefore + 2; }));
            }
            else if (round % 3 == 2)
            {
                ASSERT_TRUE (eventually ([] { return norlui::fontWarmState.load() == 2; }));
            }
        }
        EXPECT_EQ (0, threadsNamed (warmUpThread));
        EXPECT_NE (1, norlui::fontWarmState.load()) << "no warm-up may be left half done and waited for";
    }
}

// The destroy that a scan makes right after the construction finds the warm-up still waiting to
// begin: it wakes the thread and joins it without any draw, and leaves the state for the next set.
TEST_F (LongWarmUpDelay, ADestroyDuringTheDelayMakesNoDraw)
{
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        {
            TL01Processor processor (PanelFonts::atConstruction);
            ASSERT_TRUE (warmUpWaits());
        }
        EXPECT_EQ (0, warmUpSteps.load());
        EXPECT_EQ (0, threadsNamed (warmUpThread));
        EXPECT_EQ (0, norlui::fontWarmState.load());
    }
}

// While another processor still holds the fonts, the warm-up goes on for it.
TEST_F (SlowWarmUp, TheWarmUpServesEveryProcessorUntilTheLastGoes)
{
    auto first = std::make_unique<TL01Processor> (PanelFonts::atConstruction);
    auto second = std::make_unique<TL01Processor> (PanelFonts::atConstruction);
    ASSERT_TRUE (eventually ([] { return warmUpSteps > 2; }));

    // A cancelled warm-up would end at 0; this one must finish its work.
    first.reset();
    ASSERT_TRUE (eventually ([] { return norlui::fontWarmState.load() != 1; }));
    EXPECT_EQ (2, norlui::fontWarmState.load()) << "the warm-up stopped with a processor left";

    second.reset();
    EXPECT_EQ (0, threadsNamed (warmUpThread));
}

// Headless use (rendering, benchmarks) never builds or warms the panel's fonts; the first editor
// does, and the processor then keeps them for the editors that follow.
TEST (ProcessorLifetime, FontsAreBuiltForTheFirstEditorOnly)
{
    TL01Processor processor;
    {
        const FontSet probe;
        EXPECT_EQ (1, probe.getReferenceCount()) << "a headless processor holds the fonts";
    }
    EXPECT_EQ (0, norlui::fontWarmState.load());
    EXPECT_EQ (0, threadsNamed ("font warm-up"));

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_NE (0, norlui::fontWarmState.load());
    editor.reset();

    const FontSet probe;
    EXPECT_GE (probe.getReferenceCount(), 2) << "the processor let the fonts go with its editor";
}

// A processor destroyed away from the message thread first parks that thread, so that none of
// its timers or posted calls runs while its parts go: a call posted meanwhile runs only after the
// hold is released, never in between.
TEST (ProcessorLifetime, DestroyingAwayFromTheMessageThreadHoldsItStillUntilDone)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    std::atomic<int> clock { 0 }, releasedAt { -1 }, ranAt { -1 };
    std::atomic<bool> done { false };
    std::thread host ([&] {
        {
            norl::MessageThreadHold hold;
            hold.hold (60000);
            EXPECT_TRUE (hold.isHolding());
            juce::MessageManager::callAsync ([&] { ranAt = clock++; });
            releasedAt = clock++;
        }
        done = true;
    });

    while (! done.load() || ranAt.load() < 0)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::yield();
    host.join();
    EXPECT_GT (ranAt.load(), releasedAt.load()) << "the posted call ran while the thread was held";
}

// A message thread that does not answer leaves the hold to give up, and then its parked message
// passes straight through when it comes.
TEST (ProcessorLifetime, AHoldOnAMessageThreadThatDoesNotAnswerGivesUp)
{
    bool holding = true;
    std::thread host ([&] {
        norl::MessageThreadHold hold;
        hold.hold (50);
        holding = hold.isHolding();
    });
    host.join(); // the message thread dispatches nothing meanwhile
    EXPECT_FALSE (holding);
    testing_support::runMessages (0);
}
