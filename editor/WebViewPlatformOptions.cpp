#include "editor/WebViewPlatformOptions.h"

#include "core/PlatformFolders.h"

juce::File WebViewPlatformOptions::getUserDataFolder (const juce::File& localAppDataFolder)
{
    return localAppDataFolder.getChildFile ("Hollowbright")
                             .getChildFile ("Tolvar")
                             .getChildFile ("WV2_v1");
}

juce::File WebViewPlatformOptions::getWebKitDataFolder (const juce::File& localAppDataFolder)
{
    // Beside WebView2's folder, named by its engine and the form of what it
    // holds, so that another engine or form never reads this one's files.
    return localAppDataFolder.getChildFile ("Hollowbright")
                             .getChildFile ("Tolvar")
                             .getChildFile ("WebKitGTK_v1");
}

juce::WebBrowserComponent::Options WebViewPlatformOptions::withWebView2 (const juce::WebBrowserComponent::Options& options,
                                                                         const juce::File& moduleFile,
                                                                         const juce::File& localAppDataFolder)
{
    using Options = juce::WebBrowserComponent::Options;

    return options.withBackend (Options::Backend::webview2)
                  .withWinWebView2Options (Options::WinWebView2()
                                               .withDLLLocation (moduleFile.getParentDirectory().getChildFile ("WebView2Loader.dll"))
                                               .withUserDataFolder (getUserDataFolder (localAppDataFolder))
                                               .withBackgroundColour (juce::Colour (backgroundColour)));
}

juce::WebBrowserComponent::Options WebViewPlatformOptions::apply (const juce::WebBrowserComponent::Options& options)
{
    // Asked at run time rather than left out by the preprocessor, so that the
    // Windows path compiles everywhere.
    const auto system = juce::SystemStats::getOperatingSystemType();
    const auto onWindows = (system & juce::SystemStats::Windows) != 0;
    const auto onLinux = (system & juce::SystemStats::Linux) != 0;

    if (! onWindows && ! onLinux)
        return options;

    const auto localAppData = PlatformFolders::getLocalAppDataFolder();

    if (onLinux)
    {
        // Made here as WebView2's is, so that it is there before WebKit asks.
        const auto dataFolder = getWebKitDataFolder (localAppData);

        if (! dataFolder.isDirectory())
            dataFolder.createDirectory();

        return options.withLinuxWebKitDataFolder (dataFolder);
    }

    // WebView2 reports its own failure if the folder cannot be made.
    if (const auto userDataFolder = getUserDataFolder (localAppData); ! userDataFolder.isDirectory())
        userDataFolder.createDirectory();

    // The module that holds this code: the plug-in's file, or the program.
    return withWebView2 (options,
                         juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                         localAppData);
}
