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

// A PropertiesFile is a juce::Timer, and JUCE's timer thread lives as long as
// any Timer does. Kept past JUCE's shutdown, the thread can post into the
// message queue that the shutdown frees; deleted with JUCE's own singletons,
// the last timer goes while the queue still stands.
struct SettingsFile::Owner final : private juce::DeletedAtShutdown
{
    ~Owner() override { instance = nullptr; }

    static inline Owner* instance = nullptr;
    const std::unique_ptr<juce::PropertiesFile> file { createSettingsFile() };
};

juce::PropertiesFile* SettingsFile::getSettingsFile()
{
    if (Owner::instance == nullptr)
        Owner::instance = new Owner();

    return Owner::instance->file.get();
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
