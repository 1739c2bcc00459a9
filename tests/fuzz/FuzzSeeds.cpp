// Writes the starting corpora of the fuzz targets from the product's own
// writers: saved states and presets of a default and a changed processor, and
// the command lines of the bridge's tests.
//
//   TolvarFuzzSeeds <corpus folder> <bridge test source>
//
// makes <corpus folder>/state, /preset, /bridge, /process, /text, /settings
// and /component.
#include "tests/fuzz/ComponentHost.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include <cstdio>
#include <iterator>

namespace
{
void write (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
{
    folder.createDirectory();
    if (! folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()))
        FuzzEnvironment::fail ("cannot write seed " + folder.getChildFile (name).getFullPathName());
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// A component state as JUCE's wrapper frames it: the product's block, a zero,
// the private section, its size and the identifier.
juce::MemoryBlock withPrivateSection (const juce::MemoryBlock& product, const juce::MemoryBlock& section,
                                      juce::int64 claimedSize)
{
    juce::MemoryOutputStream out;
    out.write (product.getData(), product.getSize());
    out.writeInt64 (0);
    out.write (section.getData(), section.getSize());
    out.writeInt64 (claimedSize);
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

// A component seed: the stream byte (see ComponentStateFuzzer.cpp), then the state.
juce::MemoryBlock componentSeed (const juce::MemoryBlock& state, std::uint8_t streamByte = 0)
{
    juce::MemoryBlock seed (&streamByte, 1);
    seed.append (state.getData(), state.getSize());
    return seed;
}

// Every parameter away from its default, at a value of its own.
void changeEveryParameter (TolvarAudioProcessor& processor)
{
    int index = 0;
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost ((float) ((index++ * 37) % 101) / 100.0f);
}

// The quoted "tolvar://..." strings of a test source, escapes left as written
// except \" and \\.
juce::StringArray commandsIn (const juce::File& source)
{
    juce::StringArray commands;
    const auto text = source.loadFileAsString();

    for (int start = text.indexOf ("\"tolvar:"); start >= 0; start = text.indexOf (start + 1, "\"tolvar:"))
    {
        juce::String command;
        for (int i = start + 1; i < text.length() && text[i] != '"' && text[i] != '\n'; ++i)
        {
            if (text[i] == '\\' && (text[i + 1] == '"' || text[i + 1] == '\\'))
                ++i;
            command += juce::String::charToString (text[i]);
        }
        commands.addIfNotAlreadyThere (command);
    }

    return commands;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <corpus folder> <bridge test source>\n", argv[0]);
        return 2;
    }

    const juce::File corpus (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File bridgeTest (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    auto& env = FuzzEnvironment::get();
    auto& processor = env.processor;
    auto result = juce::Result::ok();

    for (const auto& [name, changed] : { std::pair { "default", false }, std::pair { "changed", true } })
    {
        env.restoreDefaults();
        if (changed)
            changeEveryParameter (processor);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        write (corpus.getChildFile ("state"), name, state);

        if (! env.presets.savePreset (name, result))
            FuzzEnvironment::fail ("cannot save seed preset: " + result.getErrorMessage());

        juce::MemoryBlock preset;
        env.presetFolder.getChildFile (juce::String (name) + ".xml").loadFileAsData (preset);
        write (corpus.getChildFile ("preset"), name, preset);

        // The same file again, under a name of its own (see PresetFileFuzzer.cpp).
        juce::MemoryBlock named;
        named.append ("\x01", 1);
        named.append ("My Preset", 9);
        named.append ("\0", 1);
        named.append (preset.getData(), preset.getSize());
        write (corpus.getChildFile ("preset"), juce::String (name) + "-named", named);
    }

    env.emptyFolder (env.presetFolder);

    const auto commands = commandsIn (bridgeTest);
    if (commands.isEmpty())
        FuzzEnvironment::fail ("no commands found in " + bridgeTest.getFullPathName());

    for (int i = 0; i < commands.size(); ++i)
        write (corpus.getChildFile ("bridge"), "command-" + juce::String (i), bytesOf (commands[i]));
    write (corpus.getChildFile ("bridge"), "all", bytesOf (commands.joinIntoString ("\n")));

    // A host's typed text: what the parameters show a host, which a user
    // types back, at its default and at three other values.
    juce::StringArray texts;
    for (const auto* parameter : processor.getParameters())
        for (const auto value : { parameter->getDefaultValue(), 0.0f, 0.37f, 1.0f })
            texts.addIfNotAlreadyThere (parameter->getText (value, 128));

    for (int i = 0; i < texts.size(); ++i)
        write (corpus.getChildFile ("text"), "text-" + juce::String (i), bytesOf (texts[i]));

    // processBlock reads its settings from the bytes themselves: a few fixed
    // byte patterns give it different starting points.
    for (int seed = 0; seed < 4; ++seed)
    {
        juce::MemoryBlock bytes;
        juce::Random random (seed);
        for (int i = 0; i < 512; ++i)
        {
            const auto byte = (char) random.nextInt (256);
            bytes.append (&byte, 1);
        }
        write (corpus.getChildFile ("process"), "random-" + juce::String (seed), bytes);
    }

    // Settings files as the product and JUCE's standalone wrapper write them,
    // and the shapes JUCE's reader crashes on, each with a theme name after it.
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "seed";
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("seed.settings");
        juce::PropertiesFile written (file, options);
        written.setValue ("themeName", "Acid");
        written.setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\" audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"512\"/>");
        written.setValue ("filterState", juce::MemoryBlock ("VC2!\x05\0\0\0<A/>", 13).toBase64Encoding());
        written.setValue ("windowX", 120);
        if (! written.save())
            FuzzEnvironment::fail ("cannot write the seed settings file");

        juce::MemoryBlock product;
        file.loadFileAsData (product);
        file.deleteFile();

        const juce::String shapes[] = {
            "<PROPERTIES><VALUE name=\"themeName\"><a>t<b><c/></b></a></VALUE></PROPERTIES>",
            "<PROPERTIES><VALUE name=\"themeName\" val=\"Acid\"/><VALUE name=\"x\"><a>t<b><c/></b></a></VALUE></PROPERTIES>",
            "<PROPERTIES><VALUE name=\"themeName\"><a>t<b x=\"1\">y<c/>z</b></a></VALUE></PROPERTIES>",
        };
        const juce::String names[] = { "Neon", "<a>t<b><c/></b></a>", "<a b=", "<a>x</a>tail", " <E>&#x", "<b/>" };

        write (corpus.getChildFile ("settings"), "product", product);
        for (int i = 0; i < (int) std::size (shapes); ++i)
            write (corpus.getChildFile ("settings"), "shape-" + juce::String (i), bytesOf (shapes[i]));

        for (int i = 0; i < (int) std::size (names); ++i)
        {
            auto named = product;
            named.append ("", 1);
            named.append (names[i].toRawUTF8(), names[i].getNumBytesAsUTF8());
            write (corpus.getChildFile ("settings"), "product-name-" + juce::String (i), named);
        }
    }

    // What the component saves, as a host stores it, with the wrapper's bypass
    // off and on, and the shapes of private section that reach JUCE's reader.
    {
        auto& component = ComponentHost::get();
        const auto folder = corpus.getChildFile ("component");

        write (folder, "default", componentSeed (component.getState()));
        component.setBypass (true);
        write (folder, "default-bypassed", componentSeed (component.getState()));
        component.setBypass (false);

        for (int i = 0; i < component.getNumParameters(); i += 9)
            component.setParameter (i, (double) ((i * 37) % 101) / 100.0);

        const auto changed = component.getState();
        write (folder, "changed", componentSeed (changed));
        write (folder, "changed-in-pieces", componentSeed (changed, 7 << 1));
        write (folder, "changed-unsized", componentSeed (changed, 1));
        component.setBypass (true);
        write (folder, "changed-bypassed", componentSeed (component.getState()));

        env.restoreDefaults();
        juce::MemoryBlock product;
        processor.getStateInformation (product);

        juce::MemoryOutputStream bypassed;
        juce::ValueTree ("JUCEPrivateData").setProperty ("Bypass", true, nullptr).writeToStream (bypassed);
        const auto section = bypassed.getMemoryBlock();

        // A section whose size runs past the block's start, in a whole state
        // and in the shortest block that has a section.
        write (folder, "size-past-block", componentSeed (withPrivateSection (product, section, 0x7fffffff)));
        write (folder, "size-past-short-block", componentSeed (withPrivateSection (juce::MemoryBlock (22, true), {}, 0x7fffffff)));

        // A tree claiming more properties and children than it holds: its
        // counts are compressed ints (a byte count, then the bytes).
        const auto tree = [] (std::initializer_list<unsigned char> afterName)
        {
            juce::MemoryOutputStream out;
            out << "JUCEPrivateData";
            out.writeByte (0);
            out.write (afterName.begin(), afterName.size());
            return out.getMemoryBlock();
        };
        const auto manyProperties = tree ({ 4, 0xff, 0xff, 0xff, 0x7f, 'B', 'y', 'p', 'a', 's', 's', 0, 1, 1, 2, 0 });
        const auto manyChildren = tree ({ 1, 1, 'B', 'y', 'p', 'a', 's', 's', 0, 1, 1, 2, 4, 0xff, 0xff, 0xff, 0x7f });
        write (folder, "many-properties", componentSeed (withPrivateSection (product, manyProperties, (juce::int64) manyProperties.getSize())));
        write (folder, "many-children", componentSeed (withPrivateSection (product, manyChildren, (juce::int64) manyChildren.getSize())));
    }

    return 0;
}
