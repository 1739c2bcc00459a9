/*
 * Answers the web view's resource requests. A request for "skin.css" gets a sheet built on each
 * request from the theme table, for the theme name passed in. Any other file name is mapped to an
 * embedded binary resource name, and the MIME type is chosen from the path. A name with no
 * embedded data gives no resource.
 */
#include "editor/PageResourceProvider.h"

#include "BinaryData.h"
#include "editor/ThemeTable.h"

namespace
{
juce::String getFileName (const juce::String& path)
{
    // The query is cut first, then everything up to the last slash: "/assets/app.js?v=2" gives
    // "app.js", and "/" gives an empty name.
    return path.upToFirstOccurrenceOf ("?", false, false)
               .fromLastOccurrenceOf ("/", false, false);
}

// The embedded data's naming: "index.html" is "index_html".
juce::String getResourceName (const juce::String& fileName)
{
    // An empty name is a request for the root, which is served the page itself.
    if (fileName.isEmpty() || fileName == "index.html")
        return "index_html";

    // For example, "message-guard.js" becomes "message_guard_js".
    return fileName.replace (".", "_").replace ("-", "_");
}

juce::String getMimeType (const juce::String& path)
{
    if (path.contains (".js"))
        return "application/javascript";

    if (path.contains (".css"))
        return "text/css";

    return "text/html";
}

std::vector<std::byte> toBytes (const void* data, size_t size)
{
    const auto* first = static_cast<const std::byte*> (data);
    return { first, first + size };
}
} // namespace

std::optional<juce::WebBrowserComponent::Resource> PageResourceProvider::provideResource (const juce::String& path,
                                                                                          const juce::String& themeName)
{
    const auto fileName = getFileName (path);

    if (fileName == "skin.css")
    {
        const auto sheet = ThemeTable::generateStyleSheet (themeName);
        // The vector copies the sheet's bytes, so the resource does not depend on the local
        // string.
        return juce::WebBrowserComponent::Resource { toBytes (sheet.toRawUTF8(), sheet.getNumBytesAsUTF8()), "text/css" };
    }

    int size = 0;

    if (const auto* data = BinaryData::getNamedResource (getResourceName (fileName).toRawUTF8(), size))
        return juce::WebBrowserComponent::Resource { toBytes (data, (size_t) size), getMimeType (path) };

    return std::nullopt;
}
