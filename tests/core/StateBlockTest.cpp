/*
 * Tests the processor's saved state block, whose layout is a four-byte magic, a four-byte
 * little-endian length of the text, the XML text, and one zero byte after it. getStateInformation
 * writes the block and setStateInformation reads it. Local helpers build blocks byte by byte, wrap
 * elements in the XML declaration and read parameters as raw or normalised values. The tests check
 * the exact layout of a fresh save, round trips and host notification, whole-block rejection of
 * malformed input, and the looser forms the frame accepts. They also cover partial, non-numeric
 * and duplicated parameter lists, and the size bounds found by LargestStates, including presets
 * saved under the longest file name.
 */
#include <gtest/gtest.h>

#include "core/OutsideText.h"
#include "core/ParameterState.h"
#include "core/TolvarAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/core/ParameterTable.h"
#include "tests/support/LargestStates.h"
#include "tests/support/TestHome.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr juce::uint32 magic = 0x21324356; // "VC2!" as little-endian bytes
// Every saved text starts with this declaration, one space, then the root element, as the first
// test checks.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Each call returns a new block, so two saves can be compared byte for byte with ==.
juce::MemoryBlock stateOf (TolvarAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// A block byte by byte: magic, length field, text and, optionally, the 0 terminator.
juce::MemoryBlock frame (juce::uint32 magicField, juce::uint32 lengthField, const std::string& text, bool terminator = true)
{
    juce::MemoryBlock block;
    // The bytes are written low byte first whatever the host's byte order, so 0x01020304 becomes
    // 04 03 02 01.
    const auto putLittleEndian = [&block] (juce::uint32 v)
    {
        const char bytes[] = { (char) (v & 0xff), (char) ((v >> 8) & 0xff), (char) ((v >> 16) & 0xff), (char) (v >> 24) };
        block.append (bytes, 4);
    };
    putLittleEndian (magicField);
    putLittleEndian (lengthField);
    block.append (text.data(), text.size());
    // The terminator is appended after the text and is not counted in the length field.
    if (terminator)
        block.append ("", 1);
    return block;
}

// Builds the well-formed frame: the length field equals the text size and the terminator is
// present, so a 40-byte text gives a 49-byte block.
juce::MemoryBlock frame (const std::string& text)
{
    return frame (magic, (juce::uint32) text.size(), text);
}

// One space between declaration and element, matching what a save writes.
std::string xmlText (const std::string& element)
{
    return declaration + " " + element;
}

// Each parameter at the value in its range that JUCE writes with the most characters.
void moveToWidestValues (TolvarAudioProcessor& processor)
{
    for (auto* each : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);
        float widest = 0.0f;
        int widestLength = -1;
        // Samples 1001 evenly spaced normalised points from 0 to 1. The strict > keeps the
        // earliest of several equally long texts.
        for (int step = 0; step <= 1000; ++step)
        {
            const auto normalised = (float) step / 1000.0f;
            // Measures the text juce::var gives for the denormalised value, the same measure the
            // widest-value test uses.
            if (const auto length = juce::var (parameter->convertFrom0to1 (normalised)).toString().length(); length > widestLength)
            {
                widest = normalised;
                widestLength = length;
            }
        }
        // Goes through the host notification path so both the raw value and the state tree follow
        // the new value.
        parameter->setValueNotifyingHost (widest);
    }
}

float raw (TolvarAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// Takes a normalised 0..1 value, so the raw value it produces depends on each parameter's range.
void setNormalised (TolvarAudioProcessor& processor, const char* id, float value)
{
    processor.apvts.getParameter (id)->setValueNotifyingHost (value);
}

// Counts host change callbacks per parameter index; the map's size is the number of distinct
// parameters that changed.
struct ParameterChangeCounter final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::map<int, int> changes;
};
} // namespace

