#include "core/ParameterState.h"

#include "core/OutsideText.h"

#include <cmath>

namespace
{
const juce::Identifier idProperty ("id"), valueProperty ("value");

// What a parameter holds after setValueNotifyingHost: JUCE's float, choice and
// int parameters keep convertFrom0to1 of the normalised value and report it
// back through convertTo0to1 (a bool keeps its 0 or 1 as it is, which the
// same calls leave alone).
float valueTaken (const juce::RangedAudioParameter& parameter, float stored)
{
    const auto normalised = parameter.convertTo0to1 (parameter.convertFrom0to1 (parameter.convertTo0to1 (stored)));
    return parameter.convertFrom0to1 (normalised);
}

// The tree that the parameter state holds after replaceState and the flush
// that follows it, so the next save writes this. Each parameter takes the
// last child whose "id" names it, whatever its tag, one value after another,
// and a PARAM is added for each the state leaves out. A value is written
// back as the float the parameter took only where it moved away from the
// stored one; the text is kept where they read the same.
//
// Two flags JUCE keeps for each parameter are out of reach here: whether it
// moved since the last save, and whether it has ever moved. They decide two
// things, and each is taken the way that writes more. A value missing from
// its child is written. A stored value that the parameter cannot take, where
// it lands on the value the parameter already has (clamped to the same end
// of the range, snapped to the same step), may be kept or rewritten: both
// texts are written one after the other.
juce::ValueTree treeAfterLoading (const juce::XmlElement& state, const juce::AudioProcessorValueTreeState& parameters)
{
    auto tree = ParameterState::fromXml (state, parameters.state.getType());

    for (auto* each : parameters.processor.getParameters())
    {
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (each);
        if (parameter == nullptr)
            continue;

        const auto id = parameter->getParameterID();
        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        auto value = parameters.getRawParameterValue (id)->load();
        bool moved = false;
        juce::String mayBeWritten;

        const auto load = [&] (const juce::ValueTree& child)
        {
            const float stored = child.getProperty (valueProperty, defaultValue);
            if (juce::approximatelyEqual (stored, value))
                return;

            if (const auto taken = valueTaken (*parameter, stored); ! juce::approximatelyEqual (taken, value))
            {
                value = taken;
                moved = true;
            }
            else
            {
                mayBeWritten += juce::var (taken).toString();
            }
        };

        juce::ValueTree owner;
        for (const auto& child : tree)
        {
            if (child.getProperty (idProperty).toString() == id)
            {
                load (child);
                owner = child;
            }
        }

        if (! owner.isValid())
        {
            owner = juce::ValueTree ("PARAM");
            owner.setProperty (idProperty, id, nullptr);
            tree.appendChild (owner, nullptr);
            load (owner);
        }

        if (const auto* stored = owner.getPropertyPointer (valueProperty))
        {
            if (mayBeWritten.isEmpty() && juce::approximatelyEqual ((float) *stored, value))
                continue;

            if (mayBeWritten.isNotEmpty())
                owner.setProperty (valueProperty, stored->toString() + mayBeWritten + juce::var (value).toString(), nullptr);
            else
                owner.setProperty (valueProperty, value, nullptr);
        }
        else
        {
            owner.setProperty (valueProperty, value, nullptr);
        }
    }

    return tree;
}

bool readsBack (const juce::MemoryOutputStream& text)
{
    return OutsideText::parseXml (static_cast<const char*> (text.getData()), text.getDataSize()) != nullptr;
}

bool fitsTheBounds (const juce::MemoryOutputStream& text)
{
    return OutsideText::fitsTheBounds (static_cast<const char*> (text.getData()), text.getDataSize());
}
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
    auto saved = treeAfterLoading (state, parameters).createXml();
    if (saved == nullptr)
        return false;

    // As getStateInformation writes it, and as savePreset writes it under the
    // names a file can have that take the most bytes (a quote is six once
    // escaped) and the most "=": no one name is both. A file name has 255
    // bytes, less ".xml". The three texts hold the same elements, written
    // alike, one level deeper in a preset; so one is read whole, and the
    // others only need the reader's bounds on length and markup.
    juce::MemoryOutputStream block;
    saved->writeTo (block, juce::XmlElement::TextFormat().singleLine());
    if (! fitsTheBounds (block))
        return false;

    auto preset = presetDocument ({}, std::move (saved));
    for (const auto sign : { '"', '=' })
    {
        preset.setAttribute ("name", juce::String::repeatedString (juce::String::charToString (sign), 251));
        juce::MemoryOutputStream file;
        preset.writeTo (file);
        if (! (sign == '=' ? readsBack (file) : fitsTheBounds (file)))
            return false;
    }

    return true;
}
