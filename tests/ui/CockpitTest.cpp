/*
 * Paints the cockpit's meter, key and knob off screen and checks the colours at a few chosen
 * pixels. The meter and lamp tests run through tables of states and compare against palette
 * colours within a tolerance, while the knob test looks for green along three directions. The
 * probe points are worked out from the controls' expected geometry, so a change to a layout calls
 * for new coordinates here even when the drawing still looks right.
 */
#include "Painting.h"

#include <NORLUI.h>

#include <gtest/gtest.h>

#include <limits>

namespace
{
namespace col = norlui::cockpit::col;

//==============================================================================
struct MeterCase
{
    const char* what;
    float level, hold;
    const char* segments; // bottom first: '#' lit, '.' unlit
};

const auto kNaN = std::numeric_limits<float>::quiet_NaN();

// Values are fractions of the twelve segments: a level of 0.25 lights three, and 0.95 comes to
// 11.4 and lights eleven. The peak marks the last segment it fills, so 0.75 reaches nine segments
// and lights index 8. A peak of 1/12 would mark index 0, which stays unlit unless the level itself
// lights it.
const MeterCase kMeterCases[] = {
    { "silence", 0.0f, 0.0f, "............" },
    { "full scale", 1.0f, 1.0f, "############" },
    { "half scale", 0.5f, 0.0f, "######......" },
    { "a peak alone", 0.0f, 0.5f, ".....#......" },
    { "a peak in the bottom segment is not marked apart", 0.0f, 1.0f / 12.0f, "............" },
    { "level with a peak above it", 0.25f, 0.75f, "###.....#..." },
    { "a peak under the level adds nothing", 0.5f, 0.25f, "######......" },
    { "just under full scale", 0.95f, 0.0f, "###########." },
    { "fractions over 1 and under 0 are clamped", 2.0f, -1.0f, "############" },
    { "the clamped peak is the top segment", -1.0f, 2.0f, "...........#" },
    { "not a number lights nothing", kNaN, kNaN, "............" },
};

TEST (SegMeter, LightsLevelSegmentsAndTheLonePeakWithTheTopTwoHot)
{
    // Segments 10 high with gaps of 2: segment i spans y = 142 - 12 i to 152 - 12 i.
    const juce::Rectangle<float> bar (10.0f, 10.0f, 20.0f, 142.0f);

    for (const auto& c : kMeterCases)
    {
        const auto image =
            uitest::paintImage (40, 162, [&] (juce::Graphics& g) { norlui::cockpit::segMeter (g, bar, c.level, c.hold, 12, 2); });

        for (int i = 0; i < 12; ++i)
        {
            // The two topmost segments keep the hot colour whether lit or not, so their faint
            // state is checked in that colour too.
            const auto colour = i >= 10 ? col::hot : col::vfd;
            const auto lit = c.segments[i] == '#';
            // Segments count upwards while y grows downwards: segment 0 is probed at y = 147 and
            // segment 11 at y = 15, each 5 from its edges.
            const juce::Point<float> middle (20.0f, 152.0f - 12.0f * static_cast<float> (i) - 5.0f);
            const auto actual = uitest::pixelAt (image, middle);
            // Unlit segments show faintly: the colour at alpha 0x1A over the black background.
            const auto expected = lit ? colour : juce::Colours::black.overlaidWith (norlui::withAlphaByte (colour, 0x1A));

            EXPECT_TRUE (uitest::near (actual, expected, 4))
                << c.what << ": segment " << i << " is " << uitest::describe (actual) << ", expected "
                << (lit ? "lit " : "unlit ") << uitest::describe (expected);
        }
    }
}

//==============================================================================
struct LampCase
{
    const char* what;
    bool toggled;
    // When left empty, the toggle state decides. When set, its answer wins in both directions.
    std::function<bool()> isLit;
    juce::Colour lampColour;
    juce::Colour expected;
};

TEST (Key, LampFollowsItsPredicateOrElseTheToggleState)
{
    const LampCase cases[] = {
        { "toggle off", false, {}, col::led, col::ledOff },
        { "toggle on", true, {}, col::led, col::led },
        { "predicate lit over toggle off", false, [] { return true; }, col::led, col::led },
        { "predicate unlit over toggle on", true, [] { return false; }, col::led, col::ledOff },
        { "lit in its own colour", true, {}, col::vfd, col::vfd },
    };

    for (const auto& c : cases)
    {
        norlui::cockpit::Key key ("NIGHT", true, 0);
        key.setBounds (0, 0, 100, 30);
        // Sets the state without notifying listeners, as only the painted result matters here.
        key.setToggleState (c.toggled, juce::dontSendNotification);
        key.isLit = c.isLit;
        key.lampColour = c.lampColour;

        // Paints the key straight into the image, so it needs neither a window nor a parent.
        const auto image = uitest::paintImage (100, 30, [&] (juce::Graphics& g) { key.paintEntireComponent (g, true); });

        // The lamp is centred at (13.5, 14) on a key at rest; this pixel lies inside its core,
        // clear of the glint above and to the left of the centre.
        const auto actual = image.getPixelAt (14, 15);
        EXPECT_TRUE (uitest::near (actual, c.expected)) << c.what << ": lamp is " << uitest::describe (actual);
    }
}

// Both keys are toggled on, so a lamp would be lit wherever one is drawn.
TEST (Key, LampOnlyWhenAskedForAndStillOnANarrowKey)
{
    norlui::cockpit::Key plain ("EDIT", false, 0);
    plain.setBounds (0, 0, 100, 30);
    plain.setToggleState (true, juce::dontSendNotification);

    norlui::cockpit::Key narrow ("NIGHT", true, 0);
    narrow.setBounds (0, 0, 21, 30);
    narrow.setToggleState (true, juce::dontSendNotification);

    const auto plainImage = uitest::paintImage (100, 30, [&] (juce::Graphics& g) { plain.paintEntireComponent (g, true); });
    const auto narrowImage = uitest::paintImage (21, 30, [&] (juce::Graphics& g) { narrow.paintEntireComponent (g, true); });

    // The wide tolerance makes this check stricter: some channel must differ from the lit colour
    // by more than 40, so even a dimmed lamp of similar colour fails.
    EXPECT_FALSE (uitest::near (plainImage.getPixelAt (14, 15), col::led, 40)) << "a key without a lamp shows one";
    // A cap 20 wide leaves no room for a caption, but the lamp stays where it always is.
    EXPECT_TRUE (uitest::near (narrowImage.getPixelAt (14, 15), col::led)) << "a narrow key loses its lamp";
}

//==============================================================================
TEST (Knob, PointerPointsAtTheValueFromStartThroughMiddleToEnd)
{
    constexpr auto pi = juce::MathConstants<float>::pi;
    // Angles run clockwise from twelve o'clock. The sweep starts at 225 degrees, lower left,
    // passes straight up at 360 and ends at 495, which is 135, lower right.
    constexpr float start = 1.25f * pi, end = 2.75f * pi;
    const float positions[] = { 0.0f, 0.5f, 1.0f };

    norlui::cockpit::Look look;
    norlui::Knob knob;
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);

