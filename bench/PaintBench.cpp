// The panel's busiest drawings, painted into an off-screen image by the software renderer:
// reported in milliseconds per paint, to judge them against the editor's 30 Hz frame budget.

#include <NORLUI.h>

#include <benchmark/benchmark.h>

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
} // namespace

BENCHMARK (dotMatrixLine)->Unit (benchmark::kMillisecond);
BENCHMARK (segMeterBar)->Unit (benchmark::kMillisecond);
BENCHMARK (cockpitKnob)->Unit (benchmark::kMillisecond);

// Components and fonts expect the framework to be initialised, as in the application.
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
