// A host's typed text for a parameter, as JUCE's VST3 wrapper hands it on
// (Param::fromString, for getParamValueByString): the host's UTF-16 text made a
// String, then every parameter's text-to-value function.
#include "tests/fuzz/FuzzEnvironment.h"

#include <cmath>
#include <vector>

namespace
{
// Well-formed UTF-8 is the text a host would type, encoded as UTF-16 as the
// host sends it; other bytes are the host's UTF-16 units themselves, in pairs,
// lone surrogates and all.
std::vector<juce::CharPointer_UTF16::CharType> toUtf16 (const std::uint8_t* data, std::size_t size)
{
    std::vector<juce::CharPointer_UTF16::CharType> units;

    if (FuzzEnvironment::isWellFormedUtf8 (data, size))
    {
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
        units.resize ((size_t) text.length() * 2 + 1);
        juce::CharPointer_UTF16 (units.data()).writeAll (text.getCharPointer());
    }
    else
    {
        for (std::size_t i = 0; i + 1 < size; i += 2)
            units.push_back ((juce::CharPointer_UTF16::CharType) (data[i] | (data[i + 1] << 8)));
        units.push_back (0);
    }

    return units;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Reading text changes no parameter, so one processor serves every input.
    auto& env = FuzzEnvironment::get();

    const auto units = toUtf16 (data, size);
    const juce::String text (juce::CharPointer_UTF16 (units.data()));

    for (auto* parameter : env.processor.getParameters())
    {
        const auto value = parameter->getValueForText (text);

        // What the wrapper hands the host as a normalised value.
        if (! (value >= 0.0f && value <= 1.0f))
            FuzzEnvironment::fail ("text of " + juce::String (size) + " bytes read as " + juce::String (value)
                                   + " for parameter " + juce::String (parameter->getParameterIndex()));
    }

    return 0;
}
