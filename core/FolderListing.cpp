#include "core/FolderListing.h"

#include "core/OutsideText.h"

#if ! JUCE_WINDOWS
 #include <cstring>
 #include <dirent.h>
#endif

juce::StringArray FolderListing::getFileNames (const juce::File& folder)
{
    juce::StringArray names;

   #if JUCE_WINDOWS
    // Names come from the system as UTF-16 there, and JUCE converts them itself.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (file.getFileName());
   #else
    auto* dir = opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return names;

    const auto parentPath = juce::File::addTrailingSeparator (folder.getFullPathName());

    while (const auto* entry = readdir (dir))
    {
        const auto name = OutsideText::toString (entry->d_name, std::strlen (entry->d_name));

        // "." and "..", and any other name made of dots alone, as JUCE skips them.
        if (! name.has_value() || name->containsOnly ("."))
            continue;

        // Joined without parsing (getChildFile would read "~x" as a home
        // folder); a folder is recognised as JUCE recognises one, so the list
        // agrees with File::existsAsFile.
        if (! juce::File::createFileWithoutCheckingPath (parentPath + *name).isDirectory())
            names.add (*name);
    }

    closedir (dir);
   #endif

    return names;
}
