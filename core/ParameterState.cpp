#include "core/ParameterState.h"

#include "core/OutsideText.h"

#include <cmath>
#include <set>
#include <vector>

namespace
{
// Bytes that XmlElement's writer gives the text of an attribute.
size_t escapedBytes (const juce::String& text)
{
    static const juce::String plainSigns (" .,;:-()_+=?!$#@[]/|*%~{}'\\");

    size_t bytes = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                        || (c < 128 && plainSigns.containsChar (c));
        if (plain)                  bytes += 1;
        else if (c == '&')          bytes += 5;
        else if (c == '"')          bytes += 6;
        else if (c == '<' || c == '>') bytes += 4;
        else                        bytes += 3 + (size_t) juce::String ((int) c).length();
    }
    return bytes;
}

// What the longest of the two written forms holds, counted as OutsideText
// counts it. A preset is the larger: its root and name, and two spaces of
// indent per level with attributes wrapped onto lines of their own.
struct WrittenSize
{
    static constexpr size_t longestName = 251;   // a file name of 255 bytes, less ".xml"
    static constexpr size_t numberBytes = 32;    // a parameter's value as JUCE writes it

    size_t lessThans = 1 + 2;                    // the declaration and the preset's root
    size_t equals = 2 + 2 + longestName;         // the same, with "=" all through the name
    size_t bytes = 128 + 6 * longestName;
    int depth = 1;

    void addElement (int level, const juce::String& tag, bool hasChildren)
    {
        lessThans += hasChildren ? 2 : 1;
        bytes += 2 * (2 * (size_t) level + tag.getNumBytesAsUTF8() + 6);
        depth = juce::jmax (depth, level + 1);
    }

    void addAttribute (int level, const juce::String& tag, const juce::String& name, size_t valueBytes, const juce::String& value)
    {
        ++equals;
        equals += (size_t) value.length() - (size_t) value.removeCharacters ("=").length();
        bytes += 7 + 2 * (size_t) level + tag.getNumBytesAsUTF8() + name.getNumBytesAsUTF8() + valueBytes;
    }

    bool fits() const
    {
        return lessThans <= OutsideText::maxMarkupCount && equals <= OutsideText::maxMarkupCount
            && bytes <= OutsideText::maxTextBytes && depth <= OutsideText::maxDepth;
    }
};
} // namespace

juce::ValueTree ParameterState::fromXml (const juce::XmlElement& xml, const juce::Identifier& type)
{
    juce::ValueTree state (type);
    state.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (xml), nullptr);

    static const juce::Identifier valueProperty ("value");
    for (auto child : state)
    {
        // The state later reads the text again itself, so the bounded text
        // replaces the stored one.
        if (const auto& value = child.getProperty (valueProperty); value.isString())
            if (const auto bounded = OutsideText::withBoundedExponent (value.toString()); bounded != value.toString())
                child.setProperty (valueProperty, bounded, nullptr);

        if (std::isnan (static_cast<double> (child.getProperty (valueProperty))))
            child.removeProperty (valueProperty, nullptr);
    }

    return state;
}

std::unique_ptr<juce::XmlElement> ParameterState::readBlock (const void* data, int sizeInBytes,
                                                            const juce::AudioProcessorValueTreeState& parameters)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (textLength <= 0)
        return nullptr;

    auto xml = OutsideText::parseXml (static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, textLength));
    if (xml != nullptr && ! fitsWhenWrittenBack (*xml, parameters))
        return nullptr;

    return xml;
}

bool ParameterState::fitsWhenWrittenBack (const juce::XmlElement& state,
                                          const juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier idAttribute ("id"), valueAttribute ("value");
    const auto& allParameters = parameters.processor.getParameters();

    // The first child with a parameter's ID is that parameter's, whatever its
    // tag; its value is rewritten as a number, or kept when it reads the same.
    std::set<juce::String> matched;
    std::vector<const juce::XmlElement*> parameterChildren;
    for (const auto* child : state.getChildIterator())
        if (! child->isTextElement() && child->hasAttribute (idAttribute.toString()))
            if (const auto id = child->getStringAttribute (idAttribute.toString()); parameters.getParameter (id) != nullptr && matched.insert (id).second)
                parameterChildren.push_back (child);

    WrittenSize written;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &state, 1 } };

    while (! pending.empty())
    {
        const auto [element, level] = pending.back();
        pending.pop_back();

        const bool isParameter = std::find (parameterChildren.begin(), parameterChildren.end(), element) != parameterChildren.end();
        bool hasChildren = level == 1 && matched.size() < (size_t) allParameters.size();

        for (const auto* child : element->getChildIterator())
        {
            if (! child->isTextElement())
            {
                hasChildren = true;
                pending.emplace_back (child, level + 1);
            }
        }

        written.addElement (level, element->getTagName(), hasChildren);

        for (int i = 0; i < element->getNumAttributes(); ++i)
        {
            const auto name = element->getAttributeName (i);
            const auto value = element->getAttributeValue (i);

            if (! isParameter || name != valueAttribute.toString())
                written.addAttribute (level, element->getTagName(), name, escapedBytes (value), value);
        }

        if (isParameter)
        {
            const auto value = element->getStringAttribute (valueAttribute.toString());
            written.addAttribute (level, element->getTagName(), valueAttribute.toString(),
                                  juce::jmax (escapedBytes (value), WrittenSize::numberBytes), value);
        }
    }

    // A PARAM with an ID and a value for each parameter the state leaves out.
    for (const auto* parameter : allParameters)
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || matched.count (ranged->getParameterID()) > 0)
            continue;

        const auto id = ranged->getParameterID();

        written.addElement (2, "PARAM", false);
        written.addAttribute (2, "PARAM", idAttribute.toString(), escapedBytes (id), id);
        written.addAttribute (2, "PARAM", valueAttribute.toString(), WrittenSize::numberBytes, {});
    }

    return written.fits();
}
