#include "editor/SettingsFile.h"

#include "core/PlatformFolders.h"

std::unique_ptr<juce::PropertiesFile> SettingsFile::createSettingsFile()
{
    const auto folder = PlatformFolders::getRoamingAppDataFolder().getChildFile ("TolvarPlugin");

    // A folder that cannot be made surfaces when the file is written.
    if (! folder.isDirectory())
        folder.createDirectory();

    juce::PropertiesFile::Options options;
    options.applicationName = "TolvarPlugin";
    options.filenameSuffix = ".ini";
    options.folderName = "TolvarPlugin";
    options.osxLibrarySubFolder = "Application Support";
    options.ignoreCaseOfKeyNames = true;

    // The file is named explicitly so its place does not hang on the options.
    return std::make_unique<juce::PropertiesFile> (folder.getChildFile ("settings.ini"), options);
}

juce::PropertiesFile* SettingsFile::getSettingsFile()
{
    // Created inside the initialiser so that JUCE's own statics made on the
    // way outlive it; at exit it writes anything still unsaved.
    static const std::unique_ptr<juce::PropertiesFile> settings = createSettingsFile();
    return settings.get();
}

void SettingsFile::saveThemeSetting (const juce::String& themeName)
{
    auto* settings = getSettingsFile();

    // Marks the file changed only when the value differs from the stored one.
    settings->setValue (themeNameKey, themeName);

    bool hadChanges = false;
    bool written = false;
    {
        const juce::ScopedLock lock (settings->getLock());
        hadChanges = settings->needsToBeSaved();
        written = hadChanges && settings->saveIfNeeded();
    }

    if (! hadChanges)
        juce::Logger::writeToLog ("[Skin] Saved theme: " + themeName + " (no change)");
    else if (written)
        juce::Logger::writeToLog ("[Skin] Saved theme: " + themeName + " (file written)");
    else
        juce::Logger::writeToLog ("[Skin] ERROR - could not write theme " + themeName + " to "
                                  + settings->getFile().getFullPathName());
}
