// tellane-icon FOLDER: draws the application's icon, the panel's own maker's mark on a piece of
// its face, as PNG files at the desktop's usual sizes and as SVG, in the freedesktop icon
// theme's layout (FOLDER/SIZExSIZE/apps/tellane.png, FOLDER/scalable/apps/tellane.svg).

#include <MakersMark.h>

#include <cstdio>
#include <iostream>

namespace
{
// The icon is drawn on a square of this many units, the mark at its centre with its ring's
// radius of about 20, and scaled to each size.
constexpr float kUnits = 64.0f;
constexpr float kInset = 2.0f;
constexpr float kCorner = 10.0f;
constexpr int kSizes[] = { 16, 22, 24, 32, 48, 64, 128, 256, 512 };
constexpr const char* kIconName = "tellane";

// Runs from 2 to 62 in both directions, 60 units wide. drawIcon and svg both take their geometry
// from here and from kCentre, so a change reaches the PNG files and the SVG alike.
const juce::Rectangle<float> kFace { kInset, kInset, kUnits - 2.0f * kInset, kUnits - 2.0f * kInset };
const juce::Point<float> kCentre { kUnits / 2.0f, kUnits / 2.0f };

// Draws in icon units and knows nothing of pixels; the caller sets the scale first. The order
// counts: face, then its edge, then the mark on top.
void drawIcon (juce::Graphics& g)
{
    namespace col = norlui::cockpit::col;
    g.setGradientFill (juce::ColourGradient::vertical (col::faceTop, kFace.getY(), col::faceBot, kFace.getBottom()));
    g.fillRoundedRectangle (kFace, kCorner);
    g.setColour (col::edge);
    g.drawRoundedRectangle (kFace.reduced (0.5f), kCorner, 1.0f);
    norl::MakersMark (kCentre).draw (g);
}

bool writePng (const juce::File& file, int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g (image);
        // Turns units into pixels: at size 16 one unit is a quarter of a pixel, at 512 it is 8
        // pixels.
        g.addTransform (juce::AffineTransform::scale (static_cast<float> (size) / kUnits));
        drawIcon (g);
    }

    // Encoding into memory first means that a failure there leaves a file already on disk
    // untouched. The graphics context has ended with the block above, so the drawing is complete
    // when the image is read.
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        return false;
    return file.getParentDirectory().createDirectory() && file.replaceWithData (png.getData(), png.getDataSize());
}

// The zeros must go before the point: "64.000" becomes "64." and then "64", while "0.500" becomes
// "0.5". The point stops the first trim, so the zero of "10.000" survives it.
juce::String number (float value) { return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); }

// The false leaves alpha out of the six digits, so a translucent colour also needs opacity() in an
// attribute of its own.
juce::String hex (juce::Colour colour) { return "#" + colour.toDisplayString (false).toLowerCase(); }

juce::String opacity (juce::Colour colour) { return number (colour.getFloatAlpha()); }

/** The path's outline as SVG path data. */
juce::String svgData (const juce::Path& path)
{
    juce::String d;
    juce::Path::Iterator it (path);
    // Each pair ends in a space, so commands can simply be strung together; the last space is
    // trimmed on return. A closed triangle reads "M0 0 L4 0 L4 3 Z".
    const auto point = [] (float x, float y) { return number (x) + " " + number (y) + " "; };

    while (it.next())
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                d << "M" << point (it.x1, it.y1);
                break;
            case juce::Path::Iterator::lineTo:
                d << "L" << point (it.x1, it.y1);
                break;
            case juce::Path::Iterator::quadraticTo:
                d << "Q" << point (it.x1, it.y1) << point (it.x2, it.y2);
                break;
            case juce::Path::Iterator::cubicTo:
                d << "C" << point (it.x1, it.y1) << point (it.x2, it.y2) << point (it.x3, it.y3);
                break;
            case juce::Path::Iterator::closePath:
                d << "Z ";
                break;
            default:
                break;
        }
    }

    return d.trimEnd();
}

