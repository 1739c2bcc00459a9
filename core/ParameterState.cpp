#include "core/ParameterState.h"

#include "core/OutsideText.h"

#include <cmath>
#include <map>

namespace
{
const juce::Identifier idProperty ("id"), valueProperty ("value");

// The child that each parameter takes its value from: JUCE connects every
// child whose "id" names a parameter in turn, whatever its tag, so the last
// one is kept.
std::map<juce::String, juce::ValueTree> parameterChildren (const juce::ValueTree& state,
                                                           const juce::AudioProcessorValueTreeState& parameters)
{
    std::map<juce::String, juce::ValueTree> owners;
    for (const auto& child : state)
        if (const auto id = child.getProperty (idProperty).toString(); parameters.getParameter (id) != nullptr)
            owners[id] = child;

    return owners;
}

bool readsBack (const juce::MemoryBlock& text)
{
    return OutsideText::parseXml (static_cast<const char*> (text.getData()), text.getSize()) != nullptr;
}

bool fitsTheBounds (const juce::MemoryBlock& text)
{
    return OutsideText::fitsTheBounds (static_cast<const char*> (text.getData()), text.getSize());
}
} // namespace

juce::ValueTree ParameterState::fromXml (const juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree state (parameters.state.getType());
    state.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (xml), nullptr);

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

    // Each parameter's child holds the number the parameter reads from it, as
    // JUCE writes a value; without one, the default JUCE takes in its place.
    // A parameter the state leaves out gets a PARAM with its default, added
    // where JUCE would add it and read as JUCE reads the one it adds. Every
    // later save then writes the same elements and attributes, only other
    // numbers.
    auto owners = parameterChildren (state, parameters);

    const auto defaultOf = [&parameters] (const juce::String& id)
    {
        const auto* parameter = parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    };

    for (auto& [id, child] : owners)
    {
        const float value = child.getProperty (valueProperty, defaultOf (id));
        child.setProperty (valueProperty, value, nullptr);
    }

    juce::StringArray missing;
    for (const auto* each : parameters.processor.getParameters())
        if (const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (each))
            if (owners.count (parameter->getParameterID()) == 0)
                missing.add (parameter->getParameterID());

    // JUCE adds them in the order of its table of parameters, sorted by ID.
    missing.sort (false);
    for (const auto& id : missing)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, defaultOf (id), nullptr);
        state.appendChild (child, nullptr);
    }

    return state;
}

std::unique_ptr<juce::XmlElement> ParameterState::parseBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (textLength <= 0)
        return nullptr;

    return OutsideText::parseXml (static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, textLength));
}

std::unique_ptr<juce::XmlElement> ParameterState::readBlock (const void* data, int sizeInBytes,
                                                            const juce::AudioProcessorValueTreeState& parameters)
{
    auto xml = parseBlock (data, sizeInBytes);
    if (xml != nullptr && ! fitsWhenWrittenBack (*xml, parameters))
        return nullptr;

    return xml;
}

juce::XmlElement ParameterState::presetDocument (const juce::String& name, std::unique_ptr<juce::XmlElement> state)
{
    juce::XmlElement preset ("Preset");
    preset.setAttribute ("name", name);
    preset.setAttribute ("version", "1");
    preset.addChildElement (state.release());
    return preset;
}

bool ParameterState::fitsWhenWrittenBack (const juce::XmlElement& state,
                                          const juce::AudioProcessorValueTreeState& parameters)
{
    // The tree as loaded, with each parameter's value as wide as a later save
    // can write it, whatever the user moves in between.
    auto tree = fromXml (state, parameters);
    const auto widest = juce::String::repeatedString ("0", widestValueText);
    for (auto& [id, child] : parameterChildren (tree, parameters))
        child.setProperty (valueProperty, widest, nullptr);

    auto saved = tree.createXml();
    if (saved == nullptr)
        return false;

    // The three texts hold the same elements, written alike, one level deeper
    // in a preset; so the one with the most "=" is read whole, and the others
    // only need the reader's bounds on length and markup.
    const auto texts = savedTexts (std::move (saved));
    return fitsTheBounds (texts.block) && fitsTheBounds (texts.presetWithMostBytes) && readsBack (texts.presetWithMostEquals);
}

ParameterState::SavedTexts ParameterState::savedTexts (std::unique_ptr<juce::XmlElement> state)
{
    SavedTexts texts;

    {
        juce::MemoryOutputStream block (texts.block, false);
        state->writeTo (block, juce::XmlElement::TextFormat().singleLine());
    }

    // A file name has 255 bytes, less ".xml".
    auto preset = presetDocument ({}, std::move (state));
    for (auto [sign, text] : { std::pair { '"', &texts.presetWithMostBytes }, std::pair { '=', &texts.presetWithMostEquals } })
    {
        preset.setAttribute ("name", juce::String::repeatedString (juce::String::charToString (sign), 251));
        juce::MemoryOutputStream file (*text, false);
        preset.writeTo (file);
    }

    return texts;
}
