/*
 * Checks ThemeTable::generateStyleSheet against copies of the themes written separately from the
 * product's table. For each named theme, the sheet must equal one rebuilt here from its nine
 * values and must have a recorded UTF-8 length. The Industrial sheet is also spelled out in full.
 * Names that are unknown, empty or differ in case or spacing must give that same Industrial sheet.
 */
#include <gtest/gtest.h>

#include "editor/ThemeTable.h"

namespace
{
// The nine values follow the order of the properties in expectedSheet. bytes is the whole sheet's
// length in UTF-8.
struct ExpectedTheme
{
    const char* name;
    const char* values[9];
    int bytes;
};

// Written out independently of the table in the product, value by value.
const ExpectedTheme expectedThemes[] = {
    { "Industrial",   { "#00bfff", "#ff9f00", "#111111", "#f0f0f0", "#333333", "rgba(255, 255, 255, 0.12)", "#1c1c1c", "#ffcc00", "#00ff66" }, 226 },
    { "Synthwave",    { "#ff00aa", "#00ffff", "#14091a", "#ebd6f5", "#461c5c", "rgba(255, 0, 255, 0.15)",   "#200f29", "#ffff00", "#00ffcc" }, 224 },
    { "Acid",         { "#bfff00", "#39ff14", "#091209", "#e2ebd2", "#284d28", "rgba(191, 255, 0, 0.15)",   "#122412", "#dfff4f", "#00ff3c" }, 224 },
    { "Firepits",     { "#ff3c00", "#ff6600", "#120906", "#f5e6de", "#4d2010", "rgba(255, 69, 0, 0.15)",    "#22120b", "#ffcc00", "#ff3333" }, 223 },
    { "Ocean Deep",   { "#00f3ff", "#00bfff", "#060b1a", "#e3f0f5", "#1d305c", "rgba(0, 243, 255, 0.15)",   "#0f1830", "#ccff33", "#008080" }, 224 },
    { "Ice World",    { "#66e0ff", "#a5c1eb", "#0f151c", "#ffffff", "#384c61", "rgba(102, 224, 255, 0.15)", "#1a2430", "#ffff66", "#e0ffff" }, 226 },
    { "Dark Hellish", { "#ff2200", "#ff4d4d", "#0e0606", "#e6cfcf", "#301414", "rgba(255, 77, 77, 0.15)",   "#180a0a", "#ffcc00", "#990000" }, 224 },
};

// Builds ":root {\n", then one "property: value;\n" line per entry, then a closing "}" with no
// newline after it. Property i takes values[i], so the two arrays must stay in step.
juce::String expectedSheet (const ExpectedTheme& theme)
{
    const char* properties[] = { "--primary", "--secondary", "--bg-hardware", "--text-main", "--panel-border",
                                 "--marking", "--display-bg", "--sc-yellow", "--sc-input" };
    juce::String sheet (":root {\n");

    for (int i = 0; i < 9; ++i)
        sheet << properties[i] << ": " << theme.values[i] << ";\n";

    return sheet + "}";
}
} // namespace

TEST (ThemeTable, EachThemeGivesItsSheetByteForByte)
{
    for (const auto& theme : expectedThemes)
    {
        SCOPED_TRACE (theme.name);
        const auto sheet = ThemeTable::generateStyleSheet (theme.name);

        EXPECT_EQ (sheet, expectedSheet (theme));
        // Checks the length apart from the text, against a count recorded here rather than one
        // derived from expectedSheet.
        EXPECT_EQ ((int) sheet.getNumBytesAsUTF8(), theme.bytes);
    }
}

TEST (ThemeTable, TheIndustrialSheetInFull)
{
    EXPECT_EQ (ThemeTable::generateStyleSheet ("Industrial"),
               ":root {\n"
               "--primary: #00bfff;\n"
               "--secondary: #ff9f00;\n"
               "--bg-hardware: #111111;\n"
               "--text-main: #f0f0f0;\n"
               "--panel-border: #333333;\n"
               "--marking: rgba(255, 255, 255, 0.12);\n"
               "--display-bg: #1c1c1c;\n"
               "--sc-yellow: #ffcc00;\n"
               "--sc-input: #00ff66;\n"
               "}");
}

TEST (ThemeTable, UnknownNamesFallBackToIndustrial)
{
    const auto industrial = ThemeTable::generateStyleSheet ("Industrial");

    // Lookup matches exactly: a lower-case name or a doubled space counts as unknown, just like
    // the empty string.
    for (const auto* name : { "synthwave", "", "Ocean  Deep", "ocean deep", "No Such Theme" })
        EXPECT_EQ (ThemeTable::generateStyleSheet (name), industrial) << name;
}
