#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// The web view options that only one platform's backend understands. On
// Windows the page runs in WebView2, loaded from "WebView2Loader.dll" beside
// the module, with its user data in its own folder; elsewhere JUCE's default
// backend needs nothing more.
struct WebViewPlatformOptions
{
    // background: what the web view shows before the page paints.
    static juce::WebBrowserComponent::Options apply (const juce::WebBrowserComponent::Options& options,
                                                     juce::Colour background);
};
