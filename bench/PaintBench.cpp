// The panel's busiest drawings, painted into an off-screen image by the software renderer:
// reported in milliseconds per paint, to judge them against the editor's 30 Hz frame budget.

#include <NORLUI.h>
#include <TLEditor.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
namespace cockpit = norlui::cockpit;

// The panel's sizes: a text line at the display's dot pitch, a meter bar, a knob's dial.
constexpr float kPitch = 4.625f;

juce::Image canvas (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

void dotMatrixLine (benchmark::State& state)
{
    auto image = canvas (460, 48);
    juce::Graphics g (image);

    for (auto _ : state)
        cockpit::dotMatrix (g, "TIME = 3.0S 100%", 16, { 8.0f, 8.0f }, kPitch, cockpit::col::vfd);
}

void segMeterBar (benchmark::State& state)
{
    auto image = canvas (20, 150);
    juce::Graphics g (image);

    for (auto _ : state)
        cockpit::segMeter (g, { 4.0f, 4.0f, 11.0f, 140.0f }, 0.7f, 0.9f, 12, 2);
}

void cockpitKnob (benchmark::State& state)
{
    auto image = canvas (80, 66);
    juce::Graphics g (image);
    cockpit::Look look;
    norlui::Knob knob;
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);

    constexpr auto pi = juce::MathConstants<float>::pi;

    for (auto _ : state)
        look.drawRotarySlider (g, 0, 0, 80, 66, 0.37f, 1.25f * pi, 2.75f * pi, knob);
}

// The whole panel as the application shows it: revealed, fonts warm, HALL at its defaults.
struct Panel
{
    Panel()
    {
        // A paint before the fonts are warm would measure their loading too.
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        while (norlui::fontWarmState.load() != 2 && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);

        editor = std::make_unique<TLEditor> (processor);
        editor->stopTimer(); // ticks only when the benchmark says
        editor->timerCallback();
    }

    TL01Processor processor { TL01Processor::PanelFonts::atConstruction };
    std::unique_ptr<TLEditor> editor;
};

// Every pixel of the window: the panel, its controls and the glass over the displays.
void editorFullPaint (benchmark::State& state)
{
    Panel panel;
    auto image = canvas (860, 404);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        panel.editor->paintEntireComponent (g, true);
    }
}

// One 30 Hz tick and the repaint it asks for, painted as the window system does it, clipped to
// the areas the tick invalidated. `moving` feeds the meters new peaks each tick, as while audio
// plays; without it the panel is idle, and the tick should find nothing to draw.
void tick (benchmark::State& state, bool moving)
{
    Panel panel;
    auto& editor = *panel.editor;
    auto image = canvas (860, 404);
    juce::Random random (7);
    double repaintedPixels = 0.0;

    for (auto _ : state)
    {
        if (moving)
        {
            panel.processor.peakIn = random.nextFloat();
            panel.processor.peakOutL = random.nextFloat();
            panel.processor.peakOutR = random.nextFloat();
        }
        editor.timerCallback();

        const auto& repainted = editor.getTickRepaints();
        if (repainted.isEmpty())
            continue;

        for (const auto& r : repainted)
            repaintedPixels += static_cast<double> (r.getWidth() * r.getHeight());
        juce::Graphics g (image);
        g.reduceClipRegion (repainted);
        editor.paintEntireComponent (g, true);
    }

    state.counters["pixels_per_tick"] = benchmark::Counter (repaintedPixels, benchmark::Counter::kAvgIterations);
}

void editorIdleTick (benchmark::State& state) { tick (state, false); }
void editorMeterTick (benchmark::State& state) { tick (state, true); }

// Repeated runs report their spread as well as their middle.
void withSpread (benchmark::internal::Benchmark* b)
{
    b->Unit (benchmark::kMillisecond)
        ->ComputeStatistics ("min", [] (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); })
        ->ComputeStatistics ("max", [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); });
}
} // namespace

BENCHMARK (editorFullPaint)->Apply (withSpread);
BENCHMARK (editorIdleTick)->Apply (withSpread);
BENCHMARK (editorMeterTick)->Apply (withSpread);
BENCHMARK (dotMatrixLine)->Unit (benchmark::kMillisecond);
BENCHMARK (segMeterBar)->Unit (benchmark::kMillisecond);
BENCHMARK (cockpitKnob)->Unit (benchmark::kMillisecond);
