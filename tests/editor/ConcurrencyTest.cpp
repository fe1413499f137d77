#include "EditorRig.h"

#include <PluginProcessor.h>

#include <atomic>
#include <cmath>
#include <thread>

using editortest::OpenEditor;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

/** Runs processBlock on its own thread, as a host's audio callback does, until stopped. */
class AudioThread
{
public:
    explicit AudioThread (TL01Processor& p) : processor (p)
    {
        processor.prepareToPlay (kRate, kBlock);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
    }

    bool waitForBlocks (long count) const
    {
        const long target = blocks.load() + count;
        return editortest::waitFor ([&] { return blocks.load() >= target; }, 60000);
    }

    bool outputFinite() const { return finite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        long n = 0;
        while (running.load())
        {
            for (int i = 0; i < kBlock; ++i, ++n)
            {
                // A click every 4096 samples over a quiet tone: the engines both run and rest.
                const float x = (n % 4096 == 0 ? 0.5f : 0.0f)
                                + ((n / 48000) % 2 == 0 ? 0.01f * std::sin (0.05f * static_cast<float> (n)) : 0.0f);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        finite.store (false);
            blocks.fetch_add (1);
        }
    }

    TL01Processor& processor;
    std::atomic<bool> running { true }, finite { true };
    std::atomic<long> blocks { 0 };
    std::thread thread;
};
} // namespace

// Everything that may happen at once in a host: audio running, the host's automation and program
// changes from a thread of its own, and on the message thread the panel open and closed, preset
// loads, undo and redo, and the session saved and restored. Nothing may crash, no output sample
// may be other than finite, and (in the thread sanitizer's build) no access may race.
TEST (Concurrency, EveryThreadAtWorkAtOnce)
{
    TL01Processor processor { TL01Processor::PanelFonts::atConstruction };
    AudioThread audio (processor);

    // The host's automation comes in bursts, each after the message thread has taken a further
    // step: the framework's message loop runs until its queue is empty, and a thread that changed
    // parameters without a pause would keep the panel's updates queued for ever, which no host
    // does (hosts automate once a block).
    std::atomic<bool> hostRunning { true };
    std::atomic<int> messageSteps { 0 };
    std::thread host ([&] {
        juce::Random random (17);
        auto& parameters = processor.getParameters();
        int stepSeen = -1;
        for (int round = 0; hostRunning.load(); ++round)
        {
            if (round % 20 == 0)
            {
                while (hostRunning.load() && messageSteps.load() == stepSeen)
                    std::this_thread::yield();
                stepSeen = messageSteps.load();
                processor.setCurrentProgram (random.nextInt (18));
            }

            auto* parameter = parameters[random.nextInt (parameters.size())];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (random.nextFloat());
            parameter->endChangeGesture();
            std::this_thread::yield();
        }
    });
    const auto step = [&messageSteps] { messageSteps.fetch_add (1); };

    juce::Random random (29);
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        {
            OpenEditor editor (processor);
            step();
            editor.tick();
            step();
            processor.loadPreset (random.nextInt (18));
            editor.tick();
            step();
            processor.getUndo().undo();
            processor.getUndo().redo();
            testing_support::runMessages (0);
            step();
            editor.tick();

            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            step();
            editor.tick();
        }
        ASSERT_TRUE (audio.waitForBlocks (1)) << "the audio thread stopped";
    }

    hostRunning.store (false);
    host.join();
    audio.stop();
    EXPECT_TRUE (audio.outputFinite());
}
