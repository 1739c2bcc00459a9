/*
 * Holds a fixed table of seven named themes, each with nine colour values, and turns one of them
 * into a CSS ":root" block of custom properties. The lookup is an exact, case-sensitive comparison
 * and falls back to the first entry, so every name yields a full sheet.
 */
#include "editor/ThemeTable.h"

#include <array>

namespace
{
// Position i in every theme's values goes with propertyNames[i], so reordering either list breaks
// the pairing.
constexpr std::array<const char*, 9> propertyNames {
    "--primary", "--secondary", "--bg-hardware", "--text-main", "--panel-border",
    "--marking", "--display-bg", "--sc-yellow", "--sc-input"
};

struct Theme
{
    const char* name;
    std::array<const char*, 9> values;
};

// The first entry is the fallback for names the table does not hold.
constexpr std::array<Theme, 7> themes { {
    { "Industrial",   { "#00bfff", "#ff9f00", "#111111", "#f0f0f0", "#333333", "rgba(255, 255, 255, 0.12)", "#1c1c1c", "#ffcc00", "#00ff66" } },
    { "Synthwave",    { "#ff00aa", "#00ffff", "#14091a", "#ebd6f5", "#461c5c", "rgba(255, 0, 255, 0.15)",   "#200f29", "#ffff00", "#00ffcc" } },
    { "Acid",         { "#bfff00", "#39ff14", "#091209", "#e2ebd2", "#284d28", "rgba(191, 255, 0, 0.15)",   "#122412", "#dfff4f", "#00ff3c" } },
    { "Firepits",     { "#ff3c00", "#ff6600", "#120906", "#f5e6de", "#4d2010", "rgba(255, 69, 0, 0.15)",    "#22120b", "#ffcc00", "#ff3333" } },
    { "Ocean Deep",   { "#00f3ff", "#00bfff", "#060b1a", "#e3f0f5", "#1d305c", "rgba(0, 243, 255, 0.15)",   "#0f1830", "#ccff33", "#008080" } },
    { "Ice World",    { "#66e0ff", "#a5c1eb", "#0f151c", "#ffffff", "#384c61", "rgba(102, 224, 255, 0.15)", "#1a2430", "#ffff66", "#e0ffff" } },
    { "Dark Hellish", { "#ff2200", "#ff4d4d", "#0e0606", "#e6cfcf", "#301414", "rgba(255, 77, 77, 0.15)",   "#180a0a", "#ffcc00", "#990000" } },
} };

// Linear exact match: "synthwave" in lower case matches nothing and gives the first entry,
// "Industrial".
const Theme& findTheme (const juce::String& name)
{
    for (const auto& theme : themes)
        if (name == theme.name)
            return theme;

    return themes.front();
}
} // namespace

juce::String ThemeTable::generateStyleSheet (const juce::String& themeName)
{
    const auto& theme = findTheme (themeName);

    juce::String sheet (":root {\n");

    // For "Industrial", the first line is "--primary: #00bfff;", and the others follow in the
    // table's order.
    for (size_t i = 0; i < propertyNames.size(); ++i)
        sheet << propertyNames[i] << ": " << theme.values[i] << ";\n";

    // The closing brace gets no trailing newline.
    return sheet + "}";
}