    // A 160-pixel area: the knob hangs from the top with R = 78 (centre 80, 80) and cap radius
    // cr = 0.76 (R - 8) = 53.2; the pointer runs from 0.3 cr to 0.88 cr.
    const juce::Point<float> centre (80.0f, 80.0f);
    // Turns a position into a point 32 from the centre, well within the pointer's span of about 16
    // to 46.8. Since y grows downwards the cosine is negated: position 0 gives about (57.4,
    // 102.6), 0.5 gives (80, 48) and 1 gives (102.6, 102.6).
    const auto along = [&] (float position) {
        const auto angle = start + position * (end - start);
        return centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * 32.0f;
    };
    // Green must be bright and also clearly exceed red, so that a light grey or white part of the
    // cap does not pass for the pointer.
    const auto green = [] (juce::Colour c) { return c.getGreen() > 100 && c.getGreen() - c.getRed() > 25; };

    for (auto position : positions)
    {
        const auto image = uitest::paintImage (
            160, 160, [&] (juce::Graphics& g) { look.drawRotarySlider (g, 0, 0, 160, 160, position, start, end, knob); });

        // Each drawing is probed in all three directions, so a pointer that is missing, turned the
        // wrong way or drawn twice fails.
        for (auto other : positions)
            EXPECT_EQ (other == position, green (uitest::pixelAt (image, along (other))))
                << "knob at " << position << ", looking along the direction of " << other;
    }
}
} // namespace
