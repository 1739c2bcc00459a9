#include "core/ParameterState.h"

#include "core/OutsideText.h"

#include <cmath>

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

std::unique_ptr<juce::XmlElement> ParameterState::readBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (textLength <= 0)
        return nullptr;

    return OutsideText::parseXml (static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, textLength));
}
