#include "editor/BridgeCommand.h"

#include "core/OutsideText.h"
#include "editor/BridgeScripts.h"
#include "editor/SettingsFile.h"
#include "presets/PresetManager.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>

namespace
{
// parse drops as many leading characters as this holds, without checking that the URL really
// starts with it.
const juce::StringRef scheme ("tolvar://");
const juce::StringRef parameterPrefix ("setParameterValue?");

// The commands that carry a "name=" field, by the text they start with.
struct NamedCommand
{
    const char* prefix;
    BridgeCommand::Type type;
};

constexpr NamedCommand namedCommands[] {
    { "savePreset?", BridgeCommand::Type::savePreset },
    { "loadPreset?", BridgeCommand::Type::loadPreset },
    { "deletePreset?", BridgeCommand::Type::deletePreset },
    { "setTheme?", BridgeCommand::Type::setTheme },
};

// "Bridge: savePreset 'name'" and its like.
juce::String getLogLine (BridgeCommand::Type type, const juce::String& name)
{
    for (const auto& command : namedCommands)
        if (command.type == type)
            return "Bridge: " + juce::String (command.prefix).dropLastCharacters (1) + " '" + name + "'";

    // Reached for types that carry no name, which then log an empty line.
    return {};
}

// Decoded as URL::removeEscapeChars decodes ("+" is a blank, "%" and two hex
// digits the byte they give), but the bytes are checked before they become a
// String: nothing for a name that is not UTF-8.
std::optional<juce::String> decodeName (const juce::String& raw)
{
    const auto* text = raw.toRawUTF8();
    const auto size = raw.getNumBytesAsUTF8();
    std::string bytes;
    bytes.reserve (size);

    const auto hexValue = [] (char c) { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) c); };

    for (size_t i = 0; i < size; ++i)
    {
        if (text[i] == '+')
        {
            bytes += ' ';
        }
        else if (text[i] == '%' && i + 2 < size && hexValue (text[i + 1]) >= 0 && hexValue (text[i + 2]) >= 0)
        {
            // The two digits form one byte, high nibble first: "%41" gives (4 << 4) + 1 = 65.
            bytes += (char) ((hexValue (text[i + 1]) << 4) + hexValue (text[i + 2]));
            // Skips the two digits just consumed; the loop's own increment passes the "%".
            i += 2;
        }
        else
        {
            bytes += text[i];
        }
    }

    return OutsideText::toString (bytes.data(), bytes.size());
}
} // namespace

BridgeCommand BridgeCommand::parse (const juce::String& url)
{
    const auto command = url.substring (scheme.length());
    BridgeCommand result;

    if (command.startsWith (parameterPrefix))
    {
        const auto query = command.substring (parameterPrefix.length());
        result.type = Type::setParameterValue;
        // The id is what lies between "id=" and the first "&", so it must come before any other
        // field: "id=gain&val=0.5" gives "gain".
        result.parameterId = query.upToFirstOccurrenceOf ("&", false, false)
                                  .fromFirstOccurrenceOf ("id=", false, false);
        // Everything after "val=" is read as a number; a missing field gives an empty string and
        // so a value of 0.
        result.value = (float) OutsideText::withBoundedExponent (query.fromFirstOccurrenceOf ("val=", false, false)).getDoubleValue();
        return result;
    }

    if (command == "requestPresetList")
    {
        result.type = Type::requestPresetList;
        return result;
    }

    // The first table entry whose prefix matches wins; each prefix ends in "?", so none matches
    // another's command.
    const auto named = std::find_if (std::begin (namedCommands), std::end (namedCommands),
                                     [&] (const NamedCommand& c) { return command.startsWith (c.prefix); });

    if (named == std::end (namedCommands))
        return result;

    // Everything after "name=", further "&" fields included, is the name. A
    // name whose bytes are not text makes the command one that does nothing.
    const auto name = decodeName (command.fromFirstOccurrenceOf ("name=", false, false));
    if (! name.has_value())
        return result;

    result.type = named->type;
    result.name = *name;
    return result;
}

void BridgeCommand::execute (juce::AudioProcessorValueTreeState& parameters,
                             PresetManager& presets,
                             juce::String& currentTheme,
                             const ReplyPoster& postReply) const
{
    switch (type)
    {
        case Type::setParameterValue:
            // An unknown id is ignored without a reply.
            if (auto* parameter = parameters.getParameter (parameterId))
            {
                // A normalised value outside 0..1, or not a number at all, is never
                // handed to the host.
                if (std::isfinite (value))
                    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
            }
            break;

        case Type::savePreset:
        case Type::loadPreset:
        case Type::deletePreset:
            juce::Logger::writeToLog (getLogLine (type, name));
            postReply (performPresetOperation (presets, type, name));
            break;

        case Type::requestPresetList:
            juce::Logger::writeToLog ("Bridge: requestPresetList");
            postReply (BridgeScripts::presetList (presets.getPresetList()));
            break;

        case Type::setTheme:
            juce::Logger::writeToLog (getLogLine (type, name));
            // The caller's theme string is replaced before it is saved and the skin reload is
            // requested.
            currentTheme = name;
            SettingsFile::saveThemeSetting (name);
            postReply (BridgeScripts::skinReload());
            break;

        case Type::none:
            break;
    }
}

juce::String BridgeCommand::performPresetOperation (PresetManager& presets, Type operation, const juce::String& presetName)
{
    auto result = juce::Result::ok();

    switch (operation)
    {
        case Type::savePreset:
            return presets.savePreset (presetName, result) ? BridgeScripts::presetSaved()
                                                           : BridgeScripts::presetError (result.getErrorMessage());
        case Type::loadPreset:
            return presets.loadPreset (presetName, result) ? BridgeScripts::presetLoaded()
                                                           : BridgeScripts::presetError (result.getErrorMessage());
        case Type::deletePreset:
            return presets.deletePreset (presetName, result) ? BridgeScripts::presetDeleted()
                                                             : BridgeScripts::presetError (result.getErrorMessage());
        case Type::none:
        case Type::setParameterValue:
        case Type::requestPresetList:
        case Type::setTheme:
            break;
    }

    // Only types without a preset operation reach here; release builds then return an empty
    // string.
    jassertfalse;
    return {};
}
