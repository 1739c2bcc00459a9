#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class PresetManager;

// One command of the page, sent as a navigation to a "tolvar://" address.
// Keys are plain case-sensitive substrings, as the page writes them.
struct BridgeCommand
{
    enum class Type
    {
        none,
        setParameterValue,
        savePreset,
        loadPreset,
        deletePreset,
        requestPresetList,
        setTheme
    };

    Type type = Type::none;
    juce::String parameterId;   // setParameterValue: found only before the first "&", not decoded
    float value = 0.0f;         // setParameterValue: the normalised value, 0 when missing
    juce::String name;          // preset and theme commands: percent-decoded; a name that
                                // does not decode to UTF-8 leaves the command at none

    static BridgeCommand parse (const juce::String& url);

    using ReplyPoster = std::function<void (const juce::String& script)>;

    // Acts on the parameters, the preset store or the theme, logs the command's
    // line and hands its reply script, if it has one, to postReply.
    void execute (juce::AudioProcessorValueTreeState& parameters,
                  PresetManager& presets,
                  juce::String& currentTheme,
                  const ReplyPoster& postReply) const;

    // Runs a save, load or delete and gives the script that answers it. Shared
    // with the native function's callbacks.
    static juce::String performPresetOperation (PresetManager& presets, Type type, const juce::String& name);
};
