/*
 * Checks the parameter set as a host sees it: order, ranges and defaults, then the text shown for
 * a value, then the value read back from typed text. The layout test compares the live parameters
 * row by row with a fixed table, while the text tests go through each parameter's normalised
 * value. The filter threshold test calls the text functions directly instead. Each test that needs
 * a processor builds its own, so the tests share no changed values and can run in any order.
 */
#include <ParameterText.h>
#include <PluginProcessor.h>

#include <gtest/gtest.h>

namespace
{
// One expected row. Limits, step and default are plain values in the parameter's own unit, not
// normalised ones.
struct Definition
{
    const char* id;
    const char* name;
    float min, max, step, skew, defaultValue;
    // Compared with the JUCE version hint. Down the table these numbers never decrease.
    int version;
};

// Host index order; hosts and saved automation rely on it.
const Definition kDefinitions[] = {
    { "time", "Reverb Time", 0.3f, 10.0f, 0.1f, 0.5f, 2.6f, 1 },
    { "predelay", "Delay", 0.1f, 120.0f, 0.1f, 1.0f, 30.0f, 1 },
    { "high", "High", 0.1f, 1.0f, 0.1f, 1.0f, 0.6f, 1 },
    { "mix", "Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.25f, 1 },
    { "output", "Output", -24.0f, 6.0f, 0.1f, 1.0f, 0.0f, 1 },
    { "lpf", "LPF", 1.0f, 16.1f, 0.1f, 0.6f, 8.0f, 2 },
    { "hpf", "HPF", 32.0f, 1000.0f, 1.0f, 0.4f, 32.0f, 2 },
    { "program", "Program", 0.0f, 4.0f, 1.0f, 1.0f, 0.0f, 3 },
    { "ltime", "Slap Left", 1.0f, 1000.0f, 0.1f, 0.5f, 100.0f, 3 },
    { "rtime", "Slap Right", 1.0f, 1000.0f, 0.1f, 0.5f, 200.0f, 3 },
    { "feedback", "Slap Feedback", 0.0f, 0.99f, 0.01f, 1.0f, 0.0f, 3 },
    { "speed", "Symphony Speed", 0.05f, 10.0f, 0.01f, 0.35f, 0.7f, 3 },
    { "depth", "Symphony Depth", 0.0f, 100.0f, 1.0f, 1.0f, 50.0f, 3 },
    { "lpitch", "Double L Pitch", -12.0f, 12.0f, 1.0f, 1.0f, 0.0f, 4 },
    { "lfine", "Double L Fine", -50.0f, 50.0f, 1.0f, 1.0f, 8.0f, 4 },
    { "rpitch", "Double R Pitch", -12.0f, 12.0f, 1.0f, 1.0f, 0.0f, 4 },
    { "rfine", "Double R Fine", -50.0f, 50.0f, 1.0f, 1.0f, -8.0f, 4 },
    { "ldelay", "Double L Delay", 0.1f, 250.0f, 0.1f, 0.4f, 0.1f, 4 },
    { "rdelay", "Double R Delay", 0.1f, 250.0f, 0.1f, 0.4f, 0.1f, 4 },
};

// Takes the path of a host display: the plain value is normalised, then formatted. Normalising
// first snaps to the parameter's range and step, so values between steps can't be tested this way.
// The id must exist, because the pointer is used unchecked.
juce::String textOf (TL01Processor& p, const char* id, float plain, int maxLength = 0)
{
    auto* parameter = p.parameters.getParameter (id);
    return parameter->getText (parameter->convertTo0to1 (plain), maxLength);
}
} // namespace

TEST (Parameters, LayoutInHostIndexOrder)
{
    TL01Processor p;
    const auto& list = p.getParameters();
    // Fatal on a mismatch, since the loop below pairs list and table by index. The count has to
    // change together with the table.
    ASSERT_EQ (list.size(), 19);
    // The state's type becomes the root tag of the saved XML, so a rename would affect sessions
    // already saved.
    EXPECT_EQ (p.parameters.state.getType().toString(), "PARAMETERS");

    for (int i = 0; i < 19; ++i)
    {
        const auto& d = kDefinitions[i];
        SCOPED_TRACE (d.id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), d.id);
        EXPECT_EQ (parameter->getName (100), d.name);
        EXPECT_EQ (parameter->getVersionHint(), d.version);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_EQ (parameter->getLabel(), "");

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, d.min);
        EXPECT_FLOAT_EQ (range.end, d.max);
        EXPECT_FLOAT_EQ (range.interval, d.step);
        EXPECT_FLOAT_EQ (range.skew, d.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // The default is stored normalised. Converting it back through a skewed range can leave a
        // small rounding error, hence the tolerance.
        EXPECT_NEAR (range.convertFrom0to1 (parameter->getDefaultValue()), d.defaultValue, 1e-5f);
        EXPECT_NEAR (*p.parameters.getRawParameterValue (d.id), d.defaultValue, 1e-5f);
    }

