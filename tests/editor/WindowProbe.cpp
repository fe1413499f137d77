// Reads what the real-window test and the screenshot script need from the running application's
// screen and from the state it saved, so that the scripts need no image or XML tools of their own.
//
//   tellane_window_probe panel SCREEN.png [SCALE]
//       finds the panel, drawn at SCALE physical pixels to its own (default 1), on the screen and
//       prints "x y revealed lit" : its top-left corner, 1 when the panel (not the room colour of
//       the hidden window) shows, and the program whose lamp is lit (-1 for none). Exits 1 when
//       no panel is found.
//   tellane_window_probe differ A.png B.png X Y W H
//       prints how many pixels of that area differ between the two pictures.
//   tellane_window_probe state SETTINGS
//       prints the state the application saved: "preset N" and "ID VALUE" per parameter.
//   tellane_window_probe crop SCREEN.png X Y W H OUT.png
//       writes that area of the picture as a PNG.
//   tellane_window_probe painted SCREEN.png X Y SCALE
//       compares the panel on the screen at (X, Y) with a fresh panel at its defaults painted at
//       SCALE, and with one painted at 1 and enlarged by SCALE, as a compositor enlarges the window
//       of an application that draws at 1; prints how many pixels differ from each. Exits 1
//       unless the screen matches the first and not the second.

#include "../MessageLoop.h"

#include <PluginProcessor.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

