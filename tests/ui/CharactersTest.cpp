/*
 * Paints seven-segment digits and dot-matrix text into off-screen images and judges single pixels
 * as lit, faint or black. Each test walks a table: it renders the case on a fresh black image,
 * works out where a segment or dot should fall, and compares the pixel there with the pattern the
 * table spells out. The geometry and glyph shapes are worked out here rather than asked of the
 * drawing code, so a slip there shows as a mismatch. Faint counts as a result of its own, because
 * unlit elements must still be visible while places outside the display stay black.
 */
#include "Painting.h"

#include <NORLUI.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
// Pure green on black: a lit element reads full green, a faint unlit one a little, nothing at all
// reads black.
const juce::Colour kLit { 0xFF00FF00 };

enum class Shows
{
    lit,
    faint,
    nothing
};

// Green alone decides, since the lit colour has no red or blue and the background is black. A
// green of 255 is lit, 26 is faint and 3 is nothing; the low limit keeps a trace of rounding from
// counting as drawn.
Shows classify (juce::Colour c)
{
    if (c.getGreen() > 200)
        return Shows::lit;

    return c.getGreen() > 4 ? Shows::faint : Shows::nothing;
}

const char* name (Shows s) { return s == Shows::lit ? "lit" : s == Shows::faint ? "faint" : "nothing"; }

//==============================================================================
// Where the middle of each segment lands for a digit drawn into area: the digit is as large as
// fits with aspect 0.56, centred, and slanted so that its top leans right.
struct DigitLayout
{
    explicit DigitLayout (juce::Rectangle<float> area)
    {
        // The tighter side sets the height. An area of 56 by 100 gives H = 100 and W = 56; one of
        // 40 by 200 gives H = 71.4 and W = 40, which leaves empty bands above and below.
        H = std::min (area.getWidth() / 0.56f, area.getHeight());
        W = 0.56f * H;
        x0 = area.getCentreX() - W / 2.0f;
        y0 = area.getCentreY() - H / 2.0f;
    }

    // Takes a letter from a to g, and std::map::at throws for anything else. Segments are 0.105 H
    // thick, so the outer ones have their middles half a thickness inside the digit's box.
    juce::Point<float> segmentMiddle (char segment) const
    {
        const auto t = 0.105f * H;
        const auto left = x0 + t / 2.0f, right = x0 + W - t / 2.0f, centre = x0 + W / 2.0f;
        const auto top = y0 + t / 2.0f, middle = y0 + H / 2.0f, bottom = y0 + H - t / 2.0f;
        const std::map<char, juce::Point<float>> upright {
            { 'a', { centre, top } },
            { 'b', { right, (top + middle) / 2.0f } },
            { 'c', { right, (middle + bottom) / 2.0f } },
            { 'd', { centre, bottom } },
            { 'e', { left, (middle + bottom) / 2.0f } },
            { 'f', { left, (top + middle) / 2.0f } },
            { 'g', { centre, middle } },
        };
        const auto p = upright.at (segment);
        // The slant shifts a point sideways in proportion to its distance from the middle line: g
        // stays put, a moves right and d moves left. In the exact-fit area a lies 44.75 above the
        // middle, so its x goes from 38 to about 44.3.
        return { p.x - 0.14f * (p.y - middle), p.y };
    }

    float H, W, x0, y0;
};

struct DigitCase
{
    juce::juce_wchar character;
    const char* litSegments;
};

// Characters that are not digits, including the space and both the hyphen and the minus sign
// U+2212, must leave all seven segments faint.
const DigitCase kDigits[] = {
    { '0', "abcdef" }, { '1', "bc" },     { '2', "abdeg" }, { '3', "abcdg" },   { '4', "bcfg" },
    { '5', "acdfg" },  { '6', "acdefg" }, { '7', "abc" },   { '8', "abcdefg" }, { '9', "abcdfg" },
    { ' ', "" },       { '-', "" },       { 'A', "" },      { 0x2212, "" },
};

struct AreaCase
{
    const char* what;
    juce::Rectangle<float> area;
    std::vector<juce::Point<float>> empty; // points that the digit must not reach
};

// The empty points lie in the bands left over by centring. In the wide area the upright digit
// spans x = 82 to 138 and leans at most 7 further, so 40 and 180 stay clear; in the narrow one it
// spans y = 74.3 to 145.7, so 30 and 190 do.
const AreaCase kAreas[] = {
    { "exact fit", { 10.0f, 10.0f, 56.0f, 100.0f }, {} },
    { "wide: centred across", { 10.0f, 10.0f, 200.0f, 100.0f }, { { 40.0f, 60.0f }, { 180.0f, 60.0f } } },
    { "narrow: centred down", { 10.0f, 10.0f, 40.0f, 200.0f }, { { 30.0f, 30.0f }, { 30.0f, 190.0f } } },
};

