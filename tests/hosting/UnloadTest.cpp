#include "FormatTest.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

using builtplugins::Format;

namespace
{
/** How a host meets the plug-in between two unloads of its library. */
struct Session
{
    const char* name;
    int rounds;
    int instancesAtOnce;
    bool play;
};

// A scan creates one instance and discards it at once, which leaves the plug-in the least time
// between its creation and the unload; a session opens several instances together and plays them.
const Session kSessions[] = {
    { "Scan", 40, 1, false },
    { "PlayOneBlock", 10, 1, true },
    { "SessionOfEight", 5, 8, true },
};

using Library = FormatTest;

// The framework's host starts its timer thread with the first LV2 instance and keeps it until
// it shuts down; starting it first leaves in the count only what the rounds leave behind. The
// thread itself starts from the message queue.
void startHostTimerThread()
{
    struct Idle final : juce::Timer
    {
        void timerCallback() override {}
    } idle;

    idle.startTimer (60000);
    hostprocess::drainMessages();
}

// Prints how long destroying a round's instances took: a figure to compare, not a test (a busy
// machine may take any time).
void printDestroyTimes (const char* session, std::vector<double> milliseconds)
{
    if (milliseconds.empty())
        return;

    std::sort (milliseconds.begin(), milliseconds.end());
    const auto middle = milliseconds.size() / 2;
    const auto median =
        milliseconds.size() % 2 != 0 ? milliseconds[middle] : (milliseconds[middle - 1] + milliseconds[middle]) / 2.0;

    std::cout << "[          ] " << session << ": destroying a round's instances took " << median << " ms (median), "
              << milliseconds.back() << " ms (longest) over " << milliseconds.size() << " rounds" << std::endl;
}

using Unload = FormatTest;
} // namespace

// A library that defines GNU unique symbols is marked by the loader as never to be unloaded: a
// host's dlclose then leaves it, and everything it started, in the process until the process ends.
TEST_P (Library, CanBeUnloaded) { EXPECT_EQ (hostprocess::uniqueSymbolsOf (bundle.binary).joinIntoString ("\n"), ""); }

INSTANTIATE_TEST_SUITE_P (Formats, Library, ::testing::Values (Format::vst3, Format::lv2), formatCaseName);

// Each round creates instances from a fresh format object on this, the message thread, destroys
// them and has the framework close the library at once, as a scanning host does. A thread of the
// plug-in still running then runs unmapped code and crashes the process; a thread that never ends
// shows up in the count.
TEST_P (Unload, EveryRoundClosesTheLibraryAndEndsItsThreads)
{
    startHostTimerThread();
    const auto threadsBefore = hostprocess::countThreads();

    for (const auto& session : kSessions)
    {
        SCOPED_TRACE (session.name);
        std::vector<double> destroyMs;

        for (int round = 0; round < session.rounds; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));

            {
                const auto format = bundle.makeFormat();
                const auto found = builtplugins::scan (*format, bundle);
                ASSERT_EQ (found.size(), 1);

                std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

                for (int i = 0; i < session.instancesAtOnce; ++i)
                {
                    juce::String error;
                    instances.push_back (builtplugins::createInstance (*format, *found.getFirst(), error));
                    ASSERT_NE (instances.back(), nullptr) << error;
                }

                ASSERT_TRUE (hostprocess::isMapped (bundle.binary)) << "the format loaded another copy of the plug-in";

                if (session.play)
                {
                    for (auto& instance : instances)
                        EXPECT_TRUE (builtplugins::playOneBlock (*instance));
                }

                const auto destroyStart = std::chrono::steady_clock::now();
                instances.clear();
                destroyMs.push_back (
                    std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - destroyStart).count());
            }

            bundle.releaseModules();

            ASSERT_FALSE (hostprocess::isMapped (bundle.binary)) << "the library stayed loaded";
            ASSERT_TRUE (hostprocess::waitUntil ([&] { return hostprocess::countThreads() <= threadsBefore; }))
                << "threads before the first round: " << threadsBefore
                << "; now: " << hostprocess::threadNames().joinIntoString (", ");
        }

        printDestroyTimes (session.name, destroyMs);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, Unload, ::testing::Values (Format::vst3, Format::lv2), formatCaseName);
