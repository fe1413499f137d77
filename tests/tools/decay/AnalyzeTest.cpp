// `tellane-render --analyze PNG` end to end: the picture file, the figures it prints, its
// argument errors; and in process, what the picture is drawn from and what its captions say.

#include <AnalyzeCommand.h>
#include <DecayPicture.h>
#include <PluginProcessor.h>
#include <Render.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "../../ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <sstream>
#include <thread>

namespace
{
struct Result
{
    int code;
    std::string output; // standard output and standard error together
};

Result analyze (const juce::StringArray& args)
{
    juce::StringArray command { TELLANE_RENDER_PATH };
    command.addArray (args);

    juce::ChildProcess process;
    if (! process.start (command))
        return { -1, "could not start" };
    auto output = process.readAllProcessOutput().toStdString();
    process.waitForProcessToFinish (120000);
    return { static_cast<int> (process.getExitCode()), output };
}

/** The row of RT60 figures the renderer prints for a method, by band label; -1 where it printed
    none. */
std::map<std::string, double> decayRow (const std::string& output, const std::string& method)
{
    std::istringstream lines (output);
    std::string line, header;
    std::vector<std::string> bands;
    std::map<std::string, double> row;
    while (std::getline (lines, line))
    {
        std::istringstream words (line);
        std::string first, word;
        words >> first;
        if (first == "RT60")
        {
            words >> word; // "(s)"
            while (words >> word)
                bands.push_back (word);
        }
        else if (first == method)
        {
            for (const auto& band : bands)
            {
                words >> word;
                row[band] = word == "-" ? -1.0 : std::stod (word);
            }
        }
    }
    return row;
}

class AnalyzeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeScratchFolder ("tellane-analyze-test");
        ASSERT_TRUE (folder.isDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

    /** Files in the folder, hidden ones included: what a run left behind. */
    juce::StringArray leftovers() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    juce::File folder;
};
} // namespace

TEST_F (AnalyzeTest, HallPictureAndItsDecayTimes)
{
    const auto png = path ("hall.png");
    const auto result = analyze ({ "--analyze", png });
    ASSERT_EQ (result.code, 0) << result.output;

    const auto image = juce::ImageFileFormat::loadFrom (juce::File (png));
    ASSERT_TRUE (image.isValid()) << "not a readable PNG";
    EXPECT_EQ (image.getWidth(), norlrender::kPictureWidth);
    EXPECT_EQ (image.getHeight(), norlrender::kPictureHeight);
    EXPECT_EQ (leftovers(), juce::StringArray ({ "hall.png" })) << "a temporary file stayed behind";

    // HALL at 2.6 s with no damping falls 60 dB in its time (the engine's tests hold it to 15 %);
    // the default damping (high 0.6) shortens the mid bands by no more than a few per cent. Both
    // methods must read that from the rendered sound.
    for (const auto* method : { "impulse", "bursts" })
    {
        const auto row = decayRow (result.output, method);
        ASSERT_EQ (row.size(), 9u) << method << ":\n" << result.output;
        const double mid = 0.5 * (row.at ("500") + row.at ("1k"));
        EXPECT_NEAR (mid, 2.6, 0.15 * 2.6) << method;

        // Damping takes the highs first: the top band decays faster than the mid bands.
        EXPECT_LT (row.at ("16k"), 0.7 * mid) << method;
    }
}

TEST_F (AnalyzeTest, ProgramsWithoutDecayAndPresetsDrawToo)
{
    // SYMPHONY does not recirculate: a picture without a decay table. "Slap Repeats" decays
    // through its feedback, as a staircase of echoes.
    const auto symphony = analyze ({ "--program", "symphony", "--analyze", path ("symphony.png") });
    ASSERT_EQ (symphony.code, 0) << symphony.output;
    EXPECT_TRUE (decayRow (symphony.output, "impulse").empty()) << symphony.output;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (juce::File (path ("symphony.png"))).isValid());

    const auto slap = analyze ({ "--analyze", path ("slap.png"), "--preset", "slap repeats" });
    ASSERT_EQ (slap.code, 0) << slap.output;
    const auto row = decayRow (slap.output, "impulse");
    ASSERT_EQ (row.size(), 9u) << slap.output;
    EXPECT_GT (row.at ("1k"), 1.0) << slap.output;
    EXPECT_LT (row.at ("1k"), 4.0) << slap.output;
}

