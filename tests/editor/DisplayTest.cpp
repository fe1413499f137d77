#include "EditorRig.h"

#include "../ui/Painting.h"

#include <cmath>
#include <functional>
#include <thread>

using namespace editortest;

namespace
{
namespace col = norlui::cockpit::col;

// One row of the display table: act changes the window or the processor, and the two strings are
// what the display must then read. The texts are in capitals because the display shows them so,
// whatever the case of the preset's name.
struct LinesCase
{
    const char* name;
    std::function<void (OpenEditor&, TL01Processor&)> act;
    const char* programLine;
    const char* parameterLine;
};

void PrintTo (const LinesCase& c, std::ostream* os) { *os << c.name; }

// GoogleTest builds a new fixture object for each case, so a knob turned or a preset loaded in one
// row cannot leak into the next.
class DisplayLines : public EditorTest, public ::testing::WithParamInterface<LinesCase>
{
};
} // namespace

TEST_P (DisplayLines, NameThePresetAndTheLastTurnedKnob)
{
    const auto& c = GetParam();
    // Ticks on both sides of act keep its change apart from the opening state. The settle between
    // them runs the messages that act posted, so the second tick sees their results.
    window->tick();
    c.act (*window, processor);
    OpenEditor::settle();
    window->tick();

    EXPECT_EQ (probe().programLine(), c.programLine);
    // The expected text is decoded as UTF-8, so a row may hold a unit or sign outside ASCII.
    EXPECT_EQ (probe().parameterLine(), juce::String (juce::CharPointer_UTF8 (c.parameterLine)));
}

INSTANTIATE_TEST_SUITE_P (
    Editor, DisplayLines,
    ::testing::Values (
        LinesCase { "Defaults", [] (OpenEditor&, TL01Processor&) {}, "HALL 2.6", "TIME = 2.6S" },
        LinesCase { "TurnedTime", [] (OpenEditor&, TL01Processor& p) { hostSet (p, "time", 3.0f); }, "HALL 2.6", "TIME = 3.0S" },
        LinesCase { "TurnedMix", [] (OpenEditor&, TL01Processor& p) { hostSet (p, "mix", 1.0f); }, "HALL 2.6", "MIX = 100%" },
        // A knob that is not on the panel does not take the display.
        LinesCase { "HiddenKnobMoved", [] (OpenEditor&, TL01Processor& p) { hostSet (p, "ltime", 300.0f); }, "HALL 2.6",
                    "TIME = 2.6S" },
        LinesCase { "LowpassOpen",
                    [] (OpenEditor& w, TL01Processor& p) {
                        w.click (w.probe().detailKey());
                        w.tick();
                        hostSet (p, "lpf", 16.1f);
                    },
                    "HALL 2.6", "LPF = THRU" },
        // The spaced form would take 17 cells.
        LinesCase { "LongestValue",
                    [] (OpenEditor& w, TL01Processor& p) {
                        w.click (w.probe().programKey (4));
                        w.click (w.probe().detailKey());
                        w.tick();
                        hostSet (p, "ldelay", 250.0f);
                    },
                    "DOUBLE", "L DELAY=250.0MS" },
        // A preset moves many knobs: the display goes to the program's own first knob.
        LinesCase { "PresetLoaded", [] (OpenEditor& w, TL01Processor&) { w.click (w.probe().programKey (2)); }, "SLAP 100/200",
                    "LEFT = 100.0MS" },
        // So does every preset load and every change of program, even one that moves
        // a single knob or none.
        LinesCase { "ProgramKeyMovingOneKnob", [] (OpenEditor& w, TL01Processor&) { w.click (w.probe().programKey (4)); },
                    "DOUBLE", "L PITCH = 0ST" },
        LinesCase { "PresetOfTheSameProgramMovingOneKnob",
                    [] (OpenEditor& w, TL01Processor& p) {
                        w.click (w.probe().programKey (1));
                        w.tick();
                        p.loadPreset (4);
                    },
                    "BRIGHT PLATE", "TIME = 1.8S" },
        LinesCase { "HostPresetFromItsOwnThread",
                    [] (OpenEditor& w, TL01Processor& p) {
                        hostSet (p, "mix", 1.0f);
                        w.tick();
                        std::thread host ([&p] { p.setCurrentProgram (13); });
                        host.join();
                    },
                    "DOUBLE", "L PITCH = 0ST" },
        LinesCase { "HostProgramChangeMovingNoKnob",
                    [] (OpenEditor& w, TL01Processor& p) {
                        hostSet (p, "mix", 1.0f);
                        w.tick();
                        hostSet (p, "program", 4.0f);
                    },
                    "DOUBLE", "L PITCH = 0ST" },
        LinesCase { "UndoOfAPresetLoad",
                    [] (OpenEditor& w, TL01Processor&) {
                        w.click (w.probe().programKey (4));
                        OpenEditor::settle();
                        w.tick();
                        w.press (OpenEditor::ctrlZ());
                    },
                    "HALL", "TIME = 2.6S" },
        LinesCase { "NegativeValue",
                    [] (OpenEditor& w, TL01Processor& p) {
                        w.click (w.probe().programKey (4));
                        w.tick();
                        hostSet (p, "rpitch", -7.0f);
                    },
                    "DOUBLE", "R PITCH = -7ST" },
        LinesCase { "NoPreset",
                    [] (OpenEditor&, TL01Processor& p) {
                        p.currentPreset = 42;
                        hostSet (p, "output", -6.0f);
                    },
                    "HALL", "OUTPUT = -6.0DB" }),
    [] (const auto& test) { return std::string (test.param.name); });

