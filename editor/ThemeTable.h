#pragma once

#include <juce_core/juce_core.h>

// The seven colour themes. The page takes all nine of its theme colours from
// the generated "skin.css" alone, so a theme is nothing but this sheet.
struct ThemeTable
{
    // ":root {" with the theme's nine custom properties, one per line, and "}".
    // A name that is not in the table, case included, gives "Industrial".
    static juce::String generateStyleSheet (const juce::String& themeName);
};
