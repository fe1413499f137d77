// The engines alone, without the processor around them: reported as a multiple of real time.
//
// Each engine is driven one sample at a time, as the processor drives it, with its program's
// default controls held still (HALL also with "time" moving through a ramp on every block, as the
// processor's smoother moves it under automation).

#include <DoubleEngine.h>
#include <ReverbEngine.h>
#include <SlapEngine.h>
#include <SymphonyEngine.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kNoiseBlocks = 64;

std::vector<float> makeNoise (int numSamples)
{
    std::vector<float> noise (static_cast<std::size_t> (numSamples));
    std::uint32_t state = 1234u;
    for (auto& x : noise)
    {
        state = state * 1664525u + 1013904223u;
        x = 0.5f * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
    }
    return noise;
}

// Runs blocks of noise through `perSample`; `perBlock` may prepare something before each block.
template <typename PerBlock, typename PerSample>
void run (benchmark::State& state, PerBlock&& perBlock, PerSample&& perSample)
{
    const auto noise = makeNoise (kBlock * kNoiseBlocks);
    std::vector<float> left (kBlock), right (kBlock);
    int block = 0;

    for (auto _ : state)
    {
        const float* in = noise.data() + (block % kNoiseBlocks) * kBlock;
        perBlock (block++);
        for (int i = 0; i < kBlock; ++i)
            perSample (i, in[i], left[static_cast<std::size_t> (i)], right[static_cast<std::size_t> (i)]);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    state.counters["x_realtime"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

void reverb (benchmark::State& state, const norl::dsp::ReverbVoice* voice)
{
    norl::dsp::ReverbEngine engine;
    engine.setVoice (voice, true);
    engine.prepare (kRate);
    run (
        state, [] (int) {},
        [&engine] (int, float in, float& l, float& r) {
            engine.setDecay (2.6f, 0.6f);
            engine.process (in, l, r);
        });
}

void hall (benchmark::State& state) { reverb (state, &norl::dsp::kHall); }
void plate (benchmark::State& state) { reverb (state, &norl::dsp::kPlate); }

void hallWithTimeAutomation (benchmark::State& state)
{
    norl::dsp::ReverbEngine engine;
    engine.setVoice (&norl::dsp::kHall, true);
    engine.prepare (kRate);

    // A new target on every block restarts the processor's 50 ms ramp, so "time" differs on every sample.
    const float rampStep = 1.0f / static_cast<float> (kRate * 0.05);
    float time = 2.6f, target = 2.6f, step = 0.0f;
    run (
        state,
        [&] (int block) {
            target = 1.0f + 0.1f * static_cast<float> (block % 50);
            step = (target - time) * rampStep;
        },
        [&] (int, float in, float& l, float& r) {
            time += step;
            engine.setDecay (time, 0.6f);
            engine.process (in, l, r);
        });
}

void slap (benchmark::State& state)
{
    norl::dsp::SlapEngine engine;
    engine.prepare (kRate);
    run (
        state, [] (int) {}, [&engine] (int, float in, float& l, float& r) { engine.process (in, 100.0f, 200.0f, 0.0f, l, r); });
}

void symphony (benchmark::State& state)
{
    norl::dsp::SymphonyEngine engine;
    engine.prepare (kRate);
    run (
        state, [] (int) {}, [&engine] (int, float in, float& l, float& r) { engine.process (in, 0.7f, 50.0f, l, r); });
}

void doubler (benchmark::State& state)
{
    norl::dsp::DoubleEngine engine;
    engine.prepare (kRate);
    run (
        state, [] (int) {},
        [&engine] (int, float in, float& l, float& r) { engine.process (in, 8.0f, -8.0f, 0.1f, 0.1f, l, r); });
}
} // namespace

BENCHMARK (hall);
BENCHMARK (plate);
BENCHMARK (slap);
BENCHMARK (symphony);
BENCHMARK (doubler);
BENCHMARK (hallWithTimeAutomation);

BENCHMARK_MAIN();
