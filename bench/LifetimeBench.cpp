// An instance created and destroyed, as every host's plug-in scan does: at once, or after the host
// held it for a while (a scan that queries it). The time reported is the destroy's, in
// milliseconds, with the median and the longest of the run beside the median time the creation
// took.

#include <PluginProcessor.h>

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// As many rounds as the host battery's scan session makes per format.
constexpr int kScanRounds = 40;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void createAndDestroy (benchmark::State& state)
{
    const std::chrono::milliseconds held (state.range (0));
    std::vector<double> createMs, destroyMs;

    for (auto _ : state)
    {
        auto start = Clock::now();
        // What a plug-in host gets: the panel fonts' warm-up starts with the processor.
        auto processor = std::make_unique<TL01Processor> (TL01Processor::PanelFonts::atConstruction);
        createMs.push_back (millisecondsSince (start));
        std::this_thread::sleep_for (held);

        start = Clock::now();
        processor.reset();
        destroyMs.push_back (millisecondsSince (start));
        state.SetIterationTime (destroyMs.back() / 1000.0);
    }

    state.counters["create_median_ms"] = median (createMs);
    state.counters["destroy_median_ms"] = median (destroyMs);
    state.counters["destroy_longest_ms"] = *std::max_element (destroyMs.begin(), destroyMs.end());
}
} // namespace

BENCHMARK (createAndDestroy)
    ->ArgName ("held_ms")
    ->Arg (0)
    ->Arg (100)
    ->UseManualTime()
    ->Iterations (kScanRounds)
    ->Unit (benchmark::kMillisecond);
