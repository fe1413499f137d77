// processBlock at 48 kHz, stereo: reported as a multiple of real time.

#include <PluginProcessor.h>

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kMinute = 60 * 48000;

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

void reportRealTime (benchmark::State& state, double samplesPerIteration)
{
    state.counters["x_realtime"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * samplesPerIteration / kRate, benchmark::Counter::kIsRate);
}

struct Rig
{
    explicit Rig (int program, int blockSize = kBlock) : block (blockSize)
    {
        setPlain (processor, norl::Param::program, static_cast<float> (program));
        processor.setPlayConfigDetails (2, 2, kRate, block);
        processor.prepareToPlay (kRate, block);
    }

    // Runs blocks of noise; `perBlock` may change parameters before each one.
    template <typename PerBlock>
    void run (benchmark::State& state, PerBlock&& perBlock)
    {
        constexpr int numBlocks = 64;
        const auto noise = makeNoise (block * numBlocks);
        juce::AudioBuffer<float> buffer (2, block);
        int index = 0;

        for (auto _ : state)
        {
            const int offset = (index % numBlocks) * block;
            buffer.copyFrom (0, 0, noise, 0, offset, block);
            buffer.copyFrom (1, 0, noise, 1, offset, block);
            perBlock (index++);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        reportRealTime (state, block);
    }

    // Processes `numSamples` in blocks: `source` repeated when `loop`, else once and then silence.
    // Either way each block costs one copy or one clear, so sources compare fairly.
    void stream (int numSamples, const juce::AudioBuffer<float>& source, bool loop)
    {
        juce::AudioBuffer<float> buffer (2, block);
        const int length = source.getNumSamples();
        for (int start = 0; start < numSamples; start += block)
        {
            const int offset = loop ? start % (length - length % block) : start;
            if (offset + block <= length)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, source, ch, offset, block);
            else
                buffer.clear();
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }

    juce::ScopedJuceInitialiser_GUI framework;
    TL01Processor processor;
    juce::MidiBuffer midi;
    int block;
};

void processBlock (benchmark::State& state)
{
    Rig rig (static_cast<int> (state.range (0)));
    rig.run (state, [] (int) {});
}

// The same at the block sizes of live use: the fixed cost of a block shows against 512.
void processBlockSize (benchmark::State& state)
{
    Rig rig (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    rig.run (state, [] (int) {});
}

void hallWithTimeAutomation (benchmark::State& state)
{
    Rig rig (0);
    // A new target on every block restarts the 50 ms ramp, so the decay is recomputed on every sample.
    rig.run (state,
             [&rig] (int block) { setPlain (rig.processor, norl::Param::time, 1.0f + 0.1f * static_cast<float> (block % 50)); });
}

juce::AudioBuffer<float> makeImpulse()
{
    juce::AudioBuffer<float> impulse (2, kBlock);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    return impulse;
}

// A silent instance: a second of noise, then silence until the tail (HALL's at 10 s the longest)
// has gone and the engines rest, then silent blocks timed. Compare with processBlock.
void idleInstance (benchmark::State& state)
{
    Rig rig (static_cast<int> (state.range (0)));
    setPlain (rig.processor, norl::Param::time, 10.0f);
    rig.processor.reset();
    rig.stream (48000, makeNoise (48000), false);
    rig.stream (40 * 48000, juce::AudioBuffer<float>(), false);
    if (! rig.processor.isIdle())
        state.SkipWithError ("the engines did not come to rest");

    juce::AudioBuffer<float> buffer (2, kBlock);
    for (auto _ : state)
    {
        buffer.clear();
        rig.processor.processBlock (buffer, rig.midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportRealTime (state, kBlock);
}

// A tail followed into the subnormal range: an impulse, then a minute of silence, with the engines
// kept running and their tail kept to the end. Timed against a minute of noise (tailAgainstNoise): it must not be slower.
void tailIntoSubnormals (benchmark::State& state)
{
    Rig rig (static_cast<int> (state.range (0)));
    rig.processor.setRest (TL01Processor::Rest::never);
    const auto impulse = makeImpulse();
    for (auto _ : state)
    {
        rig.processor.reset();
        rig.stream (kMinute, impulse, false);
    }
    reportRealTime (state, kMinute);
}

void tailAgainstNoise (benchmark::State& state)
{
    Rig rig (static_cast<int> (state.range (0)));
    rig.processor.setRest (TL01Processor::Rest::never);
    const auto noise = makeNoise (48000);
    for (auto _ : state)
    {
        rig.processor.reset();
        rig.stream (kMinute, noise, true);
    }
    reportRealTime (state, kMinute);
}
} // namespace

BENCHMARK (processBlock)->ArgName ("program")->DenseRange (0, 4);
BENCHMARK (processBlockSize)->ArgNames ({ "program", "block" })->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 32, 64, 512 } });
BENCHMARK (hallWithTimeAutomation);
BENCHMARK (idleInstance)->ArgName ("program")->DenseRange (0, 4);
BENCHMARK (tailIntoSubnormals)->ArgName ("program")->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
BENCHMARK (tailAgainstNoise)->ArgName ("program")->DenseRange (0, 4)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
