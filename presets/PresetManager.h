#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Named snapshots of the parameter state, one XML file per preset in the
// user's preset folder. Message thread only; every call goes to the disk anew.
class PresetManager
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& apvts);

    // The preset's file: "name.xml", or when only another letter case of the
    // extension is present, the first such file in byte order. An empty File
    // for an empty name or one that cannot be a file name inside the folder.
    juce::File getPresetFile (const juce::String& name) const;

    // The names of the preset files, in the order the folder lists them, each
    // once and each leading back to a file through getPresetFile.
    juce::StringArray getPresetList() const;

    bool savePreset (const juce::String& name, juce::Result& result);
    bool loadPreset (const juce::String& name, juce::Result& result);
    bool deletePreset (const juce::String& name, juce::Result& result);

private:
    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::File presetDirectory;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
