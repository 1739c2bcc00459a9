#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/TolvarAudioProcessor.h"
#include "presets/PresetManager.h"

// libFuzzer's entry point, defined by each target.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

// What every fuzz target shares for the whole run: a temporary HOME and XDG
// folders (never the real user's), JUCE's message manager, and one prepared
// processor with its preset store. Built on first use, never destroyed.
class FuzzEnvironment
{
public:
    static FuzzEnvironment& get();

    // Back to the state the processor was created with, so that each input
    // starts from the same place and a finding replays on its own.
    void restoreDefaults();

    // Every parameter's normalised value, in the processor's order.
    std::vector<float> parameterValues() const;

    // Stops the run (a finding for libFuzzer) when a value moved by more than
    // rounding between two loads of what should be the same state.
    static void requireSameValues (const std::vector<float>& expected, const std::vector<float>& actual,
                                   const char* what);

    // Loads `state` whatever ParameterState::fitsWhenWrittenBack says of it,
    // saves it as a host's block and as a preset under the longest names, and
    // stops the run when the check's answer is not the reader's on what was
    // saved. Leaves the processor at its defaults.
    void requireCheckAgreesWithSave (const juce::XmlElement& state);

    // Stops the run with `message`, as a sanitizer would.
    [[noreturn]] static void fail (const juce::String& message);

    // Removes every entry of `folder` with plain system calls: the names may be
    // any bytes, which JUCE's own iteration must not be handed here.
    static void emptyFolder (const juce::File& folder);

    // Writes `size` bytes to folder/name exactly, with the name's raw bytes.
    static bool writeRawFile (const juce::File& folder, const std::vector<char>& name,
                              const std::uint8_t* data, std::size_t size);

    // True when the bytes are well-formed UTF-8 with no overlong forms,
    // surrogates or code points past U+10FFFF.
    static bool isWellFormedUtf8 (const std::uint8_t* data, std::size_t size);

private:
    // The home comes first: the processor's log and the preset folder live in it.
    struct Home
    {
        Home();
    } home;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

public:
    TolvarAudioProcessor processor;
    PresetManager presets { processor.apvts };
    const juce::File presetFolder;

private:
    FuzzEnvironment();

    juce::ValueTree defaultState;
};
