#include "StateCodec.h"

#include "Parameters.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

namespace norl::state
{
namespace
{
/** An element as a value tree, with each attribute once (the first, as the XML reader sees it):
    the framework's own conversion keeps repeated attributes side by side, and the tree then
    saves a different value from the one its parameter took. */
juce::ValueTree elementTree (const juce::XmlElement& element, const juce::Identifier& type)
{
    juce::ValueTree tree (type);
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const juce::Identifier name (element.getAttributeName (i));
        if (! tree.hasProperty (name))
            tree.setProperty (name, element.getAttributeValue (i), nullptr);
    }

    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            tree.appendChild (elementTree (*child, child->getTagName()), nullptr);

    return tree;
}
} // namespace

bool isValidUtf8 (const juce::uint8* text, size_t length) noexcept
{
    for (size_t i = 0; i < length;)
    {
        const juce::uint8 lead = text[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const size_t extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
        if (extra == 0 || lead > 0xf4 || i + extra >= length)
            return false;

        juce::uint32 codePoint = lead & (0x3fu >> extra);
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (text[i + k] & 0x3fu);
        }

        const juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }
    return true;
}

/** True when no element of the XML text lies deeper than `limit`. The framework's XML reader
    recurses once per level, so a few hundred kilobytes of nested tags in a damaged or hostile
    project file would overflow the stack; a real state is two levels deep. Comments, CDATA,
    declarations and quoted attribute values are skipped; closing tags never take the count
    below zero. */
bool isShallowXml (const juce::uint8* text, size_t length, int limit) noexcept
{
    const auto find = [text, length] (size_t from, const char* what) {
        const auto size = std::strlen (what);
        for (size_t i = from; i + size <= length; ++i)
            if (std::memcmp (text + i, what, size) == 0)
                return i + size;
        return length;
    };

    int depth = 0;
    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] != '<' || i + 1 >= length)
            continue;

        const auto next = text[i + 1];
        if (next == '/')
        {
            depth = std::max (depth - 1, 0);
            continue;
        }

        if (next == '!' && i + 3 < length && text[i + 2] == '-' && text[i + 3] == '-')
        {
            i = find (i + 4, "-->") - 1;
            continue;
        }

        if (next == '!' && i + 8 < length && std::memcmp (text + i + 2, "[CDATA[", 7) == 0)
        {
            i = find (i + 9, "]]>") - 1;
            continue;
        }

        size_t end = i + 1;
        for (juce::uint8 quote = 0; end < length; ++end)
        {
            if (quote != 0)
                quote = text[end] == quote ? 0 : quote;
            else if (text[end] == '"' || text[end] == '\'')
                quote = text[end];
            else if (text[end] == '>')
                break;
        }

        const bool opensElement = next != '?' && next != '!' && ! (end < length && text[end - 1] == '/');
        if (opensElement && ++depth > limit)
            return false;

        i = end;
    }
    return true;
}

/** A state never declares a document type, and the framework's XML reader expands the entities
    one declares without any bound: an entity naming itself overflows the stack, and a few
    entities of ten copies of the next keep it busy for minutes. Any "<!DOCTYPE", even inside a
    comment, is taken as one. */
bool declaresDocumentType (const juce::uint8* text, size_t length) noexcept
{
    static constexpr char keyword[] = "<!doctype";
    const size_t size = sizeof (keyword) - 1;
    for (size_t i = 0; i + size <= length; ++i)
    {
        size_t k = 0;
        while (k < size && std::tolower (text[i + k]) == keyword[k])
            ++k;
        if (k == size)
            return true;
    }
    return false;
}

/** A state begins with at most one XML declaration. The framework's XML reader, meeting "<?"
    inside an element, loops forever without moving on, so any later one refuses the text. */
bool hasInnerDeclaration (const juce::uint8* text, size_t length) noexcept
{
    size_t start = 0;
    while (start < length && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n' || text[start] == '\r'))
        ++start;

    for (size_t i = start + 1; i + 1 < length; ++i)
        if (text[i] == '<' && text[i + 1] == '?')
            return true;
    return false;
}

/** The XML of a state block, or nullptr when the block is not one. The framework's own reader
    hands unchecked bytes to its XML parser, which reads past the end of a string holding a
    broken UTF-8 sequence and expands declared entities without bound; the text is checked
    here first. */
std::unique_ptr<juce::XmlElement> parseBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != kMagic)
        return {};

    const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return {};

    // The text ends at the length given, the end of the block or its first zero byte.
    const auto* text = bytes + 8;
    const auto available = static_cast<size_t> (std::min (length, sizeInBytes - 8));
    const auto textLength = static_cast<size_t> (std::find (text, text + available, 0) - text);

    if (! isValidUtf8 (text, textLength) || ! isShallowXml (text, textLength, kMaxDepth)
        || declaresDocumentType (text, textLength) || hasInnerDeclaration (text, textLength))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (text), static_cast<int> (textLength)));
}

/** The state's XML as the parameter tree's new state: the root takes the tree's own type (its
    name was accepted in any case), and of several children with one "id" only the last stays,
    the one the framework binds its parameter to, so a save writes back what was restored. */
juce::ValueTree treeFromXml (const juce::XmlElement& xml, const juce::Identifier& type)
{
    auto tree = elementTree (xml, type);
    std::set<juce::String> seen;
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto id = tree.getChild (i).getProperty ("id");
        if (! id.isVoid() && ! seen.insert (id.toString()).second)
            tree.removeChild (i, nullptr);
    }
    return tree;
}

/** The leading decimal number of a text, as a finite double, or nothing: leading spaces and a
    plus sign are allowed, what follows the number is ignored, and the reading does not depend on
    the host's locale. */
std::optional<double> readNumber (const juce::String& text)
{
    const char* begin = text.toRawUTF8();
    const char* end = begin + std::strlen (begin);
    while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r'))
        ++begin;
    if (begin < end && *begin == '+' && (begin + 1 == end || begin[1] != '-'))
        ++begin;

    double value = 0.0;
    const auto [next, error] = std::from_chars (begin, end, value);
    if (error != std::errc() || next == begin || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

/** Decimal digits as the C library reads them, saturated rather than overflowing. */
int readInteger (const juce::String& text)
{
    const long value = std::strtol (text.toRawUTF8(), nullptr, 10);
    return static_cast<int> (juce::jlimit<long> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value));
}
juce::ValueTree completeTree (juce::ValueTree tree)
{
    // A parameter missing from the state (saved before it existed) or holding no usable number
    // returns to its default rather than keeping whatever it had. Every value reaches the
    // framework as a number: its own text-to-number reading overflows on long exponents.
    for (const auto& parameter : kParams)
    {
        auto child = tree.getChildWithProperty ("id", parameter.id);
        if (! child.isValid())
        {
            child = juce::ValueTree ("PARAM");
            child.setProperty ("id", parameter.id, nullptr);
            tree.appendChild (child, nullptr);
        }

        const auto value =
            child.hasProperty ("value") ? readNumber (child.getProperty ("value").toString()) : std::optional<double>();
        child.setProperty ("value", value ? *value : static_cast<double> (parameter.defaultValue), nullptr);
    }
    return tree;
}
} // namespace norl::state
