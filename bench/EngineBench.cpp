// The engines alone, without the processor around them: reported as a multiple of real time.
//
// Each engine runs with its program's default controls held still (HALL also with "time" moving
// through a ramp on every block, as the processor's smoother moves it under automation), in each
// of its forms: one sample at a time (the names without "Run"), and in runs of kRun samples, as
// the processor drives it while no control ramps. The run forms of HALL, PLATE and DOUBLE run with
// "wide" 0 four samples at a time and with "wide" 1 eight at a time (where the processor has
// AVX2), so that what each width buys shows side by side.

#include <DoubleEngine.h>
#include <ReverbEngine.h>
#include <SlapEngine.h>
#include <SymphonyEngine.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kNoiseBlocks = 64;
constexpr int kRun = 128; // the longest run the doubler and SYMPHONY take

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

// Runs blocks of noise through `perSample`, or with `perRun` through that kRun samples at a time;
// `perBlock` may prepare something before each block.
template <typename PerBlock, typename PerSample, typename PerRun = std::nullptr_t>
void run (benchmark::State& state, PerBlock&& perBlock, PerSample&& perSample, PerRun&& perRun = nullptr)
{
    const auto noise = makeNoise (kBlock * kNoiseBlocks);
    std::vector<float> left (kBlock), right (kBlock);
    int block = 0;

    for (auto _ : state)
    {
        const float* in = noise.data() + (block % kNoiseBlocks) * kBlock;
        perBlock (block++);
        if constexpr (std::is_same_v<std::decay_t<PerRun>, std::nullptr_t>)
            for (int i = 0; i < kBlock; ++i)
                perSample (i, in[i], left[static_cast<std::size_t> (i)], right[static_cast<std::size_t> (i)]);
        else
            for (int i = 0; i < kBlock; i += kRun)
                perRun (i, in + i, left.data() + i, right.data() + i, kRun);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    state.counters["x_realtime"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

// Runs blocks of noise through `perRun`, kRun samples at a time; `perBlock` as for run.
template <typename PerBlock, typename PerRun>
void runInRuns (benchmark::State& state, PerBlock&& perBlock, PerRun&& perRun)
{
    run (
        state, perBlock, [] (int, float, float&, float&) {}, perRun);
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

// The run forms. state.range (0) is "wide": whether the engine may take eight samples at a time.
template <typename Engine>
bool prepareWidth (benchmark::State& state, Engine& engine)
{
    const bool wide = state.range (0) != 0;
    engine.setWideAllowed (wide);
    engine.prepare (kRate);
    if (wide && ! engine.isWide())
    {
        state.SkipWithError ("no eight-lane form on this processor");
        return false;
    }
    return true;
}

void reverbRun (benchmark::State& state, const norl::dsp::ReverbVoice* voice)
{
    norl::dsp::ReverbEngine engine;
    engine.setVoice (voice, true);
    if (! prepareWidth (state, engine))
        return;
    runInRuns (
        state, [] (int) {},
        [&engine] (int, const float* in, float* l, float* r, int n) {
            engine.setDecay (2.6f, 0.6f);
            engine.process (in, l, r, n);
        });
}

void hallRun (benchmark::State& state) { reverbRun (state, &norl::dsp::kHall); }
void plateRun (benchmark::State& state) { reverbRun (state, &norl::dsp::kPlate); }

void hallRunWithTimeAutomation (benchmark::State& state)
{
    norl::dsp::ReverbEngine engine;
    engine.setVoice (&norl::dsp::kHall, true);
    if (! prepareWidth (state, engine))
        return;

    // As hallWithTimeAutomation, each run's "time" worked out ahead for the gliding run form.
    const float rampStep = 1.0f / static_cast<float> (kRate * 0.05);
    float time = 2.6f, target = 2.6f, step = 0.0f;
    std::vector<float> times (kRun);
    runInRuns (
        state,
        [&] (int block) {
            target = 1.0f + 0.1f * static_cast<float> (block % 50);
            step = (target - time) * rampStep;
        },
        [&] (int, const float* in, float* l, float* r, int n) {
            for (auto& t : times)
                t = time += step;
            engine.processFedGliding ([in] (int i) { return in[i]; }, times.data(), 0.6f, l, r, n);
        });
}

void slapRun (benchmark::State& state)
{
    norl::dsp::SlapEngine engine;
    engine.prepare (kRate);
    runInRuns (
        state, [] (int) {},
        [&engine] (int, const float* in, float* l, float* r, int n) { engine.process (in, 100.0f, 200.0f, 0.0f, l, r, n); });
}

void symphonyRun (benchmark::State& state)
{
    norl::dsp::SymphonyEngine engine;
    engine.prepare (kRate);
    runInRuns (
        state, [] (int) {},
        [&engine] (int, const float* in, float* l, float* r, int n) { engine.process (in, 0.7f, 50.0f, l, r, n); });
}

void doublerRun (benchmark::State& state)
{
    norl::dsp::DoubleEngine engine;
    if (! prepareWidth (state, engine))
        return;
    runInRuns (
        state, [] (int) {},
        [&engine] (int, const float* in, float* l, float* r, int n) { engine.process (in, 8.0f, -8.0f, 0.1f, 0.1f, l, r, n); });
}
} // namespace

BENCHMARK (hall);
BENCHMARK (plate);
BENCHMARK (slap);
BENCHMARK (symphony);
BENCHMARK (doubler);
BENCHMARK (hallWithTimeAutomation);
BENCHMARK (hallRun)->ArgName ("wide")->DenseRange (0, 1);
BENCHMARK (plateRun)->ArgName ("wide")->DenseRange (0, 1);
BENCHMARK (slapRun);
BENCHMARK (symphonyRun);
BENCHMARK (doublerRun)->ArgName ("wide")->DenseRange (0, 1);
BENCHMARK (hallRunWithTimeAutomation)->ArgName ("wide")->DenseRange (0, 1);

BENCHMARK_MAIN();