TEST_F (EditorTest, TheProgramLineKeepsToSixteenCharacters)
{
    processor.setCurrentProgram (1); // "Short Hall 1.0": fourteen
    window->settle();
    window->tick();
    EXPECT_EQ (probe().programLine(), "SHORT HALL 1.0");
    EXPECT_LE (probe().programLine().length(), 16);
}

//==============================================================================
TEST_F (EditorTest, TheMeterFallsAndItsPeakHoldsForOneSecond)
{
    window->editor->stopTimer(); // every tick counted here
    // The peak is written once and not again. The fall that follows therefore also shows that a
    // tick uses the peak up; a peak left in place would hold the level at 1.
    processor.peakIn = 1.0f;
    window->tick();
    EXPECT_FLOAT_EQ (probe().level (0), 1.0f);
    EXPECT_FLOAT_EQ (probe().hold (0), 1.0f);

    // The level falls by 0.86 a tick; the hold stays for 30 ticks.
    for (int tick = 1; tick <= 30; ++tick)
    {
        window->tick();
        // The level is a plain power of the tick count: 0.86 after one tick, 0.7396 after two, and
        // about 0.011 after thirty.
        EXPECT_NEAR (probe().level (0), std::pow (0.86f, static_cast<float> (tick)), 1.0e-5f) << "tick " << tick;
        EXPECT_FLOAT_EQ (probe().hold (0), 1.0f) << "tick " << tick;
    }

    // Then the hold falls by 0.9 a tick until it meets a steady level.
    float hold = 1.0f;
    for (int tick = 31; tick < 80; ++tick)
    {
        // Written anew before every tick, since each tick takes it. At tick 31 this lifts the
        // level from about 0.01 to 0.1, where it stays.
        processor.peakIn = 0.1f;
        window->tick();
        // The hold stops at the level instead of passing below it. From 1.0 it is about 0.109 at
        // tick 51; the next step would give 0.098, so from tick 52 on it rests at 0.1.
        hold = std::max (hold * 0.9f, 0.1f);
        EXPECT_NEAR (probe().hold (0), hold, 1.0e-5f) << "tick " << tick;
    }
    EXPECT_FLOAT_EQ (probe().hold (0), 0.1f);
    EXPECT_FLOAT_EQ (probe().level (0), 0.1f);

    // The other bars moved on their own peaks only.
    EXPECT_FLOAT_EQ (probe().level (1), 0.0f);
    EXPECT_FLOAT_EQ (probe().level (2), 0.0f);
}

