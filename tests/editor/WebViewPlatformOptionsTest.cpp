#include <gtest/gtest.h>

#include "core/PlatformFolders.h"
#include "editor/WebViewPlatformOptions.h"
#include "tests/support/TestHome.h"

namespace
{
using Options = juce::WebBrowserComponent::Options;

bool runsOnWindows()
{
    return (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Windows) != 0;
}
} // namespace

// The Windows set is built here without a web view: JUCE lets every part of it be read back.
TEST (WebViewPlatformOptions, WindowsSetHoldsTheLoaderTheUserDataAndTheBackground)
{
    TestHome::clear();
    const auto root = TestHome::get();
    // The plug-in's module file sits one folder deep inside its bundle.
    const auto moduleFolder = root.getChildFile ("Tolvar.vst3/Contents/x86_64-win");
    const auto localAppData = root.getChildFile ("Local");

    const auto options = WebViewPlatformOptions::withWebView2 (Options(),
                                                               moduleFolder.getChildFile ("Tolvar.vst3"),
                                                               localAppData);

    EXPECT_EQ (options.getBackend(), Options::Backend::webview2);

    const auto webView2 = options.getWinWebView2BackendOptions();
    EXPECT_EQ (webView2.getDLLLocation(), moduleFolder.getChildFile ("WebView2Loader.dll"));
    EXPECT_TRUE (webView2.getUserDataFolder().isAChildOf (localAppData));
    EXPECT_EQ (webView2.getUserDataFolder().getRelativePathFrom (localAppData).replaceCharacter ('\\', '/'),
               "Hollowbright/Tolvar/WV2_v1");
    EXPECT_EQ (webView2.getBackgroundColour(), juce::Colour (0xff555555));
    EXPECT_FALSE (webView2.getIsStatusBarDisabled());
    EXPECT_FALSE (webView2.getIsBuiltInErrorPageDisabled());

    // Nothing else is set: the editor adds the bridge itself.
    EXPECT_FALSE (options.keepsPageLoadedWhenBrowserIsHidden());
    EXPECT_TRUE (options.getUserAgent().isEmpty());
    EXPECT_FALSE (options.getNativeIntegrationsEnabled());
    EXPECT_TRUE (options.getNativeFunctions().empty());
    EXPECT_TRUE (options.getUserScripts().isEmpty());
    EXPECT_FALSE (options.getAllowedOrigin().has_value());

    // Building the set makes no folder; only applying it on Windows does.
    EXPECT_FALSE (localAppData.exists());
    EXPECT_FALSE (moduleFolder.exists());
}

TEST (WebViewPlatformOptions, WindowsGetsWebView2AndLinuxOneWebKitFolder)
{
    TestHome::clear();
    const auto localAppData = PlatformFolders::getLocalAppDataFolder();
    const auto userDataFolder = WebViewPlatformOptions::getUserDataFolder (localAppData);
    const auto webKitFolder = WebViewPlatformOptions::getWebKitDataFolder (localAppData);

    EXPECT_EQ (webKitFolder.getRelativePathFrom (localAppData).replaceCharacter ('\\', '/'),
               "Hollowbright/Tolvar/WebKitGTK_v1");

    const auto applied = WebViewPlatformOptions::apply (Options().withUserAgent ("kept"));

    EXPECT_EQ (applied.getUserAgent(), "kept");

    if (runsOnWindows())
    {
        EXPECT_EQ (applied.getBackend(), Options::Backend::webview2);
        EXPECT_EQ (applied.getWinWebView2BackendOptions().getUserDataFolder(), userDataFolder);
        EXPECT_EQ (applied.getWinWebView2BackendOptions().getDLLLocation().getFileName(), "WebView2Loader.dll");
        EXPECT_TRUE (userDataFolder.isDirectory());
    }
    else
    {
        // JUCE's default backend, with WebKit's folder made and no WebView2 folder.
        EXPECT_EQ (applied.getBackend(), Options::Backend::defaultBackend);
        EXPECT_EQ (applied.getWinWebView2BackendOptions().getDLLLocation(), juce::File());
        EXPECT_EQ (applied.getWinWebView2BackendOptions().getUserDataFolder(), juce::File());
        EXPECT_FALSE (userDataFolder.exists());
        EXPECT_EQ (applied.getLinuxWebKitDataFolder(), webKitFolder);
        EXPECT_TRUE (webKitFolder.isDirectory());

        // Applied again, as at the next opening: the same folder, still there.
        EXPECT_EQ (WebViewPlatformOptions::apply (Options()).getLinuxWebKitDataFolder(), webKitFolder);
        EXPECT_TRUE (webKitFolder.isDirectory());
    }
}