TEST (StateBlock, FreshProcessorWritesTheFramedParameterTree)
{
    TolvarAudioProcessor processor;
    const auto block = stateOf (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    const auto size = block.getSize();

    // More than 9 bytes means an 8-byte header, at least one text byte and the terminator.
    ASSERT_GT (size, 9u);
    // The first four bytes are the magic written low byte first.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // Reads the length field little-endian; it must equal the size less the 8 header bytes and the
    // 1 terminator.
    const auto length = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8)
                        | ((juce::uint32) bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    EXPECT_EQ (length, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    // The text is taken by the length field alone, so the terminator is excluded.
    const std::string text (reinterpret_cast<const char*> (bytes + 8), length);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    // The whole state is written on one line.
    EXPECT_EQ (text.find_first_of ("\r\n"), std::string::npos);
    // rfind from position 0 succeeds only if the text starts with the declaration and the root
    // tag.
    EXPECT_EQ (text.rfind (declaration + " <PARAMETERS>", 0), 0u) << text.substr (0, 80);
    // 13 is the length of the closing root tag, so the text ends exactly with it.
    EXPECT_EQ (text.substr (text.size() - 13), "</PARAMETERS>");

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 0);
    // One child per parameter, 77 in all.
    ASSERT_EQ (xml->getNumChildElements(), 77);

    std::set<juce::String> ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        const auto id = child->getStringAttribute ("id");
        ASSERT_NE (processor.apvts.getParameter (id), nullptr) << id;
        // Each written value, read back as a float, equals the parameter's live raw value.
        EXPECT_EQ ((float) child->getDoubleAttribute ("value"), raw (processor, id.toRawUTF8())) << id;
        ids.insert (id);
    }
    // No id is written twice.
    EXPECT_EQ (ids.size(), 77u);

    // The numbers as JUCE writes them.
    EXPECT_NE (text.find ("<PARAM id=\"gain\" value=\"1.0\"/>"), std::string::npos);
    // Whole numbers are written with a trailing ".0".
    EXPECT_NE (text.find ("<PARAM id=\"filter_a_cutoff\" value=\"20000.0\"/>"), std::string::npos);
    EXPECT_NE (text.find ("<PARAM id=\"sc_target\" value=\"2.0\"/>"), std::string::npos);
    EXPECT_NE (text.find ("<PARAM id=\"sc_threshold\" value=\"-24.0\"/>"), std::string::npos);
}

TEST (StateBlock, ReplacesPreviousContentsOfTheDestination)
{
    TolvarAudioProcessor processor;
    // The destination is pre-filled with 100000 zero bytes; the save must replace them rather than
    // append, so the result equals a fresh save.
    juce::MemoryBlock block (100000, true);
    processor.getStateInformation (block);
    EXPECT_EQ (block, stateOf (processor));
}

