#include "core/OutsideProperties.h"

#include "core/OutsideText.h"

namespace
{
// The names JUCE's PropertiesFile uses in its XML format.
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

const juce::XmlElement::TextFormat oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();

// The bytes JUCE writes for one attribute: a blank, the name, and the value
// in quotes with its characters escaped.
size_t writtenLength (const juce::XmlElement& element, int index)
{
    juce::XmlElement probe ("p");
    probe.setAttribute (element.getAttributeName (index), element.getAttributeValue (index));
    return probe.toString (oneLine).getNumBytesAsUTF8() - 4; // "<p" and "/>"
}

// JUCE breaks the line before an attribute once those before it are longer
// than the format's wrap length.
bool wrapsItsAttributes (const juce::XmlElement& element)
{
    const auto wrapLength = (size_t) juce::XmlElement::TextFormat().lineWrapLength;
    size_t lineLength = 0;

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        if (lineLength > wrapLength)
            return true;

        lineLength += writtenLength (element, i);
    }

    return false;
}

// Whether XmlElement::writeElementAsText writes the element in the
// single-line format without reaching for its null line break. It writes an
// element that follows text, and everything inside it, as indented; there a
// line break goes before a child element that follows no text, after a last
// child that is an element, and between attributes that wrap. Depth is
// bounded by the reader's nesting bound.
bool writesOnOneLine (const juce::XmlElement& element, bool indented)
{
    if (element.isTextElement())
        return true;

    if (indented && wrapsItsAttributes (element))
        return false;

    bool lastWasText = false;

    for (const auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
        {
            lastWasText = true;
            continue;
        }

        if ((indented && ! lastWasText) || ! writesOnOneLine (*child, indented || lastWasText))
            return false;

        lastWasText = false;
    }

    return ! (indented && element.getFirstChildElement() != nullptr && ! lastWasText);
}
} // namespace

std::optional<juce::StringPairArray> OutsideProperties::read (const juce::XmlElement& document, bool ignoreCaseOfKeys)
{
    juce::StringPairArray values (ignoreCaseOfKeys);

    // Another root is a file JUCE reads nothing from.
    if (! document.hasTagName (fileTag))
        return values;

    for (const auto* element : document.getChildWithTagNameIterator (valueTag))
    {
        const auto name = element->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;

        // As JUCE reads it: the first child, text or element, written again
        // on one line, else the attribute.
        if (const auto* first = element->getFirstChildElement())
        {
            if (! writesOnOneLine (*first, false))
                return std::nullopt;

            values.set (name, first->toString (oneLine));
        }
        else
        {
            values.set (name, element->getStringAttribute (valueAttribute));
        }
    }

    return values;
}

std::optional<juce::String> OutsideProperties::write (const juce::StringPairArray& values)
{
    juce::XmlElement document (fileTag);

    for (int i = 0; i < values.size(); ++i)
    {
        const auto& value = values.getAllValues()[i];
        auto* element = document.createNewChildElement (valueTag);
        element->setAttribute (nameAttribute, values.getAllKeys()[i]);

        // JUCE keeps a value that parses as XML as elements. Text without a
        // "<" parses as nothing at once; other text only goes to JUCE's parser
        // once the product's reader has taken it, and then JUCE's parser gives
        // what it gave here.
        if (! value.containsChar ('<'))
        {
            element->setAttribute (valueAttribute, value);
            continue;
        }

        auto markup = OutsideText::parseXml (value.toRawUTF8(), value.getNumBytesAsUTF8());
        if (markup == nullptr)
            return std::nullopt;

        element->addChildElement (markup.release());
    }

    // What XmlElement::writeTo (File, {}) writes: the default format.
    return document.toString();
}

bool OutsideProperties::readBackUnchanged (const juce::StringPairArray& values)
{
    const auto text = write (values);
    if (! text.has_value())
        return false;

    const auto document = OutsideText::parseXml (text->toRawUTF8(), text->getNumBytesAsUTF8());
    if (document == nullptr)
        return false;

    const auto back = read (*document, values.getIgnoresCase());
    return back.has_value()
        && back->getAllKeys() == values.getAllKeys()
        && back->getAllValues() == values.getAllValues();
}

std::optional<juce::StringPairArray> OutsideProperties::readFile (const juce::File& file, bool ignoreCaseOfKeys)
{
    const auto document = OutsideText::parseXmlFile (file);
    if (document == nullptr)
        return std::nullopt;

    auto values = read (*document, ignoreCaseOfKeys);
    if (! values.has_value() || ! readBackUnchanged (*values))
        return std::nullopt;

    return values;
}
