#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

// Answers the web view's requests under the resource-provider root: the
// embedded page, and "skin.css" generated for the theme in force.
struct PageResourceProvider
{
    // path: as the browser component passes it, with a leading "/", maybe with
    // folders before the file name and a query after it. Only the file name
    // counts; the MIME type is chosen from the whole path. No resource for a
    // name that the embedded data does not hold.
    static std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String& path,
                                                                               const juce::String& themeName);
};