TEST (SevenSeg, LightsEachDigitsSegmentsAndShowsTheRestFaintly)
{
    for (const auto& areaCase : kAreas)
    {
        const DigitLayout layout (areaCase.area);

        for (const auto& digit : kDigits)
        {
            // The image has room for the largest extents in the table, x = 210 and y = 210, so
            // every probed point lies inside it.
            const auto image = uitest::paintImage (
                230, 220, [&] (juce::Graphics& g) { norlui::cockpit::sevenSeg (g, digit.character, areaCase.area, kLit); });

            for (auto segment : std::string ("abcdefg"))
            {
                // An empty segment list never matches, so such a character expects faint
                // everywhere.
                const auto expected = std::strchr (digit.litSegments, segment) != nullptr ? Shows::lit : Shows::faint;
                const auto actual = classify (uitest::pixelAt (image, layout.segmentMiddle (segment)));
                EXPECT_EQ (expected, actual) << areaCase.what << ", character " << static_cast<int> (digit.character)
                                             << ", segment " << segment << " shows " << name (actual);
            }

            for (auto p : areaCase.empty)
                EXPECT_EQ (Shows::nothing, classify (uitest::pixelAt (image, p)))
                    << areaCase.what << ": the digit reaches " << p.toString();
        }
    }
}

//==============================================================================
// The characters as they must look, rows top first: an independent spelling of the patterns.
const std::map<juce::juce_wchar, const char*> kGlyphRows {
    { 'H', "#...# #...# #...# ##### #...# #...# #...#" }, { 'A', ".###. #...# #...# ##### #...# #...# #...#" },
    { 'L', "#.... #.... #.... #.... #.... #.... #####" }, { 'Q', ".###. #...# #...# #...# #.#.# #..#. .##.#" },
    { '0', ".###. #...# #..## #.#.# ##..# #...# .###." }, { '7', "##### ....# ...#. ..#.. .#... .#... .#..." },
    { '%', "##... ##..# ...#. ..#.. .#... #..## ...##" }, { '-', "..... ..... ..... ##### ..... ..... ....." },
    { '.', "..... ..... ..... ..... ..... .##.. .##.." }, { ' ', "..... ..... ..... ..... ..... ..... ....." },
};

// Each row takes six characters, five dots and a space, so row 2, column 3 is at index 15. The
// character must be a key of the table, or at() throws; a new line case may need its glyph added
// first.
bool glyphDot (juce::juce_wchar shown, int row, int column) { return kGlyphRows.at (shown)[6 * row + column] == '#'; }

constexpr float kPitch = 6.0f;
const juce::Point<float> kOrigin { 6.0f, 6.0f };

// The origin is the centre of the first cell's top left dot. A cell advances six pitches, five
// columns and a blank one, so cell 1, row 2, column 3 lies at x = 6 + 9 * 6 = 60 and y = 6 + 2 * 6
// = 18.
juce::Point<float> dotCentre (int cell, int row, int column)
{
    return kOrigin + juce::Point<float> (static_cast<float> (6 * cell + column), static_cast<float> (row)) * kPitch;
}

struct LineCase
{
    const char* what;
    juce::String text;
    const char* shown; // what each cell must show, blank past the end
};

const LineCase kLines[] = {
    { "lower case shows as upper case", "hall", "HALL" },
    { "digits and signs", "0%7.Q", "0%7.Q" },
    { "minus sign and en dash show the hyphen's bar", juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x92\xe2\x80\x93")),
      "---" },
    { "characters without a pattern are blank", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9?H")), "  H" },
    { "empty text", "", "" },
    { "sixteen cells at most", "HALLHALLHALLHALLHALL", "HALLHALLHALLHALL" },
};

TEST (DotMatrix, LightsEachCharactersDotsInSixteenCells)
{
    for (const auto& line : kLines)
    {
        // Wide enough for all twenty characters of the longest text, whose last dots would be
        // centred at x = 714. A missing cell limit would therefore show in the image instead of
        // being clipped away.
        const auto image = uitest::paintImage (
            780, 60, [&] (juce::Graphics& g) { norlui::cockpit::dotMatrix (g, line.text, 16, kOrigin, kPitch, kLit); });
        const juce::String shown (line.shown);

        for (int cell = 0; cell < 16; ++cell)
        {
            // Cells past the end of the text must still show their faint dots, just as a space
            // does.
            const auto character = cell < shown.length() ? shown[cell] : ' ';

            for (int row = 0; row < 7; ++row)
            {
                for (int column = 0; column < 5; ++column)
                {
                    const auto expected = glyphDot (character, row, column) ? Shows::lit : Shows::faint;
                    const auto actual = classify (uitest::pixelAt (image, dotCentre (cell, row, column)));
                    EXPECT_EQ (expected, actual)
                        << line.what << ": cell " << cell << " row " << row << " column " << column << " shows " << name (actual);
                }
            }
        }

        // Past the sixteenth cell nothing is drawn, not even the faint cell background.
        for (int row = 0; row < 7; ++row)
            EXPECT_EQ (Shows::nothing, classify (uitest::pixelAt (image, dotCentre (16, row, 0))))
                << line.what << ": a seventeenth cell shows at row " << row;
    }
}

TEST (DotMatrix, PitchOfZeroOrLessDrawsNothing)
{
    // NaN needs its own case because every ordered comparison with it is false, so a plain test
    // for pitch <= 0 would let it through.
    for (auto pitch : { 0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        const auto image = uitest::paintImage (
            120, 60, [&] (juce::Graphics& g) { norlui::cockpit::dotMatrix (g, "HALL", 16, kOrigin, pitch, kLit); });
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        // Looks at the whole image, since with no usable pitch there is no telling where a stray
        // dot would land. The flag gathers the result into one report per pitch.
        auto untouched = true;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                untouched = untouched && pixels.getPixelColour (x, y) == juce::Colours::black;

        EXPECT_TRUE (untouched) << "pitch " << pitch;
    }
}
} // namespace
