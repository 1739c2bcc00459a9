#include "presets/PresetManager.h"

#include "core/FolderListing.h"
#include "core/OutsideText.h"
#include "core/ParameterState.h"
#include "core/PlatformFolders.h"

namespace
{
bool fail (juce::Result& result, const char* message)
{
    result = juce::Result::fail (message);
    return false;
}

bool succeed (juce::Result& result)
{
    result = juce::Result::ok();
    return true;
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& apvts)
    : valueTreeState (apvts),
      presetDirectory (PlatformFolders::getRoamingAppDataFolder()
                           .getChildFile ("Tolvar")
                           .getChildFile ("Presets"))
{
    // A folder that cannot be made shows up later as an empty list and failed saves.
    if (! presetDirectory.isDirectory())
        presetDirectory.createDirectory();

    juce::Logger::writeToLog ("PresetManager: initialized at " + presetDirectory.getFullPathName());
}

juce::File PresetManager::getPresetFile (const juce::String& name) const
{
    // An empty name would be the file ".xml", which no listed name leads back to.
    if (name.isEmpty() || name.containsAnyOf ("/\\:"))
        return {};

    // Joined by hand rather than with getChildFile, which would take a name
    // starting with "~" for a path in someone's home folder.
    const auto fileIn = [this, &name] (const char* extension)
    {
        // With no separator in the name, the folder being absolute and the
        // name ending in ".xml", JUCE's path parsing leaves the name as it is.
        return juce::File (presetDirectory.getFullPathName() + juce::File::getSeparatorString() + name + extension);
    };

    // The list ignores the extension's letter case, so a name leads to
    // "name.xml", or failing that to the first other spelling present in
    // byte order ("Lead.XML" before "Lead.Xml"); a save replaces that file.
    const auto lowerCase = fileIn (".xml");
    if (lowerCase == juce::File() || lowerCase.existsAsFile())
        return lowerCase;

    for (const auto* extension : { ".XML", ".XMl", ".XmL", ".Xml", ".xML", ".xMl", ".xmL" })
        if (const auto file = fileIn (extension); file.existsAsFile())
            return file;

    return lowerCase;
}

juce::StringArray PresetManager::getPresetList() const
{
    juce::StringArray names;

    // The folder's files matching "*.xml" as the system matches it on Linux
    // (letter case ignored), each once under the name that leads back to a
    // file: one that is only an extension, or holds a character no preset
    // name may hold, is left out.
    for (const auto& fileName : FolderListing::getFileNames (presetDirectory))
    {
        if (! fileName.endsWithIgnoreCase (".xml"))
            continue;

        const auto name = fileName.dropLastCharacters (4);
        if (! names.contains (name) && getPresetFile (name) != juce::File())
            names.add (name);
    }

    return names;
}

bool PresetManager::savePreset (const juce::String& name, juce::Result& result)
{
    juce::Logger::writeToLog ("PresetManager: saving preset '" + name + "'");

    const auto file = getPresetFile (name);

    // copyState first writes values that were set since the tree was last
    // updated, so the file holds what the user hears right now.
    auto state = valueTreeState.copyState().createXml();

    if (state == nullptr)
    {
        juce::Logger::writeToLog ("PresetManager: ERROR - createXml returned null");
        return fail (result, "Failed to serialize state");
    }

    const auto preset = ParameterState::presetDocument (name, std::move (state));

    if (file == juce::File() || ! preset.writeTo (file))
    {
        juce::Logger::writeToLog ("PresetManager: ERROR - writeTo failed for " + file.getFullPathName());
        return fail (result, "Failed to write preset file");
    }

    juce::Logger::writeToLog ("PresetManager: successfully saved to " + file.getFullPathName());
    return succeed (result);
}

bool PresetManager::loadPreset (const juce::String& name, juce::Result& result)
{
    juce::Logger::writeToLog ("PresetManager: loading preset '" + name + "'");

    const auto file = getPresetFile (name);

    if (! file.existsAsFile())
        return fail (result, "Preset not found");

    const auto preset = OutsideText::parseXmlFile (file);

    if (preset == nullptr)
        return fail (result, "Failed to parse preset XML");

    if (preset->getTagName() != "Preset")
        return fail (result, "Invalid preset format");

    if (preset->getStringAttribute ("version", "0") != "1")
        return fail (result, "Unsupported preset version");

    // The state must come first; text or another element before it is refused.
    const auto* state = preset->getFirstChildElement();

    if (state == nullptr
        || state->isTextElement()
        || ! state->getTagName().equalsIgnoreCase (valueTreeState.state.getType().toString()))
        return fail (result, "Missing ValueTree in preset");

    // A state too large to be saved again is no more use than one that fails to parse.
    if (! ParameterState::fitsWhenWrittenBack (*state, valueTreeState))
        return fail (result, "Failed to parse preset XML");

    // Under the state's lock, as the host's state block does, so a host reading
    // the state from another thread never sees the tree half replaced.
    valueTreeState.replaceState (ParameterState::fromXml (*state, valueTreeState));

    juce::Logger::writeToLog ("PresetManager: successfully loaded from " + file.getFullPathName());
    return succeed (result);
}

bool PresetManager::deletePreset (const juce::String& name, juce::Result& result)
{
    juce::Logger::writeToLog ("PresetManager: deleting preset '" + name + "'");

    const auto file = getPresetFile (name);

    if (! file.existsAsFile())
        return fail (result, "Preset not found");

    if (! file.deleteFile())
        return fail (result, "Failed to delete preset");

    return succeed (result);
}
