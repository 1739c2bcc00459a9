// Loading and saving the parameter state at the largest sizes the readers
// accept: a host's block (setStateInformation, getStateInformation) and a
// preset file (PresetManager), each shape grown until one more is refused.
#include <benchmark/benchmark.h>

#include "benchmarks/BenchmarkMain.h"

#include "core/TolvarAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/LargestStates.h"

#include <string>
#include <vector>

namespace
{
// The state text of a processor at its defaults. The first 8 bytes and the last byte of the block
// are dropped, the same 9 that text_bytes and saved_bytes leave out.
std::string productState()
{
    TolvarAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}
} // namespace

void registerBenchmarks()
{
    struct Input
    {
        std::string name;
        std::string text;
    };

    // The product's own state first, then one input per shape, grown to the largest size the
    // reader's apvts accepts.
    std::vector<Input> inputs { { "Product", productState() } };
    const TolvarAudioProcessor reader;
    for (const auto& shape : LargestStates::shapes())
        inputs.push_back ({ shape.name, shape.text (LargestStates::largestAccepted (shape, reader.apvts)) });

    for (const auto& input : inputs)
    {
        // Framed again as a host block. Each lambda below captures its own copy.
        const auto block = LargestStates::frame (input.text);

        benchmark::RegisterBenchmark (("State/Load/" + input.name).c_str(), [block] (benchmark::State& state)
        {
            TolvarAudioProcessor processor;
            for (auto _ : state)
                processor.setStateInformation (block.getData(), (int) block.getSize());
            // Reported as text length, without the 9 framing bytes.
            state.counters["text_bytes"] = (double) block.getSize() - 9;
        })->Unit (benchmark::kMillisecond);

        benchmark::RegisterBenchmark (("State/Save/" + input.name).c_str(), [block] (benchmark::State& state)
        {
            TolvarAudioProcessor processor;
            // Loaded before timing, so each save writes the large state rather than the defaults.
            processor.setStateInformation (block.getData(), (int) block.getSize());
            juce::MemoryBlock saved;
            for (auto _ : state)
                processor.getStateInformation (saved);
            // The size of the state written by the last iteration.
            state.counters["saved_bytes"] = (double) saved.getSize() - 9;
        })->Unit (benchmark::kMillisecond);

        // As a preset under the longest name that saves, "=" all through.
        const juce::String presetName (std::string (237, '=').c_str());

        // Each iteration saves again under the same name, so it overwrites one file.
        benchmark::RegisterBenchmark (("Preset/Save/" + input.name).c_str(), [block, presetName] (benchmark::State& state)
        {
            TolvarAudioProcessor processor;
            processor.setStateInformation (block.getData(), (int) block.getSize());
            PresetManager presets (processor.apvts);
            auto result = juce::Result::ok();
            for (auto _ : state)
                if (! presets.savePreset (presetName, result))
                    state.SkipWithError ("save failed");
            // The size on disk of the preset file after the last save.
            state.counters["file_bytes"] = (double) presets.getPresetFile (presetName).getSize();
        })->Unit (benchmark::kMillisecond);

        benchmark::RegisterBenchmark (("Preset/Load/" + input.name).c_str(), [block, presetName] (benchmark::State& state)
        {
            TolvarAudioProcessor processor;
            processor.setStateInformation (block.getData(), (int) block.getSize());
            PresetManager presets (processor.apvts);
            auto result = juce::Result::ok();
            // Saved once before timing so that each load reads an existing file. This result is
            // not checked; a failed save shows up as "load failed".
            presets.savePreset (presetName, result);
            for (auto _ : state)
                if (! presets.loadPreset (presetName, result))
                    state.SkipWithError ("load failed");
        })->Unit (benchmark::kMillisecond);
    }
}