namespace
{
constexpr int kPanelWidth = 860;
constexpr int kPanelHeight = 404;

const juce::Colour room { 0xFF1B1C1E };

juce::Image load (const juce::String& path)
{
    return juce::ImageFileFormat::loadFrom (juce::File::getCurrentWorkingDirectory().getChildFile (path));
}

// The panel's window is room-coloured at its four corners, and the window system draws nothing
// of that colour: the first such pixel is the panel's corner.
std::optional<juce::Point<int>> findPanel (const juce::Image& screen, int scale)
{
    const juce::Image::BitmapData pixels (screen, juce::Image::BitmapData::readOnly);
    const auto isRoom = [&pixels] (int x, int y) { return pixels.getPixelColour (x, y) == room; };
    const int width = kPanelWidth * scale, height = kPanelHeight * scale;

    for (int y = 0; y + height <= pixels.height; ++y)
        for (int x = 0; x + width <= pixels.width; ++x)
            if (isRoom (x, y) && isRoom (x + width - 1, y) && isRoom (x, y + height - 1)
                && isRoom (x + width - 1, y + height - 1))
                return juce::Point<int> (x, y);
    return std::nullopt;
}

// Hidden, the window is all room colour; revealed, the panel face covers most of it.
bool showsFace (const juce::Image& picture, juce::Point<int> corner, int scale)
{
    int face = 0, checked = 0;
    for (int y = 12; y < kPanelHeight - 12; y += 4)
        for (int x = 12; x < kPanelWidth - 12; x += 4, ++checked)
            face += picture.getPixelAt (corner.x + x * scale, corner.y + y * scale) != room ? 1 : 0;
    return face > checked / 2;
}

int panel (const juce::String& path, int scale)
{
    const auto screen = load (path);
    const auto corner = screen.isValid() ? findPanel (screen, scale) : std::nullopt;
    if (! corner)
    {
        std::cerr << "no panel on the screen\n";
        return 1;
    }

    // The program keys' lamps: 13.5 from a key's left, level with its middle.
    int lit = -1;
    const juce::Point<int> lamps[] = { { 28, 234 }, { 140, 234 }, { 252, 234 }, { 28, 278 }, { 140, 278 } };
    for (int program = 0; program < 5; ++program)
    {
        const auto lamp = *corner + (lamps[program] + juce::Point<int> (13, 16)) * scale;
        const auto c = screen.getPixelAt (lamp.x, lamp.y);
        if (c.getRed() > 200 && c.getGreen() < 140)
            lit = program;
    }

    std::cout << corner->x << " " << corner->y << " " << (showsFace (screen, *corner, scale) ? 1 : 0) << " " << lit << "\n";
    return 0;
}

int differ (const juce::String& a, const juce::String& b, juce::Rectangle<int> area)
{
    const auto first = load (a), second = load (b);
    if (! first.isValid() || ! second.isValid())
        return 1;

    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += first.getPixelAt (x, y) != second.getPixelAt (x, y) ? 1 : 0;
    std::cout << count << "\n";
    return 0;
}

int state (const juce::String& path)
{
    const auto settings = juce::XmlDocument::parse (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    if (settings == nullptr)
        return 1;

    juce::MemoryBlock block;
    for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            block.fromBase64Encoding (value->getStringAttribute ("val"));

    TL01Processor processor;
    if (block.isEmpty() || ! processor.restoreState (block.getData(), static_cast<int> (block.getSize())))
        return 1;

    std::cout << "preset " << processor.currentPreset.load() << "\n";
    for (const auto& info : norl::kParams)
        std::cout << info.id << " " << processor.parameters.getRawParameterValue (info.id)->load() << "\n";
    return 0;
}

int crop (const juce::String& path, juce::Rectangle<int> area, const juce::String& out)
{
    const auto picture = load (path);
    if (! picture.isValid())
        return 1;

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (out);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (picture.getClippedImage (area), stream) ? 0 : 1;
}

// A fresh panel at its defaults, as the application shows it when it starts with no saved state,
// painted at the scale and at 1 once its timer has revealed it; invalid images if it never showed.
std::pair<juce::Image, juce::Image> paintedPanel (int scale)
{
    TL01Processor processor;
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    const auto paint = [&editor] (int factor) {
        juce::Image image (juce::Image::RGB, kPanelWidth * factor, kPanelHeight * factor, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (static_cast<float> (factor)));
        editor->paintEntireComponent (g, true);
        return image;
    };

    // The panel stays behind its cover until its fonts are warm, at most a second and a half.
    const auto end = juce::Time::getMillisecondCounter() + 60'000u;
    while (! showsFace (paint (1), {}, 1))
    {
        if (juce::Time::getMillisecondCounter() > end)
            return {};
        testing_support::runMessages (50);
    }
    return { paint (scale), paint (1) };
}

// Pixels of the picture at that corner that differ from the other by more than the tolerance in
// any channel. A few blended pixels of the window come out a level or two away from the same
// panel painted into an image (a few dozen of 1.4 million at scale 2); a different drawing
// differs by far more, in far more pixels.
int differing (const juce::Image& a, juce::Point<int> at, const juce::Image& b)
{
    constexpr int kTolerance = 4;
    const auto near = [] (juce::uint8 x, juce::uint8 y) {
        return std::abs (static_cast<int> (x) - static_cast<int> (y)) <= kTolerance;
    };

    int count = 0;
    for (int y = 0; y < b.getHeight(); ++y)
        for (int x = 0; x < b.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (at.x + x, at.y + y), q = b.getPixelAt (x, y);
            count +=
                near (p.getRed(), q.getRed()) && near (p.getGreen(), q.getGreen()) && near (p.getBlue(), q.getBlue()) ? 0 : 1;
        }
    return count;
}

int painted (const juce::String& path, juce::Point<int> corner, int scale)
{
    const auto screen = load (path);
    const auto [sharp, small] = paintedPanel (scale);
    if (! screen.isValid() || ! sharp.isValid() || ! small.isValid())
    {
        std::cerr << "no screen, or the painted panel never showed\n";
        return 1;
    }
    if (! screen.getBounds().contains (sharp.getBounds() + corner))
    {
        std::cerr << "the panel at " << corner.x << "," << corner.y << " does not fit on the screen\n";
        return 1;
    }

    juce::Image stretched (juce::Image::RGB, sharp.getWidth(), sharp.getHeight(), true);
    {
        juce::Graphics g (stretched);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (small, juce::AffineTransform::scale (static_cast<float> (scale)));
    }

    const int total = sharp.getWidth() * sharp.getHeight();
    const int fromSharp = differing (screen, corner, sharp), fromStretched = differing (screen, corner, stretched);
    std::cout << fromSharp << " of " << total << " pixels differ from the panel painted at " << scale << ", " << fromStretched
              << " from it painted at 1 and stretched\n";

    // A panel drawn at the scale matches its own paint but for a few pixels, and differs from the
    // stretched one along every edge and letter.
    return fromSharp <= total / 1000 && fromStretched >= total / 50 ? 0 : 1;
}

juce::Rectangle<int> areaFrom (char** argv)
{
    return { std::atoi (argv[0]), std::atoi (argv[1]), std::atoi (argv[2]), std::atoi (argv[3]) };
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::String command (argc > 1 ? argv[1] : "");

    if (command == "panel" && (argc == 3 || argc == 4))
        return panel (argv[2], argc == 4 ? std::atoi (argv[3]) : 1);
    if (command == "differ" && argc == 8)
        return differ (argv[2], argv[3], areaFrom (argv + 4));
    if (command == "state" && argc == 3)
        return state (argv[2]);
    if (command == "crop" && argc == 8)
        return crop (argv[2], areaFrom (argv + 3), argv[7]);
    if (command == "painted" && argc == 6)
        return painted (argv[2], { std::atoi (argv[3]), std::atoi (argv[4]) }, std::atoi (argv[5]));

    std::cerr
        << "usage: tellane_window_probe panel SCREEN [SCALE] | differ A B X Y W H | state SETTINGS | crop SCREEN X Y W H OUT"
           " | painted SCREEN X Y SCALE\n";
    return 2;
}