TEST (StateBlock, RoundTripRestoresEveryValueAndTellsTheHost)
{
    TolvarAudioProcessor source;
    for (const auto& row : ParameterTable::rows)
    {
        auto* param = source.apvts.getParameter (row.id);
        // Moves each parameter away from its default: a default below 0.5 goes to 0.8, anything
        // else to 0.2.
        setNormalised (source, row.id, param->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
    }
    const auto block = stateOf (source);

    TolvarAudioProcessor restored;
    ParameterChangeCounter counter;
    restored.addListener (&counter);
    restored.setStateInformation (block.getData(), (int) block.getSize());
    restored.removeListener (&counter);

    for (const auto& row : ParameterTable::rows)
    {
        SCOPED_TRACE (row.id);
        // Proves the restored value came from the block, not from the restored processor's
        // defaults.
        EXPECT_NE (raw (restored, row.id), row.defaultValue);
        EXPECT_EQ (raw (restored, row.id), raw (source, row.id));
    }
    // Every one of the 77 parameters must have been reported to the listener.
    EXPECT_EQ (counter.changes.size(), 77u);
    // Saving the restored processor must reproduce the source's block byte for byte.
    EXPECT_EQ (stateOf (restored), block);
}

TEST (StateBlock, IgnoresMalformedBlocksWhole)
{
    const auto good = xmlText (R"(<PARAMETERS><PARAM id="gain" value="0.5"/></PARAMETERS>)");
    const auto goodBlock = frame (good);

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };

    // "header only" declares 5 text bytes but has none. The all-ones length is -1 when read as
    // signed. Cutting 13 bytes drops the closing root tag. The two Preset cases are well-formed
    // XML with the wrong root.
    const Case cases[] = {
        { "empty", {} },
        { "header only, 8 bytes", frame (magic, 5, "", false) },
        { "other magic", frame (0x22324356, (juce::uint32) good.size(), good) },
        { "magic in big-endian order", frame (0x56433221, (juce::uint32) good.size(), good) },
        { "length 0", frame (magic, 0, good) },
        { "negative length", frame (magic, 0xffffffff, good) },
        { "length cuts the XML short", frame (magic, (juce::uint32) good.size() - 13, good) },
        { "text is not XML", frame ("gain=0.5") },
        { "preset file root", frame (xmlText (R"(<Preset><PARAM id="gain" value="0.5"/></Preset>)")) },
        { "parameter tree inside another root",
          frame (xmlText (R"(<Preset><PARAMETERS><PARAM id="gain" value="0.5"/></PARAMETERS></Preset>)")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TolvarAudioProcessor processor;
        // Moves drive off its default, so a rejected block that still reset parameters would
        // change the state.
        setNormalised (processor, "drive", 0.5f);
        const auto before = stateOf (processor);

        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());
        // Both the saved bytes and gain, whose default raw value is 1.0, must be untouched.
        EXPECT_EQ (stateOf (processor), before);
        EXPECT_EQ (raw (processor, "gain"), 1.0f);
    }

    // The well-formed block the cases were cut from is accepted.
    TolvarAudioProcessor processor;
    // Accepting the uncut text proves that each case above fails only because of its change.
    processor.setStateInformation (goodBlock.getData(), (int) goodBlock.getSize());
    EXPECT_EQ (raw (processor, "gain"), 0.5f);

    // A null pointer with no bytes is simply nothing.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (raw (processor, "gain"), 0.5f);
}

TEST (StateBlock, AcceptsWhatTheFrameAllows)
{
    const auto text = xmlText (R"(<PARAMETERS><PARAM id="gain" value="0.5"/></PARAMETERS>)");
    const auto lowerCase = xmlText (R"(<parameters><PARAM id="gain" value="0.5"/></parameters>)");

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        int unread = 0; // bytes at the end that are not the host's
    };

    // In the third case the size passed to the reader excludes the 0xFF byte, so the reader must
    // stop at the given size even though the length field claims one byte more.
    const Case cases[] = {
        { "length beyond the data", frame (magic, (juce::uint32) text.size() + 1000, text, false) },
        { "length beyond the data, terminated", frame (magic, (juce::uint32) text.size() + 1000, text) },
        { "length beyond the data, a byte that is not text past it", frame (magic, (juce::uint32) text.size() + 1, text + "\xFF", false), 1 },
        { "no terminator", frame (magic, (juce::uint32) text.size(), text, false) },
        { "lower-case root", frame (lowerCase) },
        { "no declaration", frame (R"(<PARAMETERS><PARAM id="gain" value="0.5"/></PARAMETERS>)") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TolvarAudioProcessor processor;
        // unread shortens the size handed to setStateInformation, leaving trailing bytes outside
        // the host's data.
        processor.setStateInformation (c.block.getData(), (int) c.block.getSize() - c.unread);
        EXPECT_EQ (raw (processor, "gain"), 0.5f);

        // Whatever the stored tag's letter case, the next save writes the usual one.
        EXPECT_EQ (processor.apvts.state.getType().toString(), "PARAMETERS");
    }
}

TEST (StateBlock, AppliesOnlyTheParametersItNames)
{
    TolvarAudioProcessor processor;
    setNormalised (processor, "drive", 0.5f);
    const float drive = raw (processor, "drive");

    // Holds an unknown id, two in-range values and a gain above its range.
    const auto block = frame (xmlText (R"(<PARAMETERS>)"
                                       R"(<PARAM id="no_such_parameter" value="0.7"/>)"
                                       R"(<PARAM id="mix" value="0.25"/>)"
                                       R"(<PARAM id="tg_pattern" value="5"/>)"
                                       R"(<PARAM id="gain" value="7.5"/>)"
                                       R"(</PARAMETERS>)"));
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (raw (processor, "mix"), 0.25f);
    EXPECT_EQ (raw (processor, "tg_pattern"), 5.0f);
    // 7.5 is above gain's range and is stored as 2.0.
    EXPECT_EQ (raw (processor, "gain"), 2.0f); // clamped to its range
    // The unknown id is dropped without creating a parameter.
    EXPECT_EQ (processor.apvts.getParameter ("no_such_parameter"), nullptr);

    // Parameters the block leaves out go back to their defaults, as a host
    // expects of a project saved before they existed.
    EXPECT_NE (drive, 1.0f);
    EXPECT_EQ (raw (processor, "drive"), 1.0f);
}

TEST (StateBlock, NotANumberFallsBackToTheDefault)
{
    TolvarAudioProcessor processor;
    // Both values start off their defaults, so a fallback to the default is visible.
    setNormalised (processor, "gain", 0.25f);
    setNormalised (processor, "exhaustion", 1.0f);

    // Spellings of nan in any case and sign reset to the default; the infinities end at the ends
    // of the range.
    const auto block = frame (xmlText (R"(<PARAMETERS>)"
                                       R"(<PARAM id="gain" value="nan"/>)"
                                       R"(<PARAM id="exhaustion" value="NaN"/>)"
                                       R"(<PARAM id="limiter_ceiling" value="-nan"/>)"
                                       R"(<PARAM id="drive" value="inf"/>)"
                                       R"(<PARAM id="mix" value="-inf"/>)"
                                       R"(</PARAMETERS>)"));
    processor.setStateInformation (block.getData(), (int) block.getSize());

    // Gain and exhaustion return to their defaults, 1.0 and 0.0, and limiter_ceiling to -0.1.
    EXPECT_EQ (raw (processor, "gain"), 1.0f);
    EXPECT_EQ (raw (processor, "exhaustion"), 0.0f);
    EXPECT_NEAR (raw (processor, "limiter_ceiling"), -0.1f, 1e-5f);
    // Positive infinity ends at drive's maximum of 20 and negative infinity at mix's minimum of 0.
    EXPECT_EQ (raw (processor, "drive"), 20.0f);
    EXPECT_EQ (raw (processor, "mix"), 0.0f);
    // The re-saved state holds no nan text in any letter case.
    EXPECT_EQ (stateOf (processor).toString().indexOfIgnoreCase ("nan"), -1);
}

// Whatever is accepted comes back from its own save, as a block and as a
// preset under the longest name a file can have: the save adds the PARAMs
// the state leaves out, and may grow what it keeps by escaping it.
TEST (StateBlock, TheLargestAcceptedStatesComeBackFromTheirSave)
{
    // Only the reader's parameter tree is used, to judge acceptance without changing any
    // processor.
    const TolvarAudioProcessor reader;
    // Starts the preset tests from an empty preset home.
    TestHome::clear();

    for (const auto& shape : LargestStates::shapes())
    {
        SCOPED_TRACE (shape.name);

        // Pins the boundary: filler 0 is accepted, low is the largest accepted and low + 1 is
        // refused.
        ASSERT_TRUE (LargestStates::accepted (shape.text (0), reader.apvts));
        const auto low = LargestStates::largestAccepted (shape, reader.apvts);
        const auto high = low + 1;
        ASSERT_FALSE (LargestStates::accepted (shape.text (high), reader.apvts));

        TolvarAudioProcessor processor;
        setNormalised (processor, "drive", 0.5f);
        const auto before = stateOf (processor);
        const auto refused = LargestStates::frame (shape.text (high));
        // A state one step too large must be refused as a whole, leaving the earlier save
        // unchanged.
        processor.setStateInformation (refused.getData(), (int) refused.getSize());
        EXPECT_EQ (stateOf (processor), before);

        // The filler changes nothing the smallest state of the shape sets.
        TolvarAudioProcessor smallest;
        const auto smallestBlock = LargestStates::frame (shape.text (0));
        smallest.setStateInformation (smallestBlock.getData(), (int) smallestBlock.getSize());

        const auto largest = LargestStates::frame (shape.text (low));
        processor.setStateInformation (largest.getData(), (int) largest.getSize());
        for (const auto& row : ParameterTable::rows)
            EXPECT_EQ (raw (processor, row.id), raw (smallest, row.id)) << row.id;

        const auto saved = stateOf (processor);
        TolvarAudioProcessor restored;
        // Moves gain off the saved value, so only a real load makes the re-saved block match.
        setNormalised (restored, "gain", 0.9f);
        restored.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (stateOf (restored), saved);

        // The preset's name adds its own "=", or its own bytes once escaped.
        // The longest that saves: JUCE writes through a temporary file named
        // ".", the name, "_temp", eight hex digits and ".xml", in 255 bytes.
        PresetManager presets (processor.apvts);
        for (const auto sign : { '=', '"' })
        {
            // 237 name bytes, plus "." (1), "_temp" (5), eight hex digits (8) and ".xml" (4), give
            // exactly 255.
            const juce::String name (std::string (237, sign).c_str());
            auto result = juce::Result::ok();
            ASSERT_TRUE (presets.savePreset (name, result)) << result.getErrorMessage();
            // Changes gain between save and load, so the comparison proves the preset was applied.
            setNormalised (processor, "gain", 0.9f);
            ASSERT_TRUE (presets.loadPreset (name, result)) << name << ": " << result.getErrorMessage();
            EXPECT_EQ (stateOf (processor), saved);
            // Deleted so the next sign, and the next shape, start without this preset.
            presets.deletePreset (name, result);
        }

        // Still saved as a state that loads once every value is one that
        // JUCE writes at its widest.
        moveToWidestValues (processor);
        const auto moved = stateOf (processor);
        // readBlock must still return a tree for the state with every value at its widest text.
        EXPECT_NE (ParameterState::readBlock (moved.getData(), (int) moved.getSize(), reader.apvts), nullptr);
        const juce::String name (std::string (237, '"').c_str());
        auto result = juce::Result::ok();
        ASSERT_TRUE (presets.savePreset (name, result)) << result.getErrorMessage();
        EXPECT_TRUE (presets.loadPreset (name, result)) << result.getErrorMessage();
        presets.deletePreset (name, result);
    }
}

// The round-trip check gives every parameter's value the room of the widest
// text JUCE writes for a float; no float, and no value of a parameter, is
// written wider.
TEST (StateBlock, NoValueIsWrittenWiderThanTheRoomTheCheckGivesIt)
{
    size_t widest = 0;
    const auto measure = [&widest] (float value)
    {
        // Measures the text juce::var writes for the float, the form a saved value takes.
        widest = std::max (widest, (size_t) juce::var (value).toString().length());
    };

    // Covers each exponent from -149 to 127 with 1024 mantissa steps and both signs: 277 × 1024 ×
    // 2 = 567,296 floats.
    for (int exponent = -149; exponent <= 127; ++exponent)
        for (int step = 0; step < 1024; ++step)
            for (const auto sign : { 1.0f, -1.0f })
                measure (sign * std::ldexp (1.0f + (float) step / 1024.0f, exponent));

    const TolvarAudioProcessor processor;
    // Adds each ranged parameter's values at 4097 evenly spaced normalised points.
    for (const auto* each : processor.getParameters())
        if (const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (each))
            for (int step = 0; step <= 4096; ++step)
                measure (parameter->convertFrom0to1 ((float) step / 4096.0f));

    // Equality, not just at most, so widestValueText is exactly the largest width found.
    EXPECT_EQ (widest, (size_t) ParameterState::widestValueText);
}

// JUCE connects each child that names a parameter in turn, so the last of
// two for one id is the one the parameter reads and the save writes.
TEST (StateBlock, OfTwoChildrenForOneParameterTheLastIsReadAndWrittenAsJuceWritesItsValue)
{
    TolvarAudioProcessor processor;
    const auto block = frame (xmlText (R"(<PARAMETERS>)"
                                       R"(<PARAM id="mix" value="0.25"/>)"
                                       R"(<PARAM id="mix" value="75e-2"/>)"
                                       R"(</PARAMETERS>)"));
    // The second child spells 0.75 in exponent form.
    processor.setStateInformation (block.getData(), (int) block.getSize());

    // The later child wins.
    EXPECT_EQ (raw (processor, "mix"), 0.75f);

    juce::StringArray mixValues;
    for (const auto& child : processor.apvts.copyState())
        if (child.getProperty ("id") == "mix")
            mixValues.add (child.getProperty ("value").toString());

    // Both children stay in the tree, and the second now holds the value as JUCE writes it.
    ASSERT_EQ (mixValues.size(), 2);
    EXPECT_EQ (mixValues[1].toStdString(), "0.75");
}

// The parameters a state leaves out are added where JUCE's own loading adds
// them: after the state's children, sorted by id.
TEST (StateBlock, LeftOutParametersAreSavedInTheOrderJuceAddsThem)
{
    // No declaration; the same text feeds both the block and replaceState.
    const std::string state = R"(<PARAMETERS><PARAM id="mix" value="0.25"/><PARAM id="drive" value="2"/></PARAMETERS>)";
    const auto idsOf = [] (const juce::ValueTree& tree)
    {
        std::vector<std::string> ids;
        for (const auto& child : tree)
            ids.push_back (child.getProperty ("id").toString().toStdString());
        return ids;
    };

    TolvarAudioProcessor loaded;
    const auto block = frame (xmlText (state));
    loaded.setStateInformation (block.getData(), (int) block.getSize());

    TolvarAudioProcessor byJuce;
    // replaceState is JUCE's own loading path and gives the reference order.
    byJuce.apvts.replaceState (juce::ValueTree::fromXml (state));

    const auto ids = idsOf (loaded.apvts.copyState());
    // The 75 left-out parameters are added to the 2 given, for 77.
    EXPECT_EQ (ids.size(), 77u);
    EXPECT_EQ (ids, idsOf (byJuce.apvts.copyState()));
}

// A preset is written with each element on its own line, indented: a state
// of many elements near the limit is held to that, so that the preset it
// saves under the longest name loads again.
TEST (StateBlock, TheLargestAcceptedStateOfManyElementsSavesAPresetThatLoads)
{
    const TolvarAudioProcessor reader;
    TestHome::clear();

    // As many elements as the bound on markup leaves room for, and a value
    // filling the rest.
    const LargestStates::Shape shape { "ManyElements", [] (int n)
    {
        // Fixes 1900 empty elements and grows one attribute value of n letters; n is the filler
        // LargestStates varies.
        return R"(<PARAMETERS><PARAM id="gain" value="0.5"/>)" + LargestStates::repeat ("<x/>", 1900)
             + "<x v='" + std::string ((size_t) n, 'v') + "'/></PARAMETERS>";
    } };

    const auto low = LargestStates::largestAccepted (shape, reader.apvts);
    // A positive bound means the 1900 elements leave room for some filler.
    ASSERT_GT (low, 0);

    TolvarAudioProcessor processor;
    const auto largest = LargestStates::frame (shape.text (low));
    processor.setStateInformation (largest.getData(), (int) largest.getSize());
    ASSERT_EQ (raw (processor, "gain"), 0.5f);
    // Widest values make the saved preset as large as this state can get.
    moveToWidestValues (processor);
    const auto saved = stateOf (processor);

    PresetManager presets (processor.apvts);
    // Each quote is escaped when written, so this name takes more bytes in the file than its 237
    // characters.
    const juce::String name (std::string (237, '"').c_str());
    auto result = juce::Result::ok();
    ASSERT_TRUE (presets.savePreset (name, result)) << result.getErrorMessage();
    // Changes gain before loading, so the comparison proves the preset was applied.
    setNormalised (processor, "gain", 0.9f);
    ASSERT_TRUE (presets.loadPreset (name, result)) << result.getErrorMessage();
    EXPECT_EQ (stateOf (processor), saved);
    presets.deletePreset (name, result);
}
