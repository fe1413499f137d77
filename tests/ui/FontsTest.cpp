#include <NORLUI.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
using FontSet = juce::SharedResourcePointer<norlui::Fonts>;

// Takes the first hold on a newly built set. A warm-up thread of an earlier test may still be
// letting go of the old set, so wait (bounded) until nobody else holds one.
std::unique_ptr<FontSet> holdFreshSet()
{
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        auto set = std::make_unique<FontSet>();

        if (set->getReferenceCount() == 1)
            return set;

        set.reset();
        juce::Thread::sleep (10);
    }

    return {};
}

juce::String readPreloadResult()
{
    const juce::SpinLock::ScopedLockType lock (norlui::preloadLock);
    return norlui::preloadResult;
}

void writePreloadResult (const juce::String& text)
{
    const juce::SpinLock::ScopedLockType lock (norlui::preloadLock);
    norlui::preloadResult = text;
}

//==============================================================================
TEST (Fonts, EachSlotHoldsItsEmbeddedFace)
{
    const FontSet set;

    // Names as the framework reports them, so a face in the wrong slot, or one that failed to
    // load, shows here. The files name each weight twice: a legacy family that carries the weight
    // ("IBM Plex Sans Medm", style "Regular") and a typographic family and style ("IBM Plex Sans",
    // "Medium"). FreeType reports the typographic pair.
    const struct
    {
        juce::Typeface::Ptr norlui::Fonts::*face;
        const char* name;
        const char* style;
    } slots[] = {
        { &norlui::Fonts::sansRegular, "IBM Plex Sans", "Regular" },   { &norlui::Fonts::sansMedium, "IBM Plex Sans", "Medium" },
        { &norlui::Fonts::sansSemiBold, "IBM Plex Sans", "SemiBold" }, { &norlui::Fonts::monoMedium, "IBM Plex Mono", "Medium" },
        { &norlui::Fonts::monoSemiBold, "IBM Plex Mono", "SemiBold" },
    };

    for (const auto& slot : slots)
    {
        const auto& typeface = set->*slot.face;
        ASSERT_NE (typeface, nullptr) << slot.name << " " << slot.style;
#if JUCE_LINUX
        EXPECT_EQ (juce::String (slot.name), typeface->getName());
        EXPECT_EQ (juce::String (slot.style), typeface->getStyle()) << slot.name;
#endif
    }
}

