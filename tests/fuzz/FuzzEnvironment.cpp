/*
 * Holds what every fuzz target shares for the whole run and the checks they report findings
 * through. Construction installs a test home, starts JUCE, builds the processor, prepares it at 48
 * kHz with 512-sample blocks and snapshots its state, so restoreDefaults can reset each input
 * cheaply. requireCheckAgreesWithSave loads a state, saves it, and compares ParameterState's fit
 * check with whether OutsideText can parse what was saved. File helpers use POSIX calls so that
 * name bytes pass through unchanged. isWellFormedUtf8 decides which inputs may become
 * juce::String.
 */
#include "tests/fuzz/FuzzEnvironment.h"

#include "core/OutsideText.h"
#include "core/ParameterState.h"
#include "core/PlatformFolders.h"
#include "tests/support/TestHome.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// Home is the first member, so this runs before juceInitialiser, processor and presetFolder are
// built, and all of them see the test home.
FuzzEnvironment::Home::Home() { TestHome::install(); }

FuzzEnvironment& FuzzEnvironment::get()
{
    // Never destroyed: libFuzzer may leave through exit() from any input.
    static auto* environment = new FuzzEnvironment();
    return *environment;
}

FuzzEnvironment::FuzzEnvironment()
    : presetFolder (PlatformFolders::getRoamingAppDataFolder().getChildFile ("Tolvar").getChildFile ("Presets"))
{
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    // The snapshot is taken after prepareToPlay, so restoring it gives the state of a prepared
    // processor.
    defaultState = processor.apvts.copyState();
}

void FuzzEnvironment::restoreDefaults()
{
    // What loading the processor's own state does, without reading it as XML
    // again for every input.
    processor.apvts.replaceState (defaultState.createCopy());
}

void FuzzEnvironment::requireCheckAgreesWithSave (const juce::XmlElement& state)
{
    auto& parameters = processor.apvts;
    // The check runs on the incoming XML, before the load replaces anything.
    const bool fits = ParameterState::fitsWhenWrittenBack (state, parameters);

    parameters.replaceState (ParameterState::fromXml (state, parameters));
    auto saved = parameters.copyState().createXml();

    const auto texts = ParameterState::savedTexts (std::move (saved));

    bool readBack = true;
    size_t longest = 0;
    for (const auto* text : { &texts.block, &texts.presetWithMostBytes, &texts.presetWithMostEquals })
    {
        // readBack stays true only if all three saved texts parse; longest keeps the largest size
        // for the limit test below.
        readBack = readBack && OutsideText::parseXml (static_cast<const char*> (text->getData()), text->getSize()) != nullptr;
        longest = std::max (longest, text->getSize());
    }

    // This happens before either failure, so the processor is back at its defaults on every
    // return.
    restoreDefaults();

    if (fits && ! readBack)
        fail ("a state the round-trip check accepted was saved as one the reader refuses");

    // The check gives every value the room of the widest number, which only
    // tells where a text comes that near the length limit.
    const auto room = (size_t) processor.getParameters().size() * (size_t) ParameterState::widestValueText;
    if (! fits && readBack && longest + room <= OutsideText::maxTextBytes)
        fail ("a state the round-trip check refused was saved as one the reader accepts");
}

std::vector<float> FuzzEnvironment::parameterValues() const
{
    std::vector<float> values;
    for (const auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

void FuzzEnvironment::requireSameValues (const std::vector<float>& expected, const std::vector<float>& actual,
                                         const char* what)
{
    const auto& parameters = get().processor.getParameters();

    // Only the indices both vectors have are compared.
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i)
    {
        // A skewed range converts back with an error of a few float steps.
        if (! (std::abs (expected[i] - actual[i]) <= 1.0e-4f))
        {
            // The report names the parameter ID when the parameter is ranged, and otherwise its
            // index.
            const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (parameters[(int) i]);
            fail (juce::String (what) + ": " + (parameter != nullptr ? parameter->getParameterID() : juce::String ((int) i))
                  + " was " + juce::String (expected[i]) + ", then " + juce::String (actual[i]));
        }
    }
}

void FuzzEnvironment::fail (const juce::String& message)
{
    std::fprintf (stderr, "==FINDING== %s\n", message.toRawUTF8());
    std::fflush (stderr);
    // abort ends the process as a crash, which libFuzzer records together with the input.
    std::abort();
}

void FuzzEnvironment::emptyFolder (const juce::File& folder)
{
    const std::string path = folder.getFullPathName().toStdString();

    if (auto* dir = ::opendir (path.c_str()))
    {
        while (const auto* entry = ::readdir (dir))
        {
            const std::string name = entry->d_name;
            // Each name is passed to unlink as raw bytes, and its result is not checked.
            if (name != "." && name != "..")
                ::unlink ((path + "/" + name).c_str());
        }

        ::closedir (dir);
    }
}

bool FuzzEnvironment::writeRawFile (const juce::File& folder, const std::vector<char>& name,
                                    const std::uint8_t* data, std::size_t size)
{
    const std::string path = folder.getFullPathName().toStdString() + "/" + std::string (name.begin(), name.end());
    // O_TRUNC empties an existing file of the same name; a size of zero leaves an empty file and
    // returns true.
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;

    bool ok = true;
    // write may take fewer bytes than asked, so the loop continues from where it stopped; a return
    // of zero or less ends it with false.
    while (size > 0 && ok)
    {
        const auto written = ::write (fd, data, size);
        ok = written > 0;
        if (ok)
        {
            data += written;
            size -= (std::size_t) written;
        }
    }

    ::close (fd);
    return ok;
}

bool FuzzEnvironment::isWellFormedUtf8 (const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size;)
    {
        const auto lead = data[i];
        std::size_t length = 0;
        std::uint32_t codePoint = 0, minimum = 0;

        // Lead bytes 0x80–0xBF (a lone continuation byte) and 0xF8 and above fall to the final
        // else and are rejected.
        if (lead < 0x80)        { ++i; continue; }
        if ((lead & 0xe0) == 0xc0) { length = 2; codePoint = lead & 0x1fu; minimum = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { length = 3; codePoint = lead & 0x0fu; minimum = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { length = 4; codePoint = lead & 0x07u; minimum = 0x10000; }
        else return false;

        // Written as size - i rather than i + length, so the sum cannot wrap; a sequence cut short
        // at the end is rejected.
        if (size - i < length)
            return false;

        for (std::size_t k = 1; k < length; ++k)
        {
            if ((data[i + k] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (data[i + k] & 0x3fu);
        }

        // Example: C0 80 decodes to 0, which is below the minimum 0x80, so it is rejected as
        // overlong; ED A0 80 decodes to 0xD800, a surrogate, so it is rejected.
        if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += length;
    }

    return true;
}
