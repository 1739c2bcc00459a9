#pragma once

#include <juce_core/juce_core.h>

// Lists a folder without JUCE's directory iterator, which on Linux turns each
// entry's name into a String unchecked and overruns the heap on a name that
// is not UTF-8 (an archive made elsewhere can leave such a file behind).
struct FolderListing
{
    // The names of the entries directly inside the folder that are not
    // folders, in the order the system lists them. Entries whose names are
    // not valid UTF-8 are left out: no String can name them.
    static juce::StringArray getFileNames (const juce::File& folder);
};
