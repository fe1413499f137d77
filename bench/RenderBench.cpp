// tellane-render's batch throughput: eight 10 s mono stems at 48 kHz through HALL at its defaults
// (the automatic tail included), on one worker and on every core. Reported as seconds of input
// audio rendered per second of wall time (x_realtime), and as seconds of output, tails included
// (out_x_realtime), with the cores the batch kept busy on average (cores_busy). With N cores and N
// or more files, the batch should be close to N times faster.

#include <Batch.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/resource.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kStems = 8;
constexpr double kStemSeconds = 10.0;

/** Processor time this process has used, on all its threads. */
double processorSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) {
        return static_cast<double> (t.tv_sec) + 1.0e-6 * static_cast<double> (t.tv_usec);
    };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** The stems and the folder the batch writes into, made once and removed at the end. */
struct Session
{
    Session()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("tellane-render-bench", "", false);
        folder.getChildFile ("out").createDirectory();

        const int length = static_cast<int> (kStemSeconds * kRate);
        juce::AudioBuffer<float> stem (1, length);
        juce::Random random (99); // fixed seed: the same work on every run
        for (int n = 0; n < kStems; ++n)
        {
            // Noise in phrases of half a second with gaps between, as a played part has.
            for (int i = 0; i < length; ++i)
                stem.setSample (0, i, (i / 24000) % 3 == 2 ? 0.0f : 0.3f * (random.nextFloat() * 2.0f - 1.0f));

            const auto file = folder.getChildFile ("stem" + juce::String (n + 1) + ".wav");
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::WavAudioFormat().createWriterFor (stream.get(), kRate, 1, 24, {}, 0));
            if (writer == nullptr)
                continue;
            stream.release();
            writer->writeFromAudioSampleBuffer (stem, 0, length);
            inputs.push_back (file.getFullPathName().toStdString());
        }
    }

    ~Session() { folder.deleteRecursively(); }

    juce::File folder;
    std::vector<std::string> inputs;
};

class NoDisplay final : public norlrender::BatchDisplay
{
public:
    void update (const norlrender::BatchProgress&) override {}
    void fileFinished (std::size_t, int status, const std::vector<std::string>&) override { failures += status != 0 ? 1 : 0; }
    int failures = 0;
};

void batch (benchmark::State& state, const Session& session)
{
    std::vector<norlrender::RenderJob> jobs;
    if (const auto problem =
            norlrender::planBatch (session.inputs, session.folder.getChildFile ("out").getFullPathName().toStdString(), jobs))
    {
        state.SkipWithError (problem->message.c_str());
        return;
    }

    const norlrender::RenderSettings settings;
    const std::atomic<bool> stop { false };
    double wall = 0.0, input = 0.0, output = 0.0, busy = 0.0;
    for (auto _ : state)
    {
        NoDisplay display;
        const auto start = std::chrono::steady_clock::now();
        const auto startBusy = processorSeconds();
        const auto result = norlrender::runBatch (jobs, settings, static_cast<int> (state.range (0)), display, stop);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);
        if (display.failures > 0)
        {
            state.SkipWithError ("a file of the batch failed");
            return;
        }
        wall += seconds;
        busy += processorSeconds() - startBusy;
        input += kStems * kStemSeconds;
        output += result.audioSeconds;
    }

    state.counters["x_realtime"] = input / wall;
    state.counters["out_x_realtime"] = output / wall;
    state.counters["cores_busy"] = busy / wall; // below the worker count when other work shares the machine
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const Session session;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    auto* bench = benchmark::RegisterBenchmark ("renderBatch", [&session] (benchmark::State& state) { batch (state, session); });
    bench->ArgName ("jobs")->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (2.0);
    if (norlrender::availableCores() > 1)
        bench->Arg (norlrender::availableCores());

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
