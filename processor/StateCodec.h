#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>

/** Reading a saved state block: pure functions of the bytes a host hands over, which may come
    from a damaged or hostile project file. */
namespace norl::state
{
/** The framework's binary wrapping of the state's XML text: "VC2!", then the text length. */
inline constexpr juce::uint32 kMagic = 0x21324356;

/** Deepest element nesting a state may hold; a real state is two levels deep. */
inline constexpr int kMaxDepth = 64;

/** Strict UTF-8: no stray continuation bytes, truncated or overlong sequences, surrogates or
    code points past U+10FFFF. */
bool isValidUtf8 (const juce::uint8* text, size_t length) noexcept;

/** True when no element of the XML text lies deeper than `limit`. */
bool isShallowXml (const juce::uint8* text, size_t length, int limit) noexcept;

/** True when the text holds a document type declaration anywhere, in any letter case. */
bool declaresDocumentType (const juce::uint8* text, size_t length) noexcept;

/** True when the text holds "<?" anywhere but at its start (after leading white space). */
bool hasInnerDeclaration (const juce::uint8* text, size_t length) noexcept;

/** The XML of a state block, or nullptr when the block is not one. */
std::unique_ptr<juce::XmlElement> parseBlock (const void* data, int sizeInBytes);

/** The state's XML as a parameter tree of the given type, each attribute once and one child per
    "id", as the framework binds them. */
juce::ValueTree treeFromXml (const juce::XmlElement& xml, const juce::Identifier& type);

/** The tree with one child for every parameter, each holding a number: a parameter that is
    missing or holds no finite number takes its default. */
juce::ValueTree completeTree (juce::ValueTree tree);

/** The leading decimal number of a text, as a finite double, or nothing. */
std::optional<double> readNumber (const juce::String& text);

/** Decimal digits as the C library reads them, saturated rather than overflowing. */
int readInteger (const juce::String& text);
} // namespace norl::state