TEST (Fonts, RolesPickTheFaceForTheWeightWithSizeAndTracking)
{
    const FontSet set;

    const struct
    {
        const char* call;
        juce::Font font;
        juce::Typeface::Ptr norlui::Fonts::*face;
        float height, kerning;
    } cases[] = {
        { "sans (10, -1, 0)", norlui::sans (10.0f, -1, 0.0f), &norlui::Fonts::sansRegular, 10.0f, 0.0f },
        { "sans (10, 0, 0.14)", norlui::sans (10.0f, 0, 0.14f), &norlui::Fonts::sansRegular, 10.0f, 0.14f },
        { "sans (9, 1, 0.18)", norlui::sans (9.0f, 1, 0.18f), &norlui::Fonts::sansMedium, 9.0f, 0.18f },
        { "sans (17, 2, 0.01)", norlui::sans (17.0f, 2, 0.01f), &norlui::Fonts::sansSemiBold, 17.0f, 0.01f },
        { "sans (10, 7, 0)", norlui::sans (10.0f, 7, 0.0f), &norlui::Fonts::sansSemiBold, 10.0f, 0.0f },
        { "mono (13, false)", norlui::mono (13.0f, false), &norlui::Fonts::monoMedium, 13.0f, 0.0f },
        { "mono (13, false, 0.5)", norlui::mono (13.0f, false, 0.5f), &norlui::Fonts::monoMedium, 13.0f, 0.0f },
        { "mono (9.5, true)", norlui::mono (9.5f, true), &norlui::Fonts::monoSemiBold, 9.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (set->*c.face, c.font.getTypefacePtr()) << c.call;
        EXPECT_FLOAT_EQ (c.height, c.font.getHeight()) << c.call;
        EXPECT_FLOAT_EQ (c.kerning, c.font.getExtraKerningFactor()) << c.call;
    }
}

TEST (Fonts, FontsAskedForWithNoHolderStayUsable)
{
    auto set = holdFreshSet();
    ASSERT_NE (set, nullptr);
    set.reset();

    // The set is built and dropped inside the call; the font keeps its typeface.
    const auto font = norlui::sans (12.0f, 1, 0.0f);
    EXPECT_GT (font.getStringWidthFloat ("HALL"), 10.0f);
}

TEST (Fonts, MinusReplacesEveryHyphen)
{
    const juce::String minusSign (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

    const struct
    {
        juce::String in, out;
    } cases[] = {
        { "-12", minusSign + "12" },     { "6", "6" }, { "-6 -12", minusSign + "6 " + minusSign + "12" },
        { "--", minusSign + minusSign }, { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.out, norlui::minus (c.in)) << c.in;
}

//==============================================================================
class FontWarmUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        set = holdFreshSet();
        ASSERT_NE (set, nullptr) << "another holder keeps the font set alive";
        ASSERT_EQ (0, norlui::fontWarmState.load()) << "a new set starts cold";
    }

    void rebuildSet()
    {
        set.reset();
        set = holdFreshSet();
        ASSERT_NE (set, nullptr);
    }

    std::unique_ptr<FontSet> set;
    int launches = 0;

    // Runs the warm-up in place, on the test's thread, and counts how often it was started.
    const norlui::ThreadLauncher inPlace = [this] (std::function<void()> body) {
        ++launches;
        body();
        return true;
    };
};

TEST_F (FontWarmUp, RunsOncePerSetAndPreloadsOncePerProcess)
{
    norlui::warmFontsAsync (inPlace);
    EXPECT_EQ (1, launches);
    EXPECT_EQ (2, norlui::fontWarmState.load());
    EXPECT_TRUE (norlui::preloadStarted.load());
#if JUCE_LINUX
    EXPECT_EQ (juce::String ("WritingToolsUI not found, WritingTools not found, WritingTools not found"), readPreloadResult());
#endif

    // A second processor finds the set warm and starts nothing.
    norlui::warmFontsAsync (inPlace);
    EXPECT_EQ (1, launches);

    // A set built after every holder went is warmed again, but the frameworks are not reopened.
    const auto firstResult = readPreloadResult();
    writePreloadResult ("left alone");
    rebuildSet();
    EXPECT_EQ (0, norlui::fontWarmState.load());

    norlui::warmFontsAsync (inPlace);
    EXPECT_EQ (2, launches);
    EXPECT_EQ (2, norlui::fontWarmState.load());
    EXPECT_EQ (juce::String ("left alone"), readPreloadResult());

    writePreloadResult (firstResult);
}

TEST_F (FontWarmUp, EndsAtOnceWhenItsThreadCannotStart)
{
    const auto before = readPreloadResult();

    norlui::warmFontsAsync ([this] (std::function<void()>) {
        ++launches;
        return false;
    });

    EXPECT_EQ (1, launches);
    EXPECT_EQ (2, norlui::fontWarmState.load()) << "nobody may wait for a warm-up that never runs";
    EXPECT_EQ (before, readPreloadResult());

    norlui::warmFontsAsync (inPlace);
    EXPECT_EQ (1, launches);
}

TEST_F (FontWarmUp, WarmsOnItsOwnThread)
{
    norlui::warmFontsAsync();

    for (int waited = 0; waited < 1000 && norlui::fontWarmState.load() != 2; ++waited)
        juce::Thread::sleep (10);

    EXPECT_EQ (2, norlui::fontWarmState.load());

    // Let the thread drop its hold before the set goes, so that the set dies with this test.
    for (int waited = 0; waited < 500 && set->getReferenceCount() > 1; ++waited)
        juce::Thread::sleep (10);

    EXPECT_EQ (1, set->getReferenceCount());
}

TEST_F (FontWarmUp, PanelTextCanBeDrawnWhileTheWarmUpRuns)
{
    // The message thread may measure and draw panel text before the warm-up is done (the
    // editor stops waiting after 1.5 s). Under the address sanitizer this shows any glyph that
    // both threads load into a typeface at once.
    const juce::String text ("TIME = 3.0S PREDELAY 120MS HALL PLATE SLAP SYMPHONY DOUBLE -12 0123456789 abcxyz%");
    juce::Image image (juce::Image::ARGB, 400, 24, true, juce::SoftwareImageType());

    for (int round = 0; round < 5; ++round)
    {
        norlui::warmFontsNow();

        while (norlui::fontWarmState.load() != 2)
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);

            for (const auto& font : { norlui::sans (9.5f, 2, 0.14f), norlui::sans (13.0f, 0, 0.0f), norlui::sans (10.5f, 1, 0.0f),
                                      norlui::mono (13.5f, false), norlui::mono (9.5f, true) })
            {
                EXPECT_GT (font.getStringWidthFloat (text), 0.0f);
                g.setFont (font);
                g.drawText (text, image.getBounds(), juce::Justification::centredLeft, false);
            }
        }

        for (int waited = 0; waited < 500 && set->getReferenceCount() > 1; ++waited)
            juce::Thread::sleep (10);

        rebuildSet();
    }
}
} // namespace