// The same settings draw the same file, whenever they are drawn: the picture holds no time stamp.
TEST_F (AnalyzeTest, PictureIsByteReproducible)
{
    const auto first = analyze ({ "--program", "symphony", "--analyze", path ("1.png") });
    ASSERT_EQ (first.code, 0) << first.output;
    const auto second = std::time (nullptr);
    for (int i = 0; i < 1000 && std::time (nullptr) == second; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    const auto again = analyze ({ "--program", "symphony", "--analyze", path ("2.png") });
    ASSERT_EQ (again.code, 0) << again.output;

    juce::MemoryBlock a, b;
    ASSERT_TRUE (juce::File (path ("1.png")).loadFileAsData (a));
    ASSERT_TRUE (juce::File (path ("2.png")).loadFileAsData (b));
    EXPECT_TRUE (a == b);
}

TEST_F (AnalyzeTest, ArgumentsAndOutputProblems)
{
    const auto existing = folder.getChildFile ("keep.png");
    ASSERT_TRUE (existing.replaceWithText ("earlier"));

    struct Case
    {
        const char* name;
        juce::StringArray args;
        int code;
    };
    const Case cases[] = {
        { "no PNG name", { "--analyze" }, 2 },
        { "an option where the name belongs", { "--analyze", "--program", "slap" }, 2 },
        { "an input file as well", { "--analyze", path ("a.png"), path ("in.wav") }, 2 },
        { "with --demo", { "--demo", "--analyze", path ("a.png") }, 2 },
        { "with --tail", { "--tail", "3", "--analyze", path ("a.png") }, 2 },
        { "unknown program", { "--program", "cathedral", "--analyze", existing.getFullPathName() }, 2 },
        { "value out of range", { "--set", "time=99", "--analyze", existing.getFullPathName() }, 2 },
        { "missing folder", { "--analyze", path ("no/such/folder/a.png") }, 1 },
        { "a folder", { "--analyze", folder.getFullPathName() }, 1 },
    };

    for (const auto& c : cases)
    {
        const auto result = analyze (c.args);
        EXPECT_EQ (result.code, c.code) << c.name << ": " << result.output;
        EXPECT_NE (result.output.find ("tellane-render: "), std::string::npos) << c.name;
    }

    // None of them touched the earlier file or left anything beside it.
    EXPECT_EQ (existing.loadFileAsString(), "earlier");
    EXPECT_EQ (leftovers(), juce::StringArray ({ "keep.png" }));
}

// The captions say what the charts show: the degree sign that marks a T20 figure arrives as one
// character (not as the two Latin-1 characters of its UTF-8 bytes), and the echo panel says which
// peaks it draws.
TEST (DecayPictureCaptions, SayWhatIsDrawn)
{
    const juce::juce_wchar degree = 0xb0, latinA = 0xc2;

    norlrender::DecayReport report;
    EXPECT_FALSE (norlrender::decayCaption (report).containsChar (degree));
    report.burstFits[3] = { norlrender::analysis::FitRange::t20, 4.2 };
    const auto withT20 = norlrender::decayCaption (report);
    EXPECT_TRUE (withT20.containsChar (degree)) << withT20;
    EXPECT_FALSE (withT20.containsChar (latinA)) << withT20;

    report.echoRangeDb = 40.0;
    EXPECT_TRUE (norlrender::echoCaption (report).startsWith ("Every peak of the impulse response within 40 dB"));
    report.echoLimit = 1000;
    EXPECT_TRUE (norlrender::echoCaption (report).startsWith ("The 1000 strongest peaks of each side"));
}

// The echo panel draws every peak within the range its caption states: a long series of repeats
// reaches down to the range's floor instead of stopping after a fixed number, and the early part
// of a reverb shows its onset as well as its first reflections.
TEST (DecayPictureEchoes, EveryPeakWithinTheStatedRange)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, float>> sets;
        size_t atLeast; // peaks a side
    };
    const Case cases[] = {
        { "SLAP 10 ms, feedback 0.99",
          { { "program", 2.0f }, { "ltime", 10.0f }, { "rtime", 15.0f }, { "feedback", 0.99f } },
          100 },
        { "Slap Repeats", { { "program", 2.0f }, { "ltime", 100.0f }, { "rtime", 200.0f }, { "feedback", 0.3f } }, 10 },
        { "HALL", { { "program", 0.0f } }, 25 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TL01Processor processor;
        norlrender::RenderSettings settings;
        settings.sets = c.sets;
        ASSERT_TRUE (norlrender::applySettings (processor, settings));

        norlrender::AnalyzeRequest request;
        request.settings = processor.currentTailSettings();
        const std::atomic<bool> never { false };
        const auto report = norlrender::measureDecay (processor, request, never);
        ASSERT_TRUE (report.has_value());
        EXPECT_EQ (report->echoLimit, 0u);

        for (const auto& echoes : report->echoes)
        {
            ASSERT_GE (echoes.size(), c.atLeast);
            const auto level = [] (const auto& a, const auto& b) { return a.levelDb < b.levelDb; };
            const double strongest = std::max_element (echoes.begin(), echoes.end(), level)->levelDb;
            const double weakest = std::min_element (echoes.begin(), echoes.end(), level)->levelDb;
            // (Peaks are chosen by their samples, their levels refined between samples: a few
            // tenths of a dB either way.)
            EXPECT_GE (weakest, strongest - report->echoRangeDb - 0.5);
            // The repeats of a slap fade by well under 6 dB each, the onset of a reverb is dense:
            // the weakest peak drawn lies near the floor of the range.
            EXPECT_LT (weakest, strongest - report->echoRangeDb + 6.0);
        }
    }
}
