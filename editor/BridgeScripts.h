#pragma once

#include <juce_core/juce_core.h>

// The JavaScript texts that the native side evaluates in the page. Every piece
// of outside text goes through escapeForSingleQuotes, so that no preset name,
// message or theme name can end its string literal early.
//
// Every script is plain ASCII: JUCE's Linux web view passes scripts to its
// helper process with the character count as the byte count, and so drops any
// script holding a character beyond ASCII.
struct BridgeScripts
{
    // Text as the content of a single-quoted JavaScript string: backslash and
    // quote get a backslash, CR and LF become \r and \n, and every character
    // beyond ASCII, U+2028 and U+2029 among them, becomes its \u escape.
    static juce::String escapeForSingleQuotes (const juce::String& text);

    static juce::String parameterValue (const juce::String& parameterId, float normalisedValue);
    static juce::String applyTheme (const juce::String& themeName);
    static juce::String sampleRate (double rate);

    static juce::String presetSaved();
    static juce::String presetLoaded();
    static juce::String presetDeleted();
    static juce::String presetError (const juce::String& message);
    static juce::String presetList (const juce::StringArray& names);

    // Points the page's style-sheet link at a fresh address so that the web
    // view asks the resource provider for "skin.css" again.
    static juce::String skinReload();

    // A user script (web/message-guard.js) that the web view runs after JUCE's
    // own: every message the page sends to the native side is written again
    // with numbers that JUCE's JSON reading can hold.
    static juce::String messageGuard();
};
