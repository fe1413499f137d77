#include "HostedTest.h"

#include <cmath>
#include <thread>

using builtplugins::Format;
using expectations::kParameters;

namespace
{
constexpr double kRate = 48000.0;

using Concurrency = HostedTest;
} // namespace

// A host's message thread moves every parameter, and loads programs, again and again while its
// audio thread runs: no crash, every output sample finite, and the last values take effect.
TEST_P (Concurrency, ParameterChangesFromTheMessageThreadWhileAudioRuns)
{
    constexpr int kBlock = 128;
    constexpr int kRounds = 300;
    constexpr int kPresetEvery = 10;

    plugin->prepare (kRate, kBlock);
    hosted::AudioThread audio (plugin->instance(), kBlock);
    juce::Random random (4242);

    for (int round = 0; round < kRounds; ++round)
    {
        if (round % kPresetEvery == 0)
            plugin->instance().setCurrentProgram (random.nextInt (expectations::kPresetCount));

        for (const auto& p : kParameters)
            plugin->parameter (p.id)->setValue (random.nextFloat());

        hostprocess::drainMessages();
        ASSERT_TRUE (audio.waitForBlocks (1)) << "the audio thread stopped in round " << round;
    }

    // The dry signal alone at the lowest level: once the glides are over, every block's peak is the
    // square wave's level scaled by -24 dB.
    plugin->setPlain ("mix", 0.0f);
    plugin->setPlain ("output", -24.0f);
    const float expected = hosted::AudioThread::kLevel * std::pow (10.0f, -24.0f / 20.0f);

    EXPECT_TRUE (hostprocess::waitUntil ([&] { return std::abs (audio.latestPeak() - expected) < 1.0e-5f; }))
        << "latest block's peak " << audio.latestPeak() << ", expected " << expected;

    audio.stop();
    EXPECT_TRUE (audio.outputFinite());
}

// Two instances of the one library, each on its own audio thread at the same time with different
// settings, give sample for sample what each gives alone.
TEST_P (Concurrency, TwoInstancesAtOnceAreIndependent)
{
    constexpr int kBlock = 64;
    constexpr int kFrames = 16384;

    using Values = std::vector<std::pair<const char*, float>>;
    const Values hall {};
    const Values slap { { "program", 2.0f }, { "ltime", 37.5f }, { "feedback", 0.6f }, { "mix", 1.0f } };
    const auto input = hosted::testSignal (kFrames);

    // Prepared, then set: the same history alone and together.
    const auto start = [&] (hosted::Plugin& p, const Values& values) {
        p.prepare (kRate, kBlock);
        for (const auto& [id, value] : values)
            p.setPlain (id, value);
    };

    const auto alone = [&] (const Values& values) {
        const auto p = makePlugin();
        start (*p, values);
        return hosted::process (p->instance(), input, kBlock);
    };

    const auto hallAlone = alone (hall);
    const auto slapAlone = alone (slap);
    ASSERT_NE (hosted::firstDifference (hallAlone, slapAlone), "") << "the two settings must sound different";

    start (*plugin, hall);
    const auto other = makePlugin();
    ASSERT_NE (other, nullptr);
    start (*other, slap);

    juce::AudioBuffer<float> hallTogether, slapTogether;
    {
        std::thread first ([&] { hallTogether = hosted::process (plugin->instance(), input, kBlock); });
        std::thread second ([&] { slapTogether = hosted::process (other->instance(), input, kBlock); });
        first.join();
        second.join();
    }

    EXPECT_EQ (hosted::firstDifference (hallTogether, hallAlone), "");
    EXPECT_EQ (hosted::firstDifference (slapTogether, slapAlone), "");
}

INSTANTIATE_TEST_SUITE_P (Formats, Concurrency, ::testing::Values (Format::vst3, Format::lv2), formatCaseName);
