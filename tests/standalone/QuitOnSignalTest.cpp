#include "../MessageLoop.h"

#include <PluginProcessor.h>
#include <QuitOnSignal.h>

#include <gtest/gtest.h>

#include <csignal>

namespace
{
constexpr int kSignals[] = { SIGTERM, SIGHUP, SIGINT };

std::atomic<int> earlierHandlerCalls { 0 };
void earlierHandler (int) { earlierHandlerCalls.fetch_add (1); }

using Handler = void (*) (int);

Handler handlerOf (int signal)
{
    struct sigaction current
    {
    };
    ::sigaction (signal, nullptr, &current);
    return current.sa_handler;
}

/** Gives each signal a known handler of the test's own for the test's length, so that a restore
    can be told from a handler left behind, and puts the runner's back afterwards. */
class QuitOnSignalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        struct sigaction earlier
        {
        };
        earlier.sa_handler = earlierHandler;
        sigemptyset (&earlier.sa_mask);
        for (size_t i = 0; i < std::size (kSignals); ++i)
            ::sigaction (kSignals[i], &earlier, &runners[i]);
    }

    void TearDown() override
    {
        EXPECT_FALSE (norl::QuitOnSignal::isInstalled());
        for (size_t i = 0; i < std::size (kSignals); ++i)
            ::sigaction (kSignals[i], &runners[i], nullptr);
    }

    // Runs the message queue until the action has run `count` times (bounded, generously).
    bool waitForActions (int count)
    {
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while (actions < count && juce::Time::getMillisecondCounter() < end)
            testing_support::runMessages (5);
        return actions >= count;
    }

    norl::QuitOnSignal::Action countingAction()
    {
        return [this] {
            ++actions;
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        };
    }

    int actions = 0;
    bool onMessageThread = true;

private:
    struct sigaction runners[std::size (kSignals)] {};
};
} // namespace

// A signal no longer ends the process: the action runs later, on the message thread, and the
// handler the hold replaced is back (and is not called) once the hold is released. SIGTERM and
// SIGHUP make a request each time; after one Ctrl+C the next one finds the default action, which
// ends a program whose quit hangs.
TEST_F (QuitOnSignalTest, EachSignalRunsTheActionOnTheMessageThread)
{
    struct Case
    {
        int signal;
        bool everyTime;
    };
    const Case cases[] = { { SIGTERM, true }, { SIGHUP, true }, { SIGINT, false } };

    for (const auto& [signal, everyTime] : cases)
    {
        SCOPED_TRACE (strsignal (signal));
        actions = 0;

        norl::QuitOnSignal::hold (countingAction());
        ASSERT_TRUE (norl::QuitOnSignal::isInstalled());
        EXPECT_NE (handlerOf (signal), earlierHandler);
        EXPECT_NE (handlerOf (signal), SIG_DFL);

        ASSERT_EQ (::raise (signal), 0);
        EXPECT_EQ (actions, 0) << "the action ran inside the handler";
        EXPECT_TRUE (waitForActions (1));
        EXPECT_TRUE (onMessageThread);

        if (everyTime)
        {
            ASSERT_EQ (::raise (signal), 0);
            EXPECT_TRUE (waitForActions (2));
        }
        else
        {
            EXPECT_EQ (handlerOf (signal), SIG_DFL);
        }

        norl::QuitOnSignal::release();
        EXPECT_EQ (handlerOf (signal), earlierHandler);
    }

    testing_support::runMessages (0);
    EXPECT_EQ (earlierHandlerCalls.load(), 0);
}

// Started with `nohup`, the application keeps running when its terminal closes.
TEST_F (QuitOnSignalTest, AnIgnoredSignalStaysIgnored)
{
    ::signal (SIGHUP, SIG_IGN);

    norl::QuitOnSignal::hold (countingAction());
    EXPECT_EQ (handlerOf (SIGHUP), SIG_IGN);
    EXPECT_NE (handlerOf (SIGTERM), earlierHandler);

    ASSERT_EQ (::raise (SIGHUP), 0);
    testing_support::runMessages (0);
    EXPECT_EQ (actions, 0);

    norl::QuitOnSignal::release();
    EXPECT_EQ (handlerOf (SIGHUP), SIG_IGN);
    EXPECT_EQ (handlerOf (SIGTERM), earlierHandler);
}

// One hold per processor: the handlers stay while any processor of the application lives, and
// only the application's processors hold at all.
TEST_F (QuitOnSignalTest, TheApplicationsProcessorsHoldWhileTheyLive)
{
    using Wrapper = juce::AudioProcessor::WrapperType;
    const std::pair<Wrapper, bool> cases[] = {
        { Wrapper::wrapperType_Standalone, true },
        { Wrapper::wrapperType_LV2, false },
        { Wrapper::wrapperType_VST3, false },
        { Wrapper::wrapperType_Undefined, false },
    };

    for (const auto& [wrapper, holds] : cases)
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        auto first = std::make_unique<TL01Processor>();
        auto second = std::make_unique<TL01Processor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (Wrapper::wrapperType_Undefined);

        EXPECT_EQ (norl::QuitOnSignal::isInstalled(), holds);
        first.reset();
        EXPECT_EQ (norl::QuitOnSignal::isInstalled(), holds);
        second.reset();
        EXPECT_FALSE (norl::QuitOnSignal::isInstalled());

        for (const int signal : kSignals)
            EXPECT_EQ (handlerOf (signal), earlierHandler) << strsignal (signal);
    }
}
