#include "core/StandaloneSettings.h"

#include "core/OutsideProperties.h"
#include "core/OutsideText.h"

namespace
{
// The wrapper's PropertySet matches a key in full, letter case included.
juce::String valueOf (const juce::StringPairArray& values, const char* key)
{
    const auto index = values.getAllKeys().indexOf (key, false);
    return index >= 0 ? values.getAllValues()[index] : juce::String();
}

// atoi's result is undefined past an int.
bool isWithinAnInt (const juce::String& number)
{
    return OutsideText::withBoundedInteger (number) == number;
}

// What AudioDeviceManager::initialiseFromXML reads as numbers; the rest it
// compares with device names or keeps as it is.
bool isSafeDeviceSetup (const juce::String& text)
{
    const auto xml = OutsideText::parseXml (text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (xml == nullptr || ! xml->hasTagName ("DEVICESETUP"))
        return true;

    const auto rate = xml->getStringAttribute ("audioDeviceRate");
    return isWithinAnInt (xml->getStringAttribute ("audioDeviceBufferSize"))
        && OutsideText::withBoundedExponent (rate) == rate;
}

// StandaloneFilterWindow adds the window's size and a screen's place to the
// stored position; either is far below 2^30 on any screen.
bool isSafeWindowPosition (const juce::String& number)
{
    constexpr int bound = 1 << 30;
    const auto position = OutsideText::withBoundedInteger (number).getIntValue();
    return position >= -bound && position <= bound;
}
} // namespace

juce::PropertiesFile::Options StandaloneSettings::getOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #else
    options.folderName = "";
   #endif
    return options;
}

bool StandaloneSettings::isSafeToRead (const juce::File& file)
{
    const auto values = OutsideProperties::readFile (file, false);
    return values.has_value() && areSafeToUse (*values);
}

bool StandaloneSettings::areSafeToUse (const juce::StringPairArray& values)
{
    return OutsideText::isBoundedBase64 (valueOf (values, "filterState"))
        && isSafeDeviceSetup (valueOf (values, "audioSetup"))
        && isWithinAnInt (valueOf (values, "shouldMuteInput"))
        && isSafeWindowPosition (valueOf (values, "windowX"))
        && isSafeWindowPosition (valueOf (values, "windowY"));
}

void StandaloneSettings::setAsideIfUnsafe (const juce::File& file)
{
    // A name that leads nowhere, a dangling link too, is a file JUCE does not read.
    if (file.exists() && ! isSafeToRead (file))
        file.deleteFile();
}
