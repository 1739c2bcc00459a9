#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// The web view options that only one platform's backend understands. On
// Windows the page runs in WebView2, loaded from "WebView2Loader.dll" beside
// the module, with its user data in its own folder. The set is built the same
// way on every platform, so every build compiles it. On Linux JUCE's WebKitGTK
// backend is given a folder of the product's own for WebKit's cache and data:
// WebKit would otherwise name its folders after the plug-in's helper, a new
// temporary file at every opening, and leave two folders per opening.
struct WebViewPlatformOptions
{
    // What the web view shows until the page paints: the editor's own grey, so
    // that opening the editor shows no flash of another colour.
    static constexpr juce::uint32 backgroundColour = 0xff555555;

    // WebView2's user data, under the given local application-data folder.
    static juce::File getUserDataFolder (const juce::File& localAppDataFolder);

    // WebKit's cache and data on Linux, under the given local application-data
    // folder: the same for every opening, the plug-in's and the program's.
    static juce::File getWebKitDataFolder (const juce::File& localAppDataFolder);

    // options with the WebView2 backend: the loader beside moduleFile, the user
    // data under localAppDataFolder, and the background colour. Touches no file.
    static juce::WebBrowserComponent::Options withWebView2 (const juce::WebBrowserComponent::Options& options,
                                                            const juce::File& moduleFile,
                                                            const juce::File& localAppDataFolder);

    // On Windows, withWebView2 for the module that holds this code and the
    // user's local application-data folder, with the user-data folder made if
    // it is missing. On Linux, WebKit's data folder under that folder, made if
    // it is missing. Elsewhere the options come back unchanged.
    static juce::WebBrowserComponent::Options apply (const juce::WebBrowserComponent::Options& options);
};
