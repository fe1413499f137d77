#include "Characters.h"

#include "Palette.h"

#include <cstring>

namespace norlui::cockpit
{
namespace
{
// Segments a (top), b (upper right), c (lower right), d (bottom), e (lower left),
// f (upper left), g (middle) lit for each digit.
constexpr const char* kSevenSegDigits[] = {
    "abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg",
};

bool segmentLit (juce::juce_wchar character, char segment)
{
    if (character < '0' || character > '9')
        return false;

    return std::strchr (kSevenSegDigits[character - '0'], segment) != nullptr;
}

//==============================================================================
// A 5 x 7 character: bit 34 - 5 * row - column is the dot at that row (0 at the top) and
// column (0 at the left).
struct DotGlyph
{
    juce::juce_wchar character;
    juce::uint64 pattern;
};

constexpr DotGlyph kDotFont[] = {
    { '#', 0x295F57D4A }, { '%', 0x632222263 }, { '&', 0x32544564D }, { '+', 0x0084F9080 }, { '-', 0x0000F8000 },
    { '.', 0x00000018C }, { '/', 0x002222200 }, { '0', 0x3A33AE62E }, { '1', 0x11842108E }, { '2', 0x3A211111F },
    { '3', 0x7C441062E }, { '4', 0x08CA97C42 }, { '5', 0x7E1E0862E }, { '6', 0x1910F462E }, { '7', 0x7C2222108 },
    { '8', 0x3A317462E }, { '9', 0x3A317844C }, { ':', 0x018C03180 }, { '=', 0x001F07C00 }, { 'A', 0x3A31FC631 },
    { 'B', 0x7A31F463E }, { 'C', 0x3A308422E }, { 'D', 0x7A318C63E }, { 'E', 0x7E10F421F }, { 'F', 0x7E10F4210 },
    { 'G', 0x3A30BC62F }, { 'H', 0x4631FC631 }, { 'I', 0x38842108E }, { 'J', 0x1C4210A4C }, { 'K', 0x4654C5251 },
    { 'L', 0x42108421F }, { 'M', 0x4775AC631 }, { 'N', 0x4639ACE31 }, { 'O', 0x3A318C62E }, { 'P', 0x7A31F4210 },
    { 'Q', 0x3A318D64D }, { 'R', 0x7A31F5251 }, { 'S', 0x3E107043E }, { 'T', 0x7C8421084 }, { 'U', 0x46318C62E },
    { 'V', 0x46318C544 }, { 'W', 0x4631AD6AA }, { 'X', 0x462A22A31 }, { 'Y', 0x462A21084 }, { 'Z', 0x7C222221F },
};

constexpr int kCells = 16;
constexpr int kRows = 7;
constexpr int kColumns = 5;
constexpr int kCellAdvance = kColumns + 1;

juce::uint64 dotPattern (juce::juce_wchar character)
{
    // The en dash and the minus sign reach the display through formatted values; both show
    // as the hyphen's bar.
    if (character == 0x2013 || character == 0x2212)
        character = '-';

    character = juce::CharacterFunctions::toUpperCase (character);

    for (const auto& glyph : kDotFont)
        if (glyph.character == character)
            return glyph.pattern;

    return 0;
}
} // namespace

void sevenSeg (juce::Graphics& g, juce::juce_wchar character, juce::Rectangle<float> r, juce::Colour colour)
{
    constexpr float kAspect = 0.56f;
    constexpr float kSlant = 0.14f;

    const auto H = juce::jmax (0.0f, juce::jmin (r.getWidth() / kAspect, r.getHeight()));
    const auto W = kAspect * H;

    if (H <= 0.0f)
        return;

    const auto x0 = r.getCentreX() - W / 2.0f;
    const auto y0 = r.getCentreY() - H / 2.0f;
    const auto t = 0.105f * H;
    const auto q = 0.18f * t;
    const auto h = t / 2.0f;
    const auto xl = x0 + h;
    const auto xr = x0 + W - h;
    const auto yt = y0 + h;
    const auto ym = y0 + H / 2.0f;
    const auto yb = y0 + H - h;

    // Hexagons with pointed ends, so that neighbouring segments meet on the diagonal at the
    // corners of the digit.
    const auto horizontal = [&] (float y) {
        juce::Path p;
        p.startNewSubPath (x0 + q, y);
        p.lineTo (x0 + q + h, y - h);
        p.lineTo (x0 + W - q - h, y - h);
        p.lineTo (x0 + W - q, y);
        p.lineTo (x0 + W - q - h, y + h);
        p.lineTo (x0 + q + h, y + h);
        p.closeSubPath();
        return p;
    };

    const auto vertical = [&] (float x, float y1, float y2) {
        juce::Path p;
        p.startNewSubPath (x, y1 + q);
        p.lineTo (x + h, y1 + q + h);
        p.lineTo (x + h, y2 - q - h);
        p.lineTo (x, y2 - q);
        p.lineTo (x - h, y2 - q - h);
        p.lineTo (x - h, y1 + q + h);
        p.closeSubPath();
        return p;
    };

    const std::pair<char, juce::Path> segments[] = {
        { 'a', horizontal (yt) },       { 'g', horizontal (ym) },       { 'd', horizontal (yb) },
        { 'f', vertical (xl, yt, ym) }, { 'b', vertical (xr, yt, ym) }, { 'e', vertical (xl, ym, yb) },
        { 'c', vertical (xr, ym, yb) },
    };

    juce::Graphics::ScopedSaveState state (g);
    // x' = x - slant * (y - ym): the top leans right and the middle row stays in place.
    g.addTransform (juce::AffineTransform (1.0f, -kSlant, kSlant * ym, 0.0f, 1.0f, 0.0f));

    const juce::PathStrokeType halo (0.55f * t, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    for (const auto& [name, path] : segments)
    {
        if (segmentLit (character, name))
        {
            g.setColour (withAlphaByte (colour, 0x38));
            g.strokePath (path, halo);
            g.setColour (colour);
            g.fillPath (path);
        }
        else
        {
            g.setColour (withAlphaByte (colour, 0x12));
            g.fillPath (path);
        }
    }
}

void dotMatrix (juce::Graphics& g, const juce::String& text, int, juce::Point<float> origin, float p, juce::Colour colour)
{
    // Every rectangle scales with the pitch, so a pitch of 0 or less (or not a number) would
    // only give empty ones.
    if (! (p > 0.0f))
        return;

    juce::RectangleList<float> backgrounds, halos, dots;
    backgrounds.ensureStorageAllocated (kCells);

    auto chars = text.getCharPointer();

    for (int cell = 0; cell < kCells; ++cell)
    {
        const auto character = chars.isEmpty() ? juce::juce_wchar {} : chars.getAndAdvance();
        const auto x = origin.x + static_cast<float> (kCellAdvance * cell) * p;

        backgrounds.addWithoutMerging ({ x - 0.5f * p, origin.y - 0.5f * p, kColumns * p, 7.6f * p });

        const auto pattern = dotPattern (character);

        for (int row = 0; row < kRows; ++row)
        {
            for (int column = 0; column < kColumns; ++column)
            {
                const auto bit = kRows * kColumns - 1 - kColumns * row - column;

                if (((pattern >> bit) & 1u) == 0)
                    continue;

                const juce::Point<float> centre (x + static_cast<float> (column) * p, origin.y + static_cast<float> (row) * p);
                halos.addWithoutMerging (juce::Rectangle<float> (p, p).withCentre (centre));
                dots.addWithoutMerging (juce::Rectangle<float> (0.68f * p, 0.68f * p).withCentre (centre));
            }
        }
    }

    // One fill per list: a full line costs three fills however many dots are lit.
    g.setColour (withAlphaByte (colour, 0x0E));
    g.fillRectList (backgrounds);

    if (! dots.isEmpty())
    {
        g.setColour (withAlphaByte (colour, 0x29));
        g.fillRectList (halos);
        g.setColour (colour);
        g.fillRectList (dots);
    }
}
} // namespace norlui::cockpit
