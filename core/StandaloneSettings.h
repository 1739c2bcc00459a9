#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The standalone program's own settings file (its audio and MIDI set-up, its
// window's place and its last state), which JUCE's standalone wrapper reads
// as the program starts, with nothing of this product in between. JUCE's
// reading waits for ever on a pipe, reads a sparse file whole into memory and
// crashes on some values, and the wrapper then allocates what a number in the
// file says and reads numbers JUCE's reading overflows on.
struct StandaloneSettings
{
    // The options JUCE's standalone application gives the file: named after
    // the program with ".settings", in ~/.config on Linux.
    static juce::PropertiesFile::Options getOptions();

    // Whether the wrapper reads the file and uses its values without fault:
    // the values OutsideProperties::readFile gives, with keys matched as the
    // wrapper matches them (letter case counts), pass areSafeToUse.
    static bool isSafeToRead (const juce::File& file);

    // Whether the wrapper uses each value it reads at start without fault:
    // - "filterState" (MemoryBlock::fromBase64Encoding): the size before the
    //   first "." is allocated as it reads; it must not be negative, nor more
    //   bytes than the characters after the "." make at 6 bits each.
    // - "audioSetup" (parsed as XML, then read by AudioDeviceManager when its
    //   root is DEVICESETUP): "audioDeviceBufferSize" a whole number within an
    //   int, "audioDeviceRate" with an exponent JUCE's number reading holds.
    // - "shouldMuteInput" a whole number within an int; "windowX" and
    //   "windowY" within 2^30 either side of 0, so that adding the window's
    //   size and a screen's place to them stays within an int.
    // The other values the wrapper only compares, keeps or writes back.
    static bool areSafeToUse (const juce::StringPairArray& values);

    // Removes the entry there, a link itself and never what it leads to, when
    // it is not safe to read: JUCE then finds no file, starts with the default
    // set-up and saves a new file in its place.
    static void setAsideIfUnsafe (const juce::File& file);
};