TEST_F (EditorTest, TheMeterTakesThePeaksFromTheAudioPath)
{
    // With the mix at zero the output is the dry input, so the output peak can be foretold from
    // the one sample of 0.5 set below.
    hostSet (processor, "mix", 0.0f);
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    for (int i = 0; i < 512; ++i)
        block.setSample (0, i, i == 100 ? 0.5f : 0.0f), block.setSample (1, i, 0.0f);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    window->tick();
    EXPECT_GT (probe().level (0), 0.2f);
    EXPECT_NEAR (probe().level (1), 0.5f, 0.05f) << "all dry: the output's left peak is the input's";
    // Reading a peak also resets it, so the next tick sees only what the audio path has measured
    // since.
    EXPECT_FLOAT_EQ (processor.peakOutL.load(), 0.0f) << "taken by the panel";
}

//==============================================================================
namespace
{
// Brightest channel of the pixel.
int brightness (juce::Colour c) { return std::max ({ c.getRed(), c.getGreen(), c.getBlue() }); }

// A linear input peak and the number of segments it must light. The bar spans 51 dB, from -48 to
// +3, so 0.25 is about 36 dB up from the bottom: 36/51 of twelve segments is 8.5, and eight are
// lit.
struct MeterCase
{
    float peak;
    int lit; // segments lit from the bottom
};

class MeterHeights : public EditorTest, public ::testing::WithParamInterface<MeterCase>
{
};
} // namespace

