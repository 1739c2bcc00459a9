#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The user's settings that belong to no parameter, preset or host state:
// "settings.ini" in the folder "TolvarPlugin", shared by every editor in the
// process, and by the plug-in and the standalone program on one machine.
struct SettingsFile
{
    static constexpr const char* themeNameKey = "themeName";
    static constexpr const char* defaultThemeName = "Industrial";

    // The process's one settings file, read from disk on the first call and
    // kept until JUCE shuts down (the module unloads, the program ends), when
    // it writes anything unsaved. Never null. Message thread only.
    static juce::PropertiesFile* getSettingsFile();

    // Stores the theme and writes the file at once when that changed it.
    static void saveThemeSetting (const juce::String& themeName);

    // A new instance read from disk, not shared with getSettingsFile's one;
    // creates the folder if it is missing.
    static std::unique_ptr<juce::PropertiesFile> createSettingsFile();

private:
    struct Owner;
};
