// Feeds arbitrary bytes to the processor's state restore, the widest door for outside data: hosts
// hand it whatever a project file holds. After every input the processor must hold valid
// parameter values and still save and restore itself exactly.

#include <PluginProcessor.h>
#include <StateCodec.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzzer: %s\n", what);
        std::abort();
    }
}

// The codec's pure checks, straight on the bytes: whatever they accept must come out as a tree
// holding a finite number for every parameter.
void checkCodec (const std::uint8_t* data, std::size_t size)
{
    norl::state::isValidUtf8 (data, size);
    norl::state::isShallowXml (data, size, norl::state::kMaxDepth);
    norl::state::declaresDocumentType (data, size);
    norl::state::hasInnerDeclaration (data, size);

    const auto xml = norl::state::parseBlock (data, static_cast<int> (size));
    if (xml == nullptr)
        return;

    const auto tree = norl::state::completeTree (norl::state::treeFromXml (*xml, "PARAMETERS"));
    for (const auto& parameter : norl::kParams)
    {
        const auto child = tree.getChildWithProperty ("id", parameter.id);
        check (child.isValid(), "a parameter is missing from a completed tree");
        const auto value = norl::state::readNumber (child.getProperty ("value").toString());
        check (value.has_value(), "a completed tree holds a value that is not a number");
    }
}

void checkParameters (TL01Processor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const float value = parameter->getValue();
        check (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "a parameter left its range");
    }

    for (auto* id : { norl::idOf (norl::Param::time), norl::idOf (norl::Param::predelay), norl::idOf (norl::Param::program),
                      norl::idOf (norl::Param::ldelay) })
    {
        const float plain = processor.parameters.getRawParameterValue (id)->load();
        const auto& range = processor.parameters.getParameter (id)->getNormalisableRange();
        check (std::isfinite (plain) && plain >= range.start && plain <= range.end, "a raw value left its range");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Kept for the whole run and never destroyed: at exit the framework's own statics may
    // already be gone.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    static auto& processor = *new TL01Processor();
    juce::ignoreUnused (framework);

    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return 0;

    checkCodec (data, size);
    processor.setStateInformation (data, static_cast<int> (size));
    checkParameters (processor);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    TL01Processor copy;
    check (copy.restoreState (saved.getData(), static_cast<int> (saved.getSize())), "a saved state was rejected");
    checkParameters (copy);

    for (int i = 0; i < processor.getParameters().size(); ++i)
    {
        const float before = processor.getParameters()[i]->getValue(), after = copy.getParameters()[i]->getValue();
        if (before != after)
            std::fprintf (stderr, "parameter %d: %.9g became %.9g\n", i, double (before), double (after));
        check (before == after, "a value changed on the way");
    }
    check (copy.getCurrentProgram() == processor.getCurrentProgram(), "the preset index changed on the way");

    return 0;
}
