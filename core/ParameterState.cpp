#include "core/ParameterState.h"

#include <cmath>

juce::ValueTree ParameterState::fromXml (const juce::XmlElement& xml, const juce::Identifier& type)
{
    juce::ValueTree state (type);
    state.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (xml), nullptr);

    static const juce::Identifier valueProperty ("value");
    for (auto child : state)
        if (std::isnan (static_cast<double> (child.getProperty (valueProperty))))
            child.removeProperty (valueProperty, nullptr);

    return state;
}
