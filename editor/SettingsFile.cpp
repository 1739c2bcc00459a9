#include "editor/SettingsFile.h"

#include "core/OutsideProperties.h"
#include "core/PlatformFolders.h"

namespace
{
juce::File getSettingsPath()
{
    return PlatformFolders::getRoamingAppDataFolder().getChildFile ("TolvarPlugin").getChildFile ("settings.ini");
}

juce::PropertiesFile::Options getOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "TolvarPlugin";
    options.filenameSuffix = ".ini";
    options.folderName = "TolvarPlugin";
    options.osxLibrarySubFolder = "Application Support";
    options.ignoreCaseOfKeyNames = true;
    return options;
}

// JUCE reads the file as it is built, unguarded: it waits for ever on a pipe,
// reads a device or a huge file to its end, overruns its buffers on text that
// is not UTF-8 and crashes on some values held as elements. So it only gets a
// file read here first whose values it reads, and writes again, without fault.
bool isSafeToRead (const juce::File& file)
{
    return OutsideProperties::readFile (file, getOptions().ignoreCaseOfKeyNames).has_value();
}

void logWriteFailure (const juce::String& themeName)
{
    juce::Logger::writeToLog ("[Skin] ERROR - could not write theme " + themeName + " to "
                              + getSettingsPath().getFullPathName());
}

// Writes the settings in place of an entry that was not safe to read, as
// JUCE's save replaces any file. An empty file takes the entry's place first,
// so that JUCE's own reading, as the file is built, finds nothing to wait on.
bool writeInPlaceOfUnreadable (const juce::PropertiesFile& settings, const juce::File& file)
{
    juce::TemporaryFile empty (file);
    if (! empty.getFile().create() || ! empty.overwriteTargetFileWithTemporary())
        return false;

    juce::PropertiesFile replacement (file, getOptions());
    replacement.addAllPropertiesFrom (settings);
    return replacement.save();
}
} // namespace

std::unique_ptr<juce::PropertiesFile> SettingsFile::createSettingsFile()
{
    // The file is named explicitly so its place does not hang on the options.
    const auto file = getSettingsPath();
    const auto folder = file.getParentDirectory();

    // A folder that cannot be made surfaces when the file is written.
    if (! folder.isDirectory())
        folder.createDirectory();

    // An entry JUCE must not read counts as unreadable and is held by no file:
    // saveThemeSetting writes in its place. The entry could still change
    // between this reading and JUCE's own.
    if (file.exists() && ! isSafeToRead (file))
        return std::make_unique<juce::PropertiesFile> (juce::File(), getOptions());

    return std::make_unique<juce::PropertiesFile> (file, getOptions());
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

    // A name is stored only where it reads back as it was sent: JUCE keeps a
    // name that parses as markup as elements, which read back otherwise, or
    // not at all, and its writer overruns its buffer on some of them.
    auto values = settings->getAllProperties();
    values.set (themeNameKey, themeName);

    if (! OutsideProperties::readBackUnchanged (values))
    {
        logWriteFailure (themeName);
        return;
    }

    // Marks the file changed only when the value differs from the stored one.
    settings->setValue (themeNameKey, themeName);

    bool hadChanges = false;
    bool written = false;
    {
        const juce::ScopedLock lock (settings->getLock());
        hadChanges = settings->needsToBeSaved();

        if (hadChanges && settings->getFile() == juce::File())
        {
            written = writeInPlaceOfUnreadable (*settings, getSettingsPath());
            settings->setNeedsToBeSaved (! written);
        }
        else
        {
            written = hadChanges && settings->saveIfNeeded();
        }
    }

    if (! hadChanges)
        juce::Logger::writeToLog ("[Skin] Saved theme: " + themeName + " (no change)");
    else if (written)
        juce::Logger::writeToLog ("[Skin] Saved theme: " + themeName + " (file written)");
    else
        logWriteFailure (themeName);
}
