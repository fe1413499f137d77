// processBlock at 48 kHz, stereo, blocks of 512: reported as a multiple of real time.

#include <PluginProcessor.h>

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

void setPlain (TL01Processor& p, norl::Param id, float value)
{
    auto* parameter = p.parameters.getParameter (norl::idOf (id));
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::AudioBuffer<float> makeNoise (int numSamples)
{
    juce::AudioBuffer<float> noise (2, numSamples);
    juce::Random random (1234);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            noise.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    return noise;
}

struct Rig
{
    explicit Rig (int program)
    {
        setPlain (processor, norl::Param::program, static_cast<float> (program));
        processor.setPlayConfigDetails (2, 2, kRate, kBlock);
        processor.prepareToPlay (kRate, kBlock);
    }

    // Runs blocks of noise; `perBlock` may change parameters before each one.
    template <typename PerBlock>
    void run (benchmark::State& state, PerBlock&& perBlock)
    {
        const auto noise = makeNoise (kBlock * 64);
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        int block = 0;

        for (auto _ : state)
        {
            const int offset = (block % 64) * kBlock;
            buffer.copyFrom (0, 0, noise, 0, offset, kBlock);
            buffer.copyFrom (1, 0, noise, 1, offset, kBlock);
            perBlock (block++);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (state.iterations()) * kBlock / kRate,
                                                           benchmark::Counter::kIsRate);
    }

    juce::ScopedJuceInitialiser_GUI framework;
    TL01Processor processor;
};

void processBlock (benchmark::State& state)
{
    Rig rig (static_cast<int> (state.range (0)));
    rig.run (state, [] (int) {});
}

void hallWithTimeAutomation (benchmark::State& state)
{
    Rig rig (0);
    // A new target on every block restarts the 50 ms ramp, so the decay is recomputed on every sample.
    rig.run (state, [&rig] (int block) { setPlain (rig.processor, norl::Param::time, 1.0f + 0.1f * static_cast<float> (block % 50)); });
}
} // namespace

BENCHMARK (processBlock)->ArgName ("program")->DenseRange (0, 4);
BENCHMARK (hallWithTimeAutomation);

BENCHMARK_MAIN();
