// Reads what the real-window test and the screenshot script need from the running application's
// screen and from the state it saved, so that the scripts need no image or XML tools of their own.
//
//   tellane_window_probe panel SCREEN.png
//       finds the panel on the screen and prints "x y revealed lit" : its top-left corner, 1 when
//       the panel (not the room colour of the hidden window) shows, and the program whose lamp is
//       lit (-1 for none). Exits 1 when no panel is found.
//   tellane_window_probe differ A.png B.png X Y W H
//       prints how many pixels of that area differ between the two pictures.
//   tellane_window_probe state SETTINGS
//       prints the state the application saved: "preset N" and "ID VALUE" per parameter.
//   tellane_window_probe crop SCREEN.png X Y W H OUT.png
//       writes that area of the picture as a PNG.

#include <PluginProcessor.h>

#include <cstdlib>
#include <iostream>
#include <optional>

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
std::optional<juce::Point<int>> findPanel (const juce::Image& screen)
{
    const juce::Image::BitmapData pixels (screen, juce::Image::BitmapData::readOnly);
    const auto isRoom = [&pixels] (int x, int y) { return pixels.getPixelColour (x, y) == room; };

    for (int y = 0; y + kPanelHeight <= pixels.height; ++y)
        for (int x = 0; x + kPanelWidth <= pixels.width; ++x)
            if (isRoom (x, y) && isRoom (x + kPanelWidth - 1, y) && isRoom (x, y + kPanelHeight - 1)
                && isRoom (x + kPanelWidth - 1, y + kPanelHeight - 1))
                return juce::Point<int> (x, y);
    return std::nullopt;
}

int panel (const juce::String& path)
{
    const auto screen = load (path);
    const auto corner = findPanel (screen);
    if (! screen.isValid() || ! corner)
    {
        std::cerr << "no panel on the screen\n";
        return 1;
    }

    // Hidden, the window is all room colour; revealed, the panel face covers most of it.
    int face = 0, checked = 0;
    for (int y = 12; y < kPanelHeight - 12; y += 4)
        for (int x = 12; x < kPanelWidth - 12; x += 4, ++checked)
            face += screen.getPixelAt (corner->x + x, corner->y + y) != room ? 1 : 0;
    const bool revealed = face > checked / 2;

    // The program keys' lamps: 13.5 from a key's left, level with its middle.
    int lit = -1;
    const juce::Point<int> lamps[] = { { 28, 234 }, { 140, 234 }, { 252, 234 }, { 28, 278 }, { 140, 278 } };
    for (int program = 0; program < 5; ++program)
    {
        const auto c = screen.getPixelAt (corner->x + lamps[program].x + 13, corner->y + lamps[program].y + 16);
        if (c.getRed() > 200 && c.getGreen() < 140)
            lit = program;
    }

    std::cout << corner->x << " " << corner->y << " " << (revealed ? 1 : 0) << " " << lit << "\n";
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

juce::Rectangle<int> areaFrom (char** argv)
{
    return { std::atoi (argv[0]), std::atoi (argv[1]), std::atoi (argv[2]), std::atoi (argv[3]) };
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::String command (argc > 1 ? argv[1] : "");

    if (command == "panel" && argc == 3)
        return panel (argv[2]);
    if (command == "differ" && argc == 8)
        return differ (argv[2], argv[3], areaFrom (argv + 4));
    if (command == "state" && argc == 3)
        return state (argv[2]);
    if (command == "crop" && argc == 8)
        return crop (argv[2], areaFrom (argv + 3), argv[7]);

    std::cerr << "usage: tellane_window_probe panel SCREEN | differ A B X Y W H | state SETTINGS | crop SCREEN X Y W H OUT\n";
    return 2;
}
