#pragma once

#include <juce_core/juce_core.h>

// Where the product keeps its per-user files. On Windows these are the roaming
// and local application-data folders; on Linux the XDG config and data homes.
struct PlatformFolders
{
    // Log, presets and settings.
    static juce::File getRoamingAppDataFolder();

    // Caches that belong to one machine (the web view's user data).
    static juce::File getLocalAppDataFolder();
};
