#include "editor/BridgeScripts.h"

juce::String BridgeScripts::escapeForSingleQuotes (const juce::String& text)
{
    juce::String escaped;
    escaped.preallocateBytes (text.getNumBytesAsUTF8() + 8);

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        switch (c)
        {
            case '\\':   escaped << "\\\\"; break;
            case '\'':   escaped << "\\'"; break;
            case '\r':   escaped << "\\r"; break;
            case '\n':   escaped << "\\n"; break;
            case 0x2028: escaped << "\\u2028"; break;
            case 0x2029: escaped << "\\u2029"; break;
            default:     escaped += c; break;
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

    return "onPresetListReceived(" + juce::JSON::toString (juce::var (list)) + ");";
}

juce::String BridgeScripts::skinReload()
{
    return "document.querySelector('link[href^=\"skin.css\"]').href = 'skin.css?t=' + new Date().getTime();";
}
