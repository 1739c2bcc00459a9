/*
 * Checks which request paths PageResourceProvider answers with the embedded index page, which with
 * the theme's generated style sheet and which with nothing. It also checks the MIME type each gets
 * and that the sheet is generated for the theme passed with each request.
 */
#include <gtest/gtest.h>

#include "BinaryData.h"
#include "editor/PageResourceProvider.h"
#include "editor/ThemeTable.h"

namespace
{
juce::String bodyOf (const juce::WebBrowserComponent::Resource& resource)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (resource.data.data()), (int) resource.data.size());
}

bool isThePage (const juce::WebBrowserComponent::Resource& resource)
{
    // Sizes are compared first, so memcmp never reads past the end of either buffer.
    return resource.data.size() == (size_t) BinaryData::index_htmlSize
        && std::memcmp (resource.data.data(), BinaryData::index_html, resource.data.size()) == 0;
}
} // namespace

TEST (PageResourceProvider, AnswersByTheFileNameAndTypesByTheWholePath)
{
    enum class Body { page, sheet, none };

    struct Case
    {
        const char* path;
        Body body;
        const char* mimeType;
    };

    // The body depends on the file name, with letter case mattering ("/Skin.css" gives nothing).
    // The MIME type comes from the whole path, query included, so "/index.html?v=.js" is the page
    // typed as JavaScript.
    const Case cases[] = {
        { "", Body::page, "text/html" },
        { "/", Body::page, "text/html" },
        { "/index.html", Body::page, "text/html" },
        { "/deep/folder/index.html", Body::page, "text/html" },
        { "/index.html?v=.js", Body::page, "application/javascript" },
        { "/?style=.css", Body::page, "text/css" },
        { "/skin.css", Body::sheet, "text/css" },
        { "/skin.css?t=17", Body::sheet, "text/css" },
        { "/css/skin.css", Body::sheet, "text/css" },
        { "/Skin.css", Body::none, "" },
        { "/logo.png", Body::none, "" },
        { "/index.htm", Body::none, "" },
        { "/../index_html", Body::page, "text/html" },
    };

    // Every case passes "Acid", so each sheet body must equal this one.
    const auto sheet = ThemeTable::generateStyleSheet ("Acid");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto resource = PageResourceProvider::provideResource (c.path, "Acid");

        if (c.body == Body::none)
        {
            EXPECT_FALSE (resource.has_value());
            continue;
        }

        ASSERT_TRUE (resource.has_value());
        EXPECT_EQ (resource->mimeType, c.mimeType);

        if (c.body == Body::page)
            EXPECT_TRUE (isThePage (*resource));
        else
            EXPECT_EQ (bodyOf (*resource), sheet);
    }
}

TEST (PageResourceProvider, TheSheetFollowsTheThemeAtEachRequest)
{
    // A lower-case name and an empty one are included; the body only has to match whatever
    // generateStyleSheet gives for the same string.
    for (const auto* theme : { "Ocean Deep", "Firepits", "synthwave", "" })
    {
        const auto resource = PageResourceProvider::provideResource ("/skin.css?t=1", theme);

        ASSERT_TRUE (resource.has_value());
        EXPECT_EQ (bodyOf (*resource), ThemeTable::generateStyleSheet (theme)) << theme;
    }
}
