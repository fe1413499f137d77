#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

// The main of the benchmarks whose subjects expect the framework to be initialised, as in a host
// or the application: processors, components and fonts.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
