#pragma once

// Shapes of parameter state that grow with n until the state reader refuses
// them, and the largest n it takes: the state tests and the state benchmark
// both work on them.
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>
#include <vector>

#include "core/OutsideText.h"
#include "core/ParameterState.h"
#include "tests/core/ParameterTable.h"

struct LargestStates
{
    struct Shape
    {
        const char* name;
        std::function<std::string (int)> text;
    };

    static std::string repeat (const std::string& text, int times)
    {
        std::string all;
        for (int i = 0; i < times; ++i)
            all += text;
        return all;
    }

    static const std::vector<Shape>& shapes()
    {
        static const std::string gain = R"(<PARAM id="gain" value="0.5"/>)";
        static const std::vector<Shape> all {
            { "UnknownChildren", [] (int n) { return "<PARAMETERS>" + gain + repeat ("<x/>", n) + "</PARAMETERS>"; } },
            { "ParamsOfNoParameter", [] (int n)
              {
                  std::string params;
                  for (int i = 0; i < n; ++i)
                      params += "<PARAM id=\"old" + std::to_string (i) + "\" value=\"1\"/>";
                  return "<PARAMETERS>" + gain + params + "</PARAMETERS>";
              } },
            { "Attributes", [] (int n)
              {
                  std::string attributes;
                  for (int i = 0; i < n; ++i)
                      attributes += " a" + std::to_string (i) + "=''";
                  return "<PARAMETERS" + attributes + ">" + gain + "</PARAMETERS>";
              } },
            { "EqualsInAValue", [] (int n) { return "<PARAMETERS>" + gain + "<x v='" + std::string ((size_t) n, '=') + "'/></PARAMETERS>"; } },
            // Six bytes each when saved.
            { "QuotesInAValue", [] (int n) { return "<PARAMETERS>" + gain + "<x v='" + std::string ((size_t) n, '"') + "'/></PARAMETERS>"; } },
            { "PlainValue", [] (int n) { return "<PARAMETERS>" + gain + "<x v='" + std::string ((size_t) n, 'v') + "'/></PARAMETERS>"; } },
            { "Nesting", [] (int n) { return "<PARAMETERS>" + gain + repeat ("<x>", n) + repeat ("</x>", n) + "</PARAMETERS>"; } },
            // Every parameter present at a short value that the load moves to
            // one with a long text (the nearest step of 0.01 past the range's
            // start: -23.866 is saved as -23.8700008392334), or else at 0.13,
            // with a long value to fill the rest.
            { "LongWrittenValues", [] (int n)
              {
                  std::string params;
                  for (const auto& row : ParameterTable::rows)
                  {
                      const auto offStep = juce::exactlyEqual (row.interval, 0.01f) && row.start + 0.134f <= row.end;
                      const auto value = offStep ? juce::String ((double) row.start + 0.134, 3) : juce::String ("0.13");
                      params += std::string ("<PARAM id=\"") + row.id + "\" value=\"" + value.toStdString() + "\"/>";
                  }
                  return "<PARAMETERS>" + params + "<x v='" + std::string ((size_t) n, 'v') + "'/></PARAMETERS>";
              } },
            // Text is not kept.
            { "Text", [] (int n) { return "<PARAMETERS>" + gain + std::string ((size_t) n, 't') + "</PARAMETERS>"; } },
        };
        return all;
    }

    // The text in a host's block, as AudioProcessor::copyXmlToBinary frames it.
    static juce::MemoryBlock frame (const std::string& text)
    {
        juce::MemoryBlock block;
        const auto n = (juce::uint32) text.size();
        const char header[] = { 0x56, 0x43, 0x32, 0x21, (char) (n & 0xff), (char) ((n >> 8) & 0xff), (char) ((n >> 16) & 0xff), (char) (n >> 24) };
        block.append (header, 8);
        block.append (text.data(), text.size());
        block.append ("", 1);
        return block;
    }

    static bool accepted (const std::string& text, const juce::AudioProcessorValueTreeState& parameters)
    {
        const auto block = frame (text);
        return ParameterState::readBlock (block.getData(), (int) block.getSize(), parameters) != nullptr;
    }

    // The largest n accepted, found by halving: refusal starts at one bound
    // and stays, and no text past maxTextBytes is accepted.
    static int largestAccepted (const Shape& shape, const juce::AudioProcessorValueTreeState& parameters)
    {
        int low = 0, high = (int) OutsideText::maxTextBytes;
        while (high - low > 1)
        {
            const auto middle = low + (high - low) / 2;
            (accepted (shape.text (middle), parameters) ? low : high) = middle;
        }
        return low;
    }
};
