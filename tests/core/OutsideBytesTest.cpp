/*
 * Regression tests that push malformed outside input through each way it enters: a bridge command
 * URL, a file name in the preset folder, a state block, a preset file and a host tempo. For each
 * reproducer the first test builds a fresh Target (a cleared test home, a processor with gain
 * moved to 0.75, and a preset manager), feeds the bytes to that entry and checks the entry's own
 * error result. It then requires the saved state to equal the state from before, byte for byte,
 * and its gain to match the value the processor holds. The second test checks that over-long
 * exponents read the same as their short forms through OutsideText::withBoundedExponent, a state
 * block and a setParameterValue command.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/OutsideText.h"
#include "core/PlatformFolders.h"
#include "core/TolvarAudioProcessor.h"
#include "editor/BridgeCommand.h"
#include "editor/BridgeScripts.h"
#include "presets/PresetManager.h"
#include "tests/dsp/ProcessorHarness.h"
#include "tests/support/TestHome.h"

// Bytes from outside that once crashed, corrupted or hung the plug-in. Each
// must now take the ordinary error path: a command that does nothing, a file
// left out of the list, a state block that is ignored, a preset that fails to
// parse, a tempo that counts as none.
namespace
{
using namespace std::string_literals;

enum class Entry
{
    command,      // bytes: the URL
    folderEntry,  // bytes: a file name in the preset folder
    stateBlock,   // bytes: the whole block
    presetFile,   // bytes: the file "Odd.xml"
    hostTempo     // bytes: the tempo, as text
};

struct Reproducer
{
    const char* what;
    Entry entry;
    std::string bytes;
};

// The layout setStateInformation reads here: a fixed four-byte header, the text's length as a
// little-endian 32-bit word, the text, and a closing zero. A 5-byte text gives the length bytes 05
// 00 00 00.
std::string block (const std::string& text)
{
    const auto n = (juce::uint32) text.size();
    return "\x56\x43\x32\x21"s + (char) (n & 0xff) + (char) ((n >> 8) & 0xff) + (char) ((n >> 16) & 0xff) + (char) (n >> 24)
         + text + '\0';
}

std::string repeat (const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Two state blocks write the header by hand: one declares 0x6F bytes though far fewer follow, and
// one declares exactly the 15 bytes of "<PARAMETERS>&#x" with no closing zero.
const Reproducer reproducers[] = {
    { "invalid UTF-8 in a saved name", Entry::command, "tolvar://savePreset?name=%E0et?nam" },
    { "invalid UTF-8 in a loaded name", Entry::command, "tolvar://loadPreset?name=%E0et?nam" },
    { "invalid UTF-8 in a deleted name", Entry::command, "tolvar://deletePreset?name=%E0et?nam" },
    { "a surrogate in a theme name", Entry::command, "tolvar://setTheme?name=%ED%A0%80" },
    { "a file name that is not UTF-8", Entry::folderEntry, "\xE0" "abcdefg.xml" },
    // Names JUCE would keep byte for byte and the list would then show, the
    // first as an empty name, the second as "A".
    { "a file name holding a surrogate", Entry::folderEntry, "\xED\xA0\x80.xml" },
    { "a file name holding an overlong letter", Entry::folderEntry, "\xC1\x81.xml" },
    { "invalid UTF-8 in a state block", Entry::stateBlock,
      "\x56\x43\x32\x21\x6F\x00\x00\x00"s + "<?m\xFF>\xFF\xFF\xFF\xFF\xFF\xFF?>" },
    { "invalid UTF-8 in a preset file", Entry::presetFile, "<P\xFA" },
    { "an instruction inside a preset's element", Entry::presetFile, "<Preset version=\"1\"><PARAMETERS/><?\?>a" },
    { "an instruction inside a state's element", Entry::stateBlock, block ("<PARAMETERS><?\?>a") },
    { "a tempo so slow the pattern never ends", Entry::hostTempo, "5e-303" },
    { "a tempo that is not a number", Entry::hostTempo, "nan" },
    { "an endless tempo", Entry::hostTempo, "inf" },
    { "a value given twice in a state block", Entry::stateBlock,
      block (declaration + " <PARAMETERS><PARAM id=\"gain\" value=\"1.0\" value=\"0.0\"/></PARAMETERS>") },
    { "a value given twice in a preset file", Entry::presetFile,
      "<Preset version=\"1\"><PARAMETERS><PARAM id=\"gain\" value=\"1.0\" value=\"0.0\"/></PARAMETERS></Preset>" },
    { "an entity that names itself", Entry::stateBlock,
      block ("<!DOCTYPE PARAMETERS [<!ENTITY e \"&xe;\">]><PARAMETERS>&e;</PARAMETERS>") },
    { "a hex reference at a state's end", Entry::stateBlock, "\x56\x43\x32\x21\x0F\x00\x00\x00<PARAMETERS>&#x"s },
    { "a hex reference at a preset's end", Entry::presetFile, "<Preset version=\"1\">&#x" },
    { "an unknown entity read again as markup in a preset", Entry::presetFile, "<Preset version=\"1\">&<a>&#x;</Preset>" },
    { "an unknown entity read again as markup in a state", Entry::stateBlock, block ("<PARAMETERS>&<a>&#x;</PARAMETERS>") },
    { "an unknown entity before a whole reference in a state", Entry::stateBlock, block ("<PARAMETERS>&<b>&#x41;</PARAMETERS>") },
    // A value tree sizes a "base64:" attribute's data by its own word: a
    // negative size ends the process, a huge one takes gigabytes.
    { "binary data of a negative size in a state", Entry::stateBlock, block ("<PARAMETERS base64:a=\"-1.\"/>") },
    { "binary data of a huge size in a preset", Entry::presetFile, "<Preset version=\"1\"><PARAMETERS base64:a=\"1000000000.AAAA\"/></Preset>" },
    { "an unknown entity before a whole reference in a preset", Entry::presetFile, "<Preset version=\"1\">&<b>&#x41;</Preset>" },
    { "a state with no room left for the PARAMs its save adds", Entry::stateBlock,
      block ("<PARAMETERS><PARAM id=\"gain\" value=\"0.5\"/>" + repeat ("<x/>", 1991) + "</PARAMETERS>") },
    { "a preset with no room left for the PARAMs its save adds", Entry::presetFile,
      "<Preset version=\"1\"><PARAMETERS><PARAM id=\"gain\" value=\"0.5\"/>" + repeat ("<x/>", 1991) + "</PARAMETERS></Preset>" },
    { "elements nested 100000 deep", Entry::presetFile,
      "<Preset version=\"1\"><PARAMETERS>" + repeat ("<PARAM>", 100000) + repeat ("</PARAM>", 100000) + "</PARAMETERS></Preset>" },
};

juce::File presetFolder()
{
    return PlatformFolders::getRoamingAppDataFolder().getChildFile ("Tolvar").getChildFile ("Presets");
}

juce::MemoryBlock stateOf (TolvarAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// Gives -1 when the state does not parse or holds no PARAM with id "gain".
float gainIn (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml != nullptr)
        if (const auto* param = xml->getChildByAttribute ("id", "gain"))
            return (float) param->getDoubleAttribute ("value", -1.0);
    return -1.0f;
}

// The processor the bytes reach, with gain away from its default so that a
// value taken from the bytes would show.
struct Target
{
    Target()
    {
        // setValueNotifyingHost takes a normalised value. before is captured after the move, so a
        // value taken from the bytes would differ from it.
        processor.apvts.getParameter ("gain")->setValueNotifyingHost (0.75f);
        before = stateOf (processor);
    }

    juce::StringArray runCommand (const std::string& url)
    {
        juce::StringArray replies;
        juce::String theme ("Industrial");
        // The URL's raw bytes go through fromUTF8 with their length. Every command reproducer must
        // then parse to Type::none, send no reply and leave the theme as it was.
        const auto command = BridgeCommand::parse (juce::String::fromUTF8 (url.data(), (int) url.size()));
        EXPECT_EQ (command.type, BridgeCommand::Type::none);
        command.execute (processor.apvts, presets, theme, [&] (const juce::String& script) { replies.add (script); });
        EXPECT_EQ (theme, "Industrial");
        return replies;
    }

    // Declared before processor, and members are built in declaration order, so the test home is
    // cleared before the processor and preset manager touch it.
    struct FreshHome
    {
        FreshHome() { TestHome::clear(); }
    } home;

    TolvarAudioProcessor processor;
    PresetManager presets { processor.apvts };
    juce::MemoryBlock before;
};

std::vector<float> gateOutput (FakePlayHead head)
{
    // Mix 0 leaves the dry input times the gate gain; a quarter-note gate.
    ProcessorHarness h { 48000.0, 512 };
    h.set ("mix", 0.0f);
    h.set ("tg_active", 1.0f);
    h.set ("tg_rate", 2.0f);
    h.prepare();
    h.usePlayHead (head);
    return h.runConstant (48000, 1.0f);
}
} // namespace

TEST (OutsideBytes, TakeTheErrorPathAndLeaveEverythingAsItWas)
{
    for (const auto& r : reproducers)
    {
        SCOPED_TRACE (r.what);
        Target target;

        switch (r.entry)
        {
            case Entry::command:
                EXPECT_TRUE (target.runCommand (r.bytes).isEmpty());
                // Not even an empty file or folder may appear in the preset folder.
                EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
                break;

            case Entry::folderEntry:
            {
                const auto folder = presetFolder().getFullPathName().toStdString();
                const auto path = folder + "/" + r.bytes;
                // Made with ::open on the byte path, so the odd name reaches the folder exactly as
                // given.
                const auto fd = ::open (path.c_str(), O_CREAT | O_WRONLY, 0644);
                ASSERT_GE (fd, 0);
                ASSERT_EQ (::write (fd, "keep", 4), 4);
                ::close (fd);
                ASSERT_TRUE (presetFolder().getChildFile ("Kept.xml").replaceWithText ("x"));

                juce::StringArray replies;
                juce::String theme;
                BridgeCommand::parse ("tolvar://requestPresetList")
                    .execute (target.processor.apvts, target.presets, theme, [&] (const juce::String& s) { replies.add (s); });
                // Kept.xml is the control: the list must hold that name alone.
                EXPECT_EQ (replies, juce::StringArray (BridgeScripts::presetList (juce::StringArray ("Kept")))) << replies.joinIntoString ("\n");

                struct stat info {};
                // The odd entry is only left out of the list: it keeps its 4 bytes and is neither
                // deleted nor rewritten.
                EXPECT_EQ (::stat (path.c_str(), &info), 0);
                EXPECT_EQ (info.st_size, 4);
                break;
            }

            case Entry::stateBlock:
                // Nothing is checked here; a block that took effect would show in the state
                // compared below.
                target.processor.setStateInformation (r.bytes.data(), (int) r.bytes.size());
                break;

            case Entry::presetFile:
            {
                const auto file = presetFolder().getChildFile ("Odd.xml");
                ASSERT_TRUE (file.replaceWithData (r.bytes.data(), r.bytes.size()));
                auto result = juce::Result::ok();
                // loadPreset gives this one message both when parsing fails and when the state
                // would not fit if written back, so oversized and deeply nested presets must
                // report it too.
                EXPECT_FALSE (target.presets.loadPreset ("Odd", result));
                EXPECT_EQ (result.getErrorMessage(), "Failed to parse preset XML");
                break;
            }

            case Entry::hostTempo:
            {
                const auto bpm = std::stod (r.bytes);
                // The gate's output with the odd tempo must match, sample for sample, a play head
                // that reports no tempo.
                const auto heard = gateOutput (FakePlayHead::playing (bpm, -48000));
                const auto withoutTempo = gateOutput (FakePlayHead::playing ({}, -48000));
                EXPECT_EQ (heard, withoutTempo);
                break;
            }
        }

        // What plays and what the next save holds agree, and nothing changed.
        const auto after = stateOf (target.processor);
        // Comparing the whole saved state catches a change to any parameter, and the gain check
        // ties what a save holds to the value the processor plays with.
        EXPECT_EQ (after, target.before);
        EXPECT_FLOAT_EQ (gainIn (after), target.processor.apvts.getRawParameterValue ("gain")->load());
    }
}

// JUCE sums an exponent's digits in an int: a number whose exponent has more
// digits than that holds must still read as what it means, from every entry.
TEST (OutsideBytes, HugeExponentsReadAsTheirLimits)
{
    struct Case
    {
        const char* text;
        const char* meaning; // the same number with a short exponent
    };

    const Case cases[] = {
        { "-16e39999961853027", "-16e999" },
        { "1e+00000000000000000000003", "1e3" },
        { "0.5E-99999999999", "0.5E-999" },
        { " 2.5e123456789012", " 2.5e999" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The rewritten text must parse to the same double as the short-exponent form.
        EXPECT_EQ (OutsideText::withBoundedExponent (c.text).getDoubleValue(), juce::String (c.meaning).getDoubleValue());

        const auto gainFrom = [] (const juce::String& text)
        {
            // A new processor per call, so one load cannot carry over into the next.
            TolvarAudioProcessor processor;
            const auto state = block ("<PARAMETERS><PARAM id=\"gain\" value=\"" + text.toStdString() + "\"/></PARAMETERS>");
            processor.setStateInformation (state.data(), (int) state.size());
            return processor.apvts.getRawParameterValue ("gain")->load();
        };
        EXPECT_EQ (gainFrom (c.text), gainFrom (c.meaning));

        const auto command = BridgeCommand::parse (juce::String ("tolvar://setParameterValue?id=gain&val=") + c.text);
        EXPECT_EQ (command.value, (float) juce::String (c.meaning).getDoubleValue());
    }

    // Text needing no change comes back identical: a plain number, a short-enough exponent, text
    // with no number, a malformed number and the empty string.
    for (const auto* untouched : { "0.75", "1e4000", "abc", "1.2.3e999999999", "" })
        EXPECT_EQ (OutsideText::withBoundedExponent (untouched), untouched);
}