TEST_P (MeterHeights, LightTheSegmentsOfTheLevel)
{
    const auto& c = GetParam();
    window->editor->stopTimer();
    processor.peakIn = c.peak;
    window->tick();
    const auto image = window->snapshot();

    // IN bar: 11 wide at x 744, 64 high from y 104; twelve segments of 3.5 with gaps of 2.
    for (int segment = 0; segment < 12; ++segment)
    {
        // The centre of the segment, counted up from the bar's lower edge at 168. Segment 0 gives
        // 166.25 and segment 11 gives 105.75, so no sample falls into a gap.
        const float y = 168.0f - (static_cast<float> (segment) + 0.5f) * 3.5f - 2.0f * static_cast<float> (segment);
        const auto pixel = uitest::pixelAt (image, { 749.5f, y });
        const bool lit = brightness (pixel) > 150;
        EXPECT_EQ (lit, segment < c.lit) << "segment " << segment << " is " << uitest::describe (pixel);
        if (lit)
        {
            // The hue is checked only on lit segments. At 0 dBFS eleven are lit, so just segment
            // 10 shows hot; the twelfth needs the louder case.
            EXPECT_EQ (pixel.getRed() > pixel.getGreen(), segment >= 10) << "the top two segments are hot";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Editor, MeterHeights,
                          ::testing::Values (MeterCase { 1.0f, 11 },     // 0 dBFS: 48/51 of the bar
                                             MeterCase { 1.42f, 12 },    // +3 dBFS fills it
                                             MeterCase { 0.25f, 8 },     // -12 dB
                                             MeterCase { 0.0039f, 0 })); // below -48 dB

TEST_F (EditorTest, TheProgramNumberShowsInSevenSegmentDigits)
{
    // Lit and unlit segments of the expected digits, drawn alone into the boxes they belong in.
    const auto digitsAt = [] (const char* digits) {
        return uitest::paintImage (860, 404, [digits] (juce::Graphics& g) {
            norlui::cockpit::sevenSeg (g, digits[0], { 44.0f, 96.0f, 34.0f, 64.0f }, col::led);
            norlui::cockpit::sevenSeg (g, digits[1], { 90.0f, 96.0f, 34.0f, 64.0f }, col::led);
        });
    };
    const auto all = digitsAt ("88");

    for (const auto& [program, digits] : { std::pair { 0, "01" }, std::pair { 3, "04" }, std::pair { 4, "05" } })
    {
        window->click (probe().programKey (program));
        const auto image = window->snapshot();
        const auto expected = digitsAt (digits);

        int wrong = 0, checked = 0;
        for (int y = 90; y < 166; ++y)
            for (int x = 36; x < 134; ++x)
            {
                const bool shouldLight = expected.getPixelAt (x, y).getRed() > 200;
                const bool segmentArea = all.getPixelAt (x, y).getRed() > 200;
                if (! segmentArea)
                    continue;
                ++checked;
                if ((image.getPixelAt (x, y).getRed() > 150) != shouldLight)
                    ++wrong;
            }
        EXPECT_GT (checked, 500);
        EXPECT_LT (wrong, checked / 50) << digits;
    }
}

TEST_F (EditorTest, NightDimsTheCaptionsAndBracketsButNotTheDisplays)
{
    window->editor->stopTimer(); // the meter must not move between the two pictures
    processor.peakIn = 0.5f;
    window->tick();
    const auto day = window->snapshot();
    window->click (probe().nightKey());
    const auto night = window->snapshot();

    const auto brightest = [] (const juce::Image& image, juce::Rectangle<int> area) {
        int most = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                most = std::max (most, brightness (image.getPixelAt (x, y)));
        return most;
    };

    // The TIME caption under its knob, and the PROGRAM bracket's legend.
    for (const auto& area : { juce::Rectangle<int> (372, 319, 100, 14), juce::Rectangle<int> (150, 212, 80, 10) })
    {
        EXPECT_GT (brightest (day, area), 120);
        EXPECT_LT (brightest (night, area), 45);
    }

    // The displays and the meter keep their strength.
    for (const auto& area : { juce::Rectangle<int> (28, 78, 112, 100), juce::Rectangle<int> (152, 78, 568, 100),
                              juce::Rectangle<int> (732, 78, 100, 100) })
        for (int y = area.getY(); y < area.getBottom(); y += 3)
            for (int x = area.getX(); x < area.getRight(); x += 3)
                ASSERT_EQ (day.getPixelAt (x, y), night.getPixelAt (x, y)) << x << ", " << y;
}

TEST_F (EditorTest, EveryPaintDrawsTheSameMark)
{
    const auto first = window->snapshot();
    // Marks the whole editor for repainting and lets the message loop run, so the second picture
    // comes after a further paint request.
    window->editor->repaint();
    OpenEditor::settle();
    const auto second = window->snapshot();

    int marked = 0;
    for (int y = 20; y < 76; ++y)
        for (int x = 20; x < 76; ++x)
        {
            ASSERT_EQ (first.getPixelAt (x, y), second.getPixelAt (x, y)) << x << ", " << y;
            marked += brightness (first.getPixelAt (x, y)) > 150 ? 1 : 0;
        }
    // Two empty pictures would also be equal, so the mark has to be there for the comparison to
    // mean anything.
    EXPECT_GT (marked, 50) << "the ring and the name are drawn";
}

// Paint skips what lies outside the area being repainted; what it does paint must match the whole
// panel, or the timer's small repaints would leave seams.
TEST_F (EditorTest, ARepaintedAreaMatchesTheWholePanel)
{
    window->editor->stopTimer();
    processor.peakIn = 0.7f;
    window->tick();
    const auto whole = window->snapshot();

    const juce::Rectangle<int> areas[] = {
        { 730, 76, 104, 104 }, // the meter window, as every tick repaints it
        { 28, 234, 104, 34 },  // a program key
        { 152, 78, 568, 100 }, // the text lines
        { 0, 0, 120, 100 },    // the mark and the panel's corner
        { 372, 300, 120, 40 }, // a knob caption
        { 20, 360, 460, 44 },  // the footer and the panel's lower edge
        { 500, 200, 40, 40 },  // between the displays and the knobs
        { 14, 14, 20, 20 },    // inside the panel's rounded corner
        { 838, 200, 12, 40 },  // the panel's right edge and its shadow
    };

    for (const auto& area : areas)
    {
        // Each area gets a fresh copy, so the result for one cannot hide or cause a difference in
        // another.
        auto partial = whole.createCopy();
        {
            juce::Graphics g (partial);
            g.setColour (juce::Colours::magenta);
            // Magenta replaces the finished pixels before the repaint. Without it, a drawing that
            // was wrongly skipped would leave the right pixels from the copy and go unnoticed.
            g.fillRect (area);
            // The clip is what tells the paint code which part is being repainted, as a real
            // partial repaint would.
            g.reduceClipRegion (area);
            window->editor->paintEntireComponent (g, true);
        }

        // The renderer's coverage along the clip's right edge differs by a few levels; a skipped
        // drawing would differ by far more.
        int wrong = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                wrong += uitest::near (partial.getPixelAt (x, y), whole.getPixelAt (x, y), 4) ? 0 : 1;
        // Only pixels inside the area are compared, each with a tolerance of 4, and not one may
        // differ by more.
        EXPECT_EQ (wrong, 0) << area.toString();
    }
}
