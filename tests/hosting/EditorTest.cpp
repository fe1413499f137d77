#include "HostedTest.h"

using builtplugins::Format;

namespace
{
constexpr int kBlock = 256;
constexpr int kRounds = 3;

// Blocks the audio thread runs while a window is up: the window stays open for a stretch of
// audio, however fast or slow the machine.
constexpr int kBlocksWhileOpen = 100;

using Editor = HostedTest;
} // namespace

// A user opens the plug-in's window while audio runs, looks at it for a while and closes it, three
// times; the window goes while the audio thread is in the middle of its blocks. Whatever the
// editor shows, the audio runs on, finite, and the plug-in forgets the editor once it is gone.
TEST_P (Editor, OpensAndClosesWhileAudioRuns)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "no display: the test command runs the tests under xvfb-run";

    auto& instance = plugin->instance();
    ASSERT_TRUE (instance.hasEditor());

    plugin->prepare (48000.0, kBlock);
    hosted::AudioThread audio (instance, kBlock);

    for (int round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (instance.getActiveEditor(), editor.get());

        {
            juce::DocumentWindow window ("Tellane", juce::Colours::black, juce::DocumentWindow::closeButton);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);

            EXPECT_TRUE (hostprocess::pumpUntil ([&] {
                return window.isOnDesktop() && editor->isShowing() && editor->getWidth() > 0 && editor->getHeight() > 0;
            })) << "the editor never showed";

            const auto opened = audio.blocksDone();
            EXPECT_TRUE (hostprocess::pumpUntil ([&] { return audio.blocksDone() >= opened + kBlocksWhileOpen; }))
                << "the audio thread stalled while the window was open";

            window.clearContentComponent();
        }

        editor.reset();
        EXPECT_EQ (instance.getActiveEditor(), nullptr);
        EXPECT_TRUE (audio.waitForBlocks (kBlocksWhileOpen)) << "the audio thread stalled after the window closed";
    }

    audio.stop();
    EXPECT_TRUE (audio.outputFinite());
}

INSTANTIATE_TEST_SUITE_P (Formats, Editor, ::testing::Values (Format::vst3, Format::lv2), formatCaseName);
