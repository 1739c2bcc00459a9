// A preset file in the user's preset folder: its bytes, and optionally its
// name's bytes. The input is the file's content, or "\x01", a name of up to 64
// bytes, "\0" and then the content.
#include "core/OutsideText.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& env = FuzzEnvironment::get();
    env.restoreDefaults();
    env.emptyFolder (env.presetFolder);

    std::vector<char> name { 'f', 'u', 'z', 'z' };

    if (size > 0 && data[0] == 1)
    {
        const auto* end = std::find (data + 1, data + std::min<std::size_t> (size, 66), 0);
        if (end == data + size)
            return -1;

        name.assign (data + 1, end);
        size -= (std::size_t) (end + 1 - data);
        data = end + 1;
    }

    // A name with a separator would be a file elsewhere, not in the folder.
    if (std::find (name.begin(), name.end(), '/') != name.end())
        return -1;

    auto fileName = name;
    fileName.insert (fileName.end(), { '.', 'x', 'm', 'l' });
    if (! FuzzEnvironment::writeRawFile (env.presetFolder, fileName, data, size))
        return -1;

    auto& presets = env.presets;
    auto result = juce::Result::ok();

    // Opening the editor lists the folder; the user then picks what it shows.
    for (const auto& listed : presets.getPresetList())
    {
        // The round-trip check answers as the reader answers what a load then a save writes.
        if (const auto file = OutsideText::parseXmlFile (presets.getPresetFile (listed)))
            if (const auto* state = file->getFirstChildElement(); state != nullptr && ! state->isTextElement())
                env.requireCheckAgreesWithSave (*state);

        const bool loadedListed = presets.loadPreset (listed, result);

        // Every name shown leads back to its file.
        if (! loadedListed && result.getErrorMessage() == "Preset not found")
            FuzzEnvironment::fail ("a listed preset was not found: " + listed);

        if (loadedListed)
        {
            const auto loaded = env.parameterValues();

            // Saving what was loaded and loading it again must not move a value.
            if (! presets.savePreset ("Round Trip", result))
                FuzzEnvironment::fail ("saving a loaded preset failed: " + result.getErrorMessage());

            env.restoreDefaults();
            if (! presets.loadPreset ("Round Trip", result))
                FuzzEnvironment::fail ("loading a saved preset failed: " + result.getErrorMessage());

            env.requireSameValues (loaded, env.parameterValues(), "preset saved after a load");
            presets.deletePreset ("Round Trip", result);
        }
    }

    if (FuzzEnvironment::isWellFormedUtf8 (reinterpret_cast<const std::uint8_t*> (name.data()), name.size()))
    {
        const auto presetName = juce::String::fromUTF8 (name.data(), (int) name.size());
        presets.loadPreset (presetName, result);
        presets.deletePreset (presetName, result);
    }

    env.emptyFolder (env.presetFolder);
    return 0;
}