/** The same drawing as drawIcon, in SVG's terms. */
juce::String svg()
{
    namespace col = norlui::cockpit::col;
    const norl::MakersMark mark (kCentre);

    juce::String s;
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number (kUnits) << "\" height=\"" << number (kUnits)
      << "\" viewBox=\"0 0 " << number (kUnits) << " " << number (kUnits) << "\">\n"
      << "  <title>Tellane</title>\n"
      << "  <defs>\n"
      << "    <linearGradient id=\"face\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"" << number (kFace.getY())
      << "\" x2=\"0\" y2=\"" << number (kFace.getBottom()) << "\">\n"
      << "      <stop offset=\"0\" stop-color=\"" << hex (col::faceTop) << "\"/>\n"
      << "      <stop offset=\"1\" stop-color=\"" << hex (col::faceBot) << "\"/>\n"
      << "    </linearGradient>\n"
      << "  </defs>\n";

    // The same half unit inset as in drawIcon, which keeps the one unit stroke within the face.
    const auto edge = kFace.reduced (0.5f);
    s << "  <rect x=\"" << number (kFace.getX()) << "\" y=\"" << number (kFace.getY()) << "\" width=\""
      << number (kFace.getWidth()) << "\" height=\"" << number (kFace.getHeight()) << "\" rx=\"" << number (kCorner)
      << "\" fill=\"url(#face)\"/>\n"
      << "  <rect x=\"" << number (edge.getX()) << "\" y=\"" << number (edge.getY()) << "\" width=\"" << number (edge.getWidth())
      << "\" height=\"" << number (edge.getHeight()) << "\" rx=\"" << number (kCorner) << "\" fill=\"none\" stroke=\""
      << hex (col::edge) << "\" stroke-width=\"1\"/>\n";

    for (const auto& stroke : mark.ring)
        s << "  <path d=\"" << svgData (stroke.arc) << "\" fill=\"none\" stroke=\"" << hex (stroke.colour)
          << "\" stroke-opacity=\"" << opacity (stroke.colour) << "\" stroke-width=\"" << number (stroke.thickness)
          << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n";

    int index = 0;
    for (const auto& glyph : mark.name)
    {
        // The letters are written as plain outlines, already moved into place by the transform, so
        // the SVG shows them without the font being installed.
        juce::Path outline;
        glyph.createPath (outline);
        outline.applyTransform (mark.nameTransform);
        if (! outline.isEmpty())
            s << "  <path d=\"" << svgData (outline) << "\" fill=\"" << hex (mark.nameColour (index)) << "\"/>\n";
        // Counts glyphs without an outline too, so that the index given to nameColour stays the
        // glyph's position in the name.
        ++index;
    }

    s << "</svg>\n";
    return s;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tellane-icon FOLDER\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    // Held until main returns, so the shared fonts are not released and built again between one
    // size and the next. It comes after the framework's initialiser and is thus destroyed before
    // it.
    const juce::SharedResourcePointer<norlui::Fonts> fonts;
    // A relative FOLDER is resolved against the working directory; an absolute one is used as it
    // is.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::String file = juce::String (kIconName);

    // Stops at the first size that fails, with status 1; sizes already written stay in place. Size
    // 48 goes to FOLDER/48x48/apps/tellane.png.
    for (const int size : kSizes)
    {
        const auto png = folder.getChildFile (juce::String (size) + "x" + juce::String (size))
                             .getChildFile ("apps")
                             .getChildFile (file + ".png");
        if (! writePng (png, size))
        {
            std::cerr << "tellane-icon: cannot write " << png.getFullPathName() << "\n";
            return 1;
        }
    }

    const auto scalable = folder.getChildFile ("scalable").getChildFile ("apps").getChildFile (file + ".svg");
    // The folder has to exist before the text is written, and the || keeps that order. The two
    // false arguments ask for neither UTF-16 nor a byte order mark, so the file matches the UTF-8
    // in its XML declaration.
    if (! scalable.getParentDirectory().createDirectory() || ! scalable.replaceWithText (svg(), false, false, "\n"))
    {
        std::cerr << "tellane-icon: cannot write " << scalable.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
