// The settings file in the user's folder and a theme name from the page. The
// input is the file's content, then optionally "\0" and the name's bytes. The
// file is read as an editor reads it, and JUCE's own reader runs whenever the
// product's check lets it; the name is then stored as the page's setTheme
// command stores it.
#include "core/OutsideProperties.h"
#include "core/PlatformFolders.h"
#include "editor/SettingsFile.h"
#include "tests/fuzz/FuzzEnvironment.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHome.h"

#include <algorithm>

namespace
{
juce::String describe (const juce::StringPairArray& values)
{
    juce::String text;
    for (int i = 0; i < values.size(); ++i)
        text << values.getAllKeys()[i] << "=" << values.getAllValues()[i] << "\n";
    return text;
}

juce::String storedTheme (const juce::PropertiesFile& settings)
{
    return settings.getValue (SettingsFile::themeNameKey, SettingsFile::defaultThemeName);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const bool homeInstalled = (TestHome::install(), true);
    juce::ignoreUnused (homeInstalled);

    const auto* nameStart = std::find (data, data + size, 0);
    const auto contentSize = (std::size_t) (nameStart - data);
    const bool hasName = nameStart != data + size;

    const auto folder = PlatformFolders::getRoamingAppDataFolder().getChildFile ("TolvarPlugin");
    folder.createDirectory();
    FuzzEnvironment::emptyFolder (folder);
    if (! FuzzEnvironment::writeRawFile (folder, { 's', 'e', 't', 't', 'i', 'n', 'g', 's', '.', 'i', 'n', 'i' }, data, contentSize))
        return -1;

    LogCapture log;

    // A new process's settings, as the first editor makes them.
    juce::DeletedAtShutdown::deleteAll();
    const auto expected = OutsideProperties::readFile (folder.getChildFile ("settings.ini"), true);
    auto* settings = SettingsFile::getSettingsFile();

    // The check's reading is JUCE's, wherever JUCE was let read.
    const auto read = describe (settings->getAllProperties());
    if (read != describe (expected.value_or (juce::StringPairArray())))
        FuzzEnvironment::fail ("JUCE read\n" + read + "where the check read\n" + describe (expected.value_or (juce::StringPairArray())));

    if (hasName && ! FuzzEnvironment::isWellFormedUtf8 (nameStart + 1, (std::size_t) (data + size - nameStart - 1)))
    {
        juce::DeletedAtShutdown::deleteAll();
        return 0;
    }

    const auto name = hasName ? juce::String::fromUTF8 (reinterpret_cast<const char*> (nameStart + 1), (int) (data + size - nameStart - 1))
                              : juce::String ("Neon");
    const auto before = storedTheme (*settings);

    log.lines.clear();
    SettingsFile::saveThemeSetting (name);
    const bool stored = log.lines.size() == 1 && log.lines[0].startsWith ("[Skin] Saved theme: ");

    if (! stored && (log.lines.size() != 1 || ! log.lines[0].startsWith ("[Skin] ERROR - could not write theme ")))
        FuzzEnvironment::fail ("unexpected log: " + log.lines.joinIntoString ("\n"));

    // Stored as sent, for this editor and the next process's, or refused
    // with the previous theme kept.
    const auto now = storedTheme (*settings);
    const auto next = storedTheme (*SettingsFile::createSettingsFile());

    if (stored && (now != name || next != name))
        FuzzEnvironment::fail ("stored \"" + name + "\" reads back as \"" + now + "\" and from disk as \"" + next + "\"");

    if (! stored && now != before)
        FuzzEnvironment::fail ("refused \"" + name + "\" but the theme went from \"" + before + "\" to \"" + now + "\"");

    // No settings file outlives the input: its timer keeps JUCE's timer
    // thread running, which at the program's exit meets statics already gone.
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