    auto* program = dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("program"));
    ASSERT_NE (program, nullptr);
    // The parameter's value is the index into this list, 0 to 4, so reordering the names would
    // change what a saved number selects.
    EXPECT_EQ (program->choices, (juce::StringArray { "Hall", "Plate", "Slap", "Symphony", "Double" }));
}

TEST (Parameters, ValueTexts)
{
    TL01Processor p;
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Mostly range ends, defaults and signs. A mix of 0.125 is 12.5 percent and must read "12 %";
    // a positive pitch carries a plus sign, but zero doesn't.
    const Case cases[] = {
        { "time", 2.6f, "2.6 s" },     { "time", 10.0f, "10.0 s" },      { "predelay", 30.0f, "30.0 ms" },
        { "high", 0.6f, "0.6" },       { "mix", 0.25f, "25 %" },         { "mix", 0.0f, "0 %" },
        { "mix", 1.0f, "100 %" },      { "mix", 0.125f, "12 %" },        { "output", -24.0f, "-24.0 dB" },
        { "lpf", 8.0f, "8.0 kHz" },    { "lpf", 16.0f, "16.0 kHz" },     { "lpf", 16.1f, "THRU" },
        { "hpf", 32.0f, "THRU" },      { "hpf", 33.0f, "33 Hz" },        { "hpf", 120.0f, "120 Hz" },
        { "program", 0.0f, "Hall" },   { "program", 3.0f, "Symphony" },  { "ltime", 100.0f, "100.0 ms" },
        { "feedback", 0.99f, "99 %" }, { "speed", 0.7f, "0.70 Hz" },     { "depth", 50.0f, "50 %" },
        { "lpitch", 3.0f, "+3 st" },   { "lpitch", 0.0f, "0 st" },       { "rpitch", -12.0f, "-12 st" },
        { "lfine", 8.0f, "+8 c" },     { "rfine", -8.0f, "-8 c" },       { "rfine", -50.0f, "-50 c" },
        { "ldelay", 0.1f, "0.1 ms" },  { "rdelay", 250.0f, "250.0 ms" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textOf (p, c.id, c.value), c.text) << c.id << " at " << c.value;

    // A host asking for a shortened text still receives the whole text.
    EXPECT_EQ (textOf (p, "predelay", 30.0f, 3), "30.0 ms");
    EXPECT_EQ (textOf (p, "lpf", 16.1f, 2), "THRU");
}

TEST (Parameters, FilterThresholds)
{
    struct Case
    {
        float value;
        const char* lowpass;
        const char* highpass;
    };
    // 16.05 and 32.5 lie between the parameters' steps and 31 lies below the highpass minimum, so
    // only a direct call can reach them. 32.5 prints as "32 Hz" although exactly 32 is "THRU": the
    // value decides, not the rounded text.
    const Case cases[] = {
        { 16.0f, "16.0 kHz", nullptr }, { 16.05f, "THRU", nullptr }, { 16.1f, "THRU", nullptr },  { 31.0f, nullptr, "THRU" },
        { 32.0f, nullptr, "THRU" },     { 32.5f, nullptr, "32 Hz" }, { 33.0f, nullptr, "33 Hz" },
    };

    for (const auto& c : cases)
    {
        // A null text means the value isn't checked for that filter.
        if (c.lowpass != nullptr)
        {
            EXPECT_EQ (norl::text::lowpass (c.value), c.lowpass) << c.value;
        }
        if (c.highpass != nullptr)
        {
            EXPECT_EQ (norl::text::highpass (c.value), c.highpass) << c.value;
        }
    }
}

TEST (Parameters, TypedTextUsesTheLeadingNumber)
{
    TL01Processor p;
    // The reverse of textOf: text to normalised value to plain value.
    const auto plainFor = [&p] (const char* id, const char* text) {
        auto* parameter = p.parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValueForText (text));
    };

    EXPECT_NEAR (plainFor ("time", "3.5 s"), 3.5f, 1e-5f);
    EXPECT_NEAR (plainFor ("predelay", "45"), 45.0f, 1e-4f);
    // "THRU" has no number: it reads as 0, which the range clamps to its minimum.
    EXPECT_NEAR (plainFor ("lpf", "THRU"), 1.0f, 1e-5f);
    // The highpass minimum is itself shown as "THRU", so here the text leads back to the value it
    // stands for.
    EXPECT_NEAR (plainFor ("hpf", "THRU"), 32.0f, 1e-4f);
}
