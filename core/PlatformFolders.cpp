#include "core/PlatformFolders.h"

#include "core/BoundedFile.h"
#include "core/OutsideText.h"

juce::File PlatformFolders::getRoamingAppDataFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    // As JUCE finds its application data folder, but without its reading of
    // ~/.config/user-dirs.dirs, which waits for ever on a pipe there and reads
    // a device to its end. That file holds a few lines; one that is not small
    // UTF-8 text counts as missing.
    if (const auto bytes = BoundedFile::read (juce::File ("~/.config/user-dirs.dirs"), 1 << 16))
    {
        const auto text = OutsideText::toString (static_cast<const char*> (bytes->getData()), bytes->getSize());

        for (const auto& rawLine : juce::StringArray::fromLines (text.value_or (juce::String())))
        {
            const auto line = rawLine.trimStart();
            if (! line.startsWith ("XDG_CONFIG_HOME"))
                continue;

            // e.g. XDG_CONFIG_HOME="$HOME/.config"; a relative path is taken
            // from the working folder, as JUCE's File would.
            const auto path = line.replace ("$HOME", juce::File ("~").getFullPathName())
                                  .fromFirstOccurrenceOf ("=", false, false)
                                  .trim()
                                  .unquoted();

            if (path.isNotEmpty())
                if (const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (path); folder.isDirectory())
                    return folder;
        }
    }

    return juce::File ("~/.config");
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #endif
}

juce::File PlatformFolders::getLocalAppDataFolder()
{
   #if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::windowsLocalAppData);
   #elif JUCE_LINUX || JUCE_BSD
    const auto xdgDataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    if (juce::File::isAbsolutePath (xdgDataHome))
        return juce::File (xdgDataHome);
    return juce::File ("~/.local/share");
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #endif
}
