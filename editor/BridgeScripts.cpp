/*
 * Builds the JavaScript texts that the editor evaluates in the page, each one a call into a page
 * function. Most of them first check that the function exists. Outside text is escaped by
 * escapeForSingleQuotes before it goes between single quotes, and numbers use juce::String's own
 * formatting. The preset list goes through JUCE's JSON writer in ASCII mode, and messageGuard
 * returns an embedded script decoded as UTF-8.
 */
#include "editor/BridgeScripts.h"

#include "ScriptData.h"

juce::String BridgeScripts::escapeForSingleQuotes (const juce::String& text)
{
    juce::String escaped;
    // Reserves room for the usual case, where little needs escaping; each escape grows the string
    // past this as needed.
    escaped.preallocateBytes (text.getNumBytesAsUTF8() + 8);

    const auto appendUtf16Escape = [&escaped] (juce::juce_wchar unit)
    {
        escaped << "\\u" << juce::String::toHexString ((int) unit).paddedLeft ('0', 4);
    };

    // getAndAdvance decodes one whole code point at a time, so c can be above 0xFFFF and needs the
    // surrogate branch below.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        switch (c)
        {
            case '\\': escaped << "\\\\"; break;
            case '\'': escaped << "\\'"; break;
            case '\r': escaped << "\\r"; break;
            case '\n': escaped << "\\n"; break;

            default:
                if (c < 0x80)
                {
                    escaped += c;
                }
                else if (c < 0x10000)
                {
                    appendUtf16Escape (c);
                }
                else
                {
                    appendUtf16Escape (0xd800 + ((c - 0x10000) >> 10));
                    appendUtf16Escape (0xdc00 + ((c - 0x10000) & 0x3ff));
                }
                break;
        }
    }

    return escaped;
}

juce::String BridgeScripts::parameterValue (const juce::String& parameterId, float normalisedValue)
{
    return "if (window.setParameterValue) window.setParameterValue('" + escapeForSingleQuotes (parameterId)
         + "', " + juce::String (normalisedValue) + ");";
}

juce::String BridgeScripts::applyTheme (const juce::String& themeName)
{
    return "if (window.applyThemeFromNative) window.applyThemeFromNative('" + escapeForSingleQuotes (themeName)
         + "');";
}

juce::String BridgeScripts::sampleRate (double rate)
{
    return "if (window.setSampleRateFromNative) window.setSampleRateFromNative(" + juce::String (rate) + ");";
}

// These three replies call the page functions directly, without the existence check that the other
// scripts make.
juce::String BridgeScripts::presetSaved()   { return "onPresetSaved();"; }
juce::String BridgeScripts::presetLoaded()  { return "onPresetLoaded();"; }
juce::String BridgeScripts::presetDeleted() { return "onPresetDeleted();"; }

juce::String BridgeScripts::presetError (const juce::String& message)
{
    return "onPresetError('" + escapeForSingleQuotes (message) + "');";
}

juce::String BridgeScripts::presetList (const juce::StringArray& names)
{
    juce::Array<juce::var> list;

    for (const auto& name : names)
        list.add (name);

    // ASCII encoding makes the JSON writer escape non-ASCII characters in names, so the script
    // stays ASCII; the JSON array is also a JavaScript array literal.
    const auto options = juce::JSON::FormatOptions().withEncoding (juce::JSON::Encoding::ascii);
    return "onPresetListReceived(" + juce::JSON::toString (juce::var (list), options) + ");";
}

juce::String BridgeScripts::skinReload()
{
    // The timestamp query makes each reload a new address. PageResourceProvider drops the query,
    // so the request still gets "skin.css".
    return "document.querySelector('link[href^=\"skin.css\"]').href = 'skin.css?t=' + new Date().getTime();";
}

juce::String BridgeScripts::messageGuard()
{
    // The embedded bytes are decoded with their explicit size, so the text needs no terminator.
    return juce::String::fromUTF8 (ScriptData::messageguard_js, ScriptData::messageguard_jsSize);
}
