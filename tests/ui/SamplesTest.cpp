/*
 * Draws five groups of controls and display elements and writes each group as a PNG; the test
 * checks only that the files can be written. It walks a table that pairs a file name and size with
 * a painter function: panelPiece turns the painter into an image and writePng stores it. The
 * painters work in unscaled panel pixels, because panelPiece has applied the scale and filled the
 * background before it calls them.
 */
#include "Painting.h"

#include <NORLUI.h>

#include <gtest/gtest.h>

// Writes a picture of each drawing primitive into the build folder, so that anyone can look at
// what the toolkit draws without starting the application.

namespace
{
namespace cockpit = norlui::cockpit;
namespace col = norlui::cockpit::col;

// Twice the panel's size, so that the detail shows.
constexpr float kScale = 2.0f;

// Callers give the component bounds starting at 0, 0, and moving the origin puts it at `at`. The
// saved state undoes the move, otherwise the offsets would add up from one component to the next.
void paintComponentAt (juce::Graphics& g, juce::Component& c, juce::Point<int> at)
{
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (at);
    c.paintEntireComponent (g, true);
}

void paintKeys (juce::Graphics& g)
{
    cockpit::Key hall ("HALL", true, 0), plate ("PLATE", true, 0), night ("NIGHT", true, 0);
    cockpit::Key edit ("EDIT", false, 0), prev ("PREV", false, -1), next ("NEXT", false, 1);
    hall.setToggleState (true, juce::dontSendNotification);
    night.isLit = [] { return true; };
    night.lampColour = col::vfd;
    edit.setEnabled (false);

    // The steps fill the picture: four keys of 76 at 8, 88, 168 and 248, then two of 34 at 328 and
    // 366, the last ending at 400, the width in the table.
    int x = 8;

    for (auto* key : { &hall, &plate, &night, &edit })
    {
        key->setBounds (0, 0, 76, 34);
        paintComponentAt (g, *key, { x, 8 });
        x += 80;
    }

    for (auto* key : { &prev, &next })
    {
        key->setBounds (0, 0, 34, 34);
        paintComponentAt (g, *key, { x, 8 });
        x += 38;
    }
}

void paintKnobs (juce::Graphics& g)
{
    cockpit::Look look;
    int x = 5;

    for (auto value : { -1.0, 0.0, 1.0 })
    {
        norlui::Knob knob;
        knob.setLookAndFeel (&look);
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        // The sweep is 1.5 pi, or 270 degrees, measured clockwise from the top. Its middle is 2
        // pi, so the value 0 points straight up.
        knob.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 24);
        knob.setRange (-1.0, 1.0);
        knob.setValue (value, juce::dontSendNotification);
        knob.setBounds (0, 0, 80, 100);
        paintComponentAt (g, knob, { x, 5 });
        knob.setLookAndFeel (nullptr);
        x += 85;
    }
}

void paintMeter (juce::Graphics& g)
{
    const juce::Rectangle<float> glass (10.0f, 10.0f, 100.0f, 170.0f);
    cockpit::window (g, glass, 8.0f);
    cockpit::segMeter (g, { 30.0f, 26.0f, 11.0f, 140.0f }, 0.5f, 0.75f, 12, 2);
    cockpit::segMeter (g, { 60.0f, 26.0f, 11.0f, 140.0f }, 0.92f, 0.95f, 12, 2);
    cockpit::segMeter (g, { 75.0f, 26.0f, 11.0f, 140.0f }, 0.3f, 0.0f, 12, 2);
    cockpit::sheen (g, glass, 8.0f);
}

void paintProgramNumber (juce::Graphics& g)
{
    const juce::Rectangle<float> glass (10.0f, 10.0f, 120.0f, 100.0f);
    cockpit::window (g, glass, 8.0f);
    cockpit::sevenSeg (g, '0', { 26.0f, 28.0f, 34.0f, 64.0f }, col::led);
    cockpit::sevenSeg (g, '1', { 72.0f, 28.0f, 34.0f, 64.0f }, col::led);
    cockpit::sheen (g, glass, 8.0f);
}

void paintTextLines (juce::Graphics& g)
{
    const juce::Rectangle<float> glass (10.0f, 10.0f, 460.0f, 100.0f);
    const auto pitch = 4.625f;
    // Centres a block 94 pitches wide and 15 high: from the glass's centre (240, 60) back by
    // 217.375 and 34.6875, to (22.625, 25.3125).
    const auto origin = glass.getCentre() - juce::Point<float> (47.0f * pitch, 7.5f * pitch);
    // The literal is split because a hex escape takes in all hex digits that follow: joined, the 1
    // and 2 of 12% would become part of the last escape.
    const juce::String value (juce::CharPointer_UTF8 ("TIME = 3.0S \xe2\x88\x92"
                                                      "12%"));

    cockpit::window (g, glass, 8.0f);
    cockpit::dotMatrix (g, "01 HALL", 16, origin, pitch, col::vfd);
    cockpit::dotMatrix (g, value, 16, origin + juce::Point<float> (0.0f, 9.0f * pitch), pitch, col::vfd);
    cockpit::sheen (g, glass, 8.0f);

    cockpit::bracket (g, { 10.0f, 118.0f, 200.0f, 10.0f }, "PROGRAM", 1.0f);
    cockpit::glow (g, "LARGE HALL", { 240.0f, 114.0f, 200.0f, 20.0f }, norlui::mono (13.5f, false), col::vfd);
}

// A piece of the panel face of the given size in panel pixels, drawn at twice that size.
juce::Image panelPiece (int width, int height, void (*paint) (juce::Graphics&))
{
    const auto scaled = [] (int size) { return juce::roundToInt (static_cast<float> (size) * kScale); };

    return uitest::paintImage (scaled (width), scaled (height), [&] (juce::Graphics& g) {
        g.addTransform (juce::AffineTransform::scale (kScale));
        g.setGradientFill (juce::ColourGradient::vertical (col::faceTop, 0.0f, col::faceBot, static_cast<float> (height)));
        g.fillAll();
        paint (g);
    });
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream on an existing file starts at its end, so without the delete a second run
    // would append its picture to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

TEST (UiSamples, WritesAPictureOfEachPrimitive)
{
    const juce::File folder (TELLANE_UI_SAMPLES_DIR);
    // Without the folder nothing can be written, so this stops the test; a picture that fails
    // below is reported and the loop goes on.
    ASSERT_TRUE (folder.createDirectory());

    const struct
    {
        const char* file;
        int width, height;
        void (*paint) (juce::Graphics&);
    } samples[] = {
        { "keys.png", 400, 50, paintKeys },
        { "knobs.png", 260, 110, paintKnobs },
        { "meter.png", 120, 190, paintMeter },
        { "seven-segment.png", 140, 120, paintProgramNumber },
        { "dot-matrix.png", 480, 140, paintTextLines },
    };

    for (const auto& sample : samples)
        EXPECT_TRUE (writePng (panelPiece (sample.width, sample.height, sample.paint), folder.getChildFile (sample.file)))
            << sample.file;
}
} // namespace
