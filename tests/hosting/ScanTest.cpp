#include "FormatTest.h"

using builtplugins::Format;

namespace
{
/** What a host's scan must find in each bundle. */
struct Expected
{
    Format format;
    int inputs, outputs;

    /** How the format names the plug-in's category: VST3's subcategories; for LV2 the label of
        the plug-in's class, lv2:ReverbPlugin, where hosts file reverbs. */
    const char* category;
};

const Expected kExpected[] = {
    { Format::vst3, 2, 2, "Fx|Reverb" },
    { Format::lv2, 2, 2, "Reverb Plugin" },
};

const Expected& expectedFor (Format format)
{
    for (const auto& e : kExpected)
        if (e.format == format)
            return e;

    throw std::logic_error ("no expectation for this format");
}

using Scan = FormatTest;
} // namespace

TEST_P (Scan, FindsExactlyOneTellaneEffect)
{
    const auto format = bundle.makeFormat();
    const auto found = builtplugins::scan (*format, bundle);
    ASSERT_EQ (found.size(), 1);

    const auto& description = *found.getFirst();
    const auto& expected = expectedFor (GetParam());

    EXPECT_EQ (description.name, "Tellane");
    EXPECT_EQ (description.manufacturerName, "NORL");
    EXPECT_EQ (description.pluginFormatName, bundle.formatName);
    EXPECT_EQ (description.fileOrIdentifier, bundle.identifier);
    EXPECT_EQ (description.numInputChannels, expected.inputs);
    EXPECT_EQ (description.numOutputChannels, expected.outputs);
    EXPECT_EQ (description.category, expected.category);
    EXPECT_FALSE (description.isInstrument);
}

INSTANTIATE_TEST_SUITE_P (Formats, Scan, ::testing::Values (Format::vst3, Format::lv2), formatCaseName);
