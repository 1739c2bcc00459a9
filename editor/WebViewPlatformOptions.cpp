#include "editor/WebViewPlatformOptions.h"

#if JUCE_WINDOWS
 #include "core/PlatformFolders.h"
#endif

juce::WebBrowserComponent::Options WebViewPlatformOptions::apply (const juce::WebBrowserComponent::Options& options,
                                                                  juce::Colour background)
{
   #if JUCE_WINDOWS
    // The module that holds this code: the plug-in's file, or the program.
    const auto loaderFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                .getParentDirectory()
                                .getChildFile ("WebView2Loader.dll");

    const auto userDataFolder = PlatformFolders::getLocalAppDataFolder()
                                    .getChildFile ("Hollowbright")
                                    .getChildFile ("Tolvar")
                                    .getChildFile ("WV2_v1");

    // WebView2 reports its own failure if the folder cannot be made.
    if (! userDataFolder.isDirectory())
        userDataFolder.createDirectory();

    return options.withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
                  .withWinWebView2Options (juce::WebBrowserComponent::Options::WinWebView2()
                                               .withDLLLocation (loaderFile)
                                               .withUserDataFolder (userDataFolder)
                                               .withBackgroundColour (background));
   #else
    juce::ignoreUnused (background);
    return options;
   #endif
}
