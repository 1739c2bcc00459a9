// Loading and saving the parameter state at the largest sizes the readers
// accept: a host's block (setStateInformation, getStateInformation) and a
// preset file (PresetManager), each shape grown until one more is refused.
#include <benchmark/benchmark.h>

#include "core/OutsideText.h"
#include "core/ParameterState.h"
#include "core/TolvarAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/TestHome.h"

#include <functional>
#include <string>

namespace
{
std::string repeat (const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

juce::MemoryBlock frame (const std::string& text)
{
    juce::MemoryBlock block;
    const auto n = (juce::uint32) text.size();
    const char header[] = { 0x56, 0x43, 0x32, 0x21, (char) (n & 0xff), (char) ((n >> 8) & 0xff), (char) ((n >> 16) & 0xff), (char) (n >> 24) };
    block.append (header, 8);
    block.append (text.data(), text.size());
    block.append ("", 1);
    return block;
}

const std::string gain = R"(<PARAM id="gain" value="0.5"/>)";

struct Shape
{
    const char* name;
    std::function<std::string (int)> text;
};

const Shape shapes[] = {
    { "UnknownChildren", [] (int n) { return "<PARAMETERS>" + gain + repeat ("<x/>", n) + "</PARAMETERS>"; } },
    { "Attributes", [] (int n)
      {
          std::string attributes;
          for (int i = 0; i < n; ++i)
              attributes += " a" + std::to_string (i) + "=''";
          return "<PARAMETERS" + attributes + ">" + gain + "</PARAMETERS>";
      } },
    { "EscapedValue", [] (int n) { return "<PARAMETERS>" + gain + "<x v='" + std::string ((size_t) n, '"') + "'/></PARAMETERS>"; } },
    { "PlainValue", [] (int n) { return "<PARAMETERS>" + gain + "<x v='" + std::string ((size_t) n, 'v') + "'/></PARAMETERS>"; } },
    { "Nesting", [] (int n) { return "<PARAMETERS>" + gain + repeat ("<x>", n) + repeat ("</x>", n) + "</PARAMETERS>"; } },
    { "Text", [] (int n) { return "<PARAMETERS>" + gain + std::string ((size_t) n, 't') + "</PARAMETERS>"; } },
};

// The shape's text at the largest size the state reader accepts.
std::string largestAccepted (const Shape& shape)
{
    const TolvarAudioProcessor reader;
    const auto accepted = [&] (int n)
    {
        const auto block = frame (shape.text (n));
        return ParameterState::readBlock (block.getData(), (int) block.getSize(), reader.apvts) != nullptr;
    };

    int low = 0, high = (int) OutsideText::maxTextBytes;
    while (high - low > 1)
    {
        const auto middle = low + (high - low) / 2;
        (accepted (middle) ? low : high) = middle;
    }
    return shape.text (low);
}

std::string productState()
{
    TolvarAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

void registerAll()
{
    struct Input
    {
        std::string name;
        std::string text;
    };

    std::vector<Input> inputs { { "Product", productState() } };
    for (const auto& shape : shapes)
        inputs.push_back ({ shape.name, largestAccepted (shape) });

    for (const auto& input : inputs)
    {
        const auto block = frame (input.text);

        benchmark::RegisterBenchmark (("State/Load/" + input.name).c_str(), [block] (benchmark::State& state)
        {
            TolvarAudioProcessor processor;
            for (auto _ : state)
                processor.setStateInformation (block.getData(), (int) block.getSize());
            state.counters["text_bytes"] = (double) block.getSize() - 9;
        })->Unit (benchmark::kMillisecond);

        benchmark::RegisterBenchmark (("State/Save/" + input.name).c_str(), [block] (benchmark::State& state)
        {
            TolvarAudioProcessor processor;
            processor.setStateInformation (block.getData(), (int) block.getSize());
            juce::MemoryBlock saved;
            for (auto _ : state)
                processor.getStateInformation (saved);
            state.counters["saved_bytes"] = (double) saved.getSize() - 9;
        })->Unit (benchmark::kMillisecond);

        // As a preset under the longest name that saves, "=" all through.
        const juce::String presetName (std::string (237, '=').c_str());

        benchmark::RegisterBenchmark (("Preset/Save/" + input.name).c_str(), [block, presetName] (benchmark::State& state)
        {
            TolvarAudioProcessor processor;
            processor.setStateInformation (block.getData(), (int) block.getSize());
            PresetManager presets (processor.apvts);
            auto result = juce::Result::ok();
            for (auto _ : state)
                if (! presets.savePreset (presetName, result))
                    state.SkipWithError ("save failed");
            state.counters["file_bytes"] = (double) presets.getPresetFile (presetName).getSize();
        })->Unit (benchmark::kMillisecond);

        benchmark::RegisterBenchmark (("Preset/Load/" + input.name).c_str(), [block, presetName] (benchmark::State& state)
        {
            TolvarAudioProcessor processor;
            processor.setStateInformation (block.getData(), (int) block.getSize());
            PresetManager presets (processor.apvts);
            auto result = juce::Result::ok();
            presets.savePreset (presetName, result);
            for (auto _ : state)
                if (! presets.loadPreset (presetName, result))
                    state.SkipWithError ("load failed");
        })->Unit (benchmark::kMillisecond);
    }
}
} // namespace

int main (int argc, char** argv)
{
    // The processor writes its log and the presets under the home folder: keep them off the user's.
    TestHome::install();
    juce::ScopedJuceInitialiser_GUI juce;

    registerAll();
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
