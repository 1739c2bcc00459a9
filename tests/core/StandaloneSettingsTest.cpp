/*
 * Tests StandaloneSettings, which judges the standalone wrapper's settings before JUCE reads them.
 * isSafeToRead and areSafeToUse give the verdict, setAsideIfUnsafe leaves no entry at the settings
 * path when it judges one unsafe and keeps a safe one untouched, and getOptions supplies the
 * PropertiesFile options the program uses. Cases that could hang, crash or throw run through
 * BoundedChild, so they show as an unfinished outcome instead of stopping the suite. All files
 * live under TestHome, and the helpers paste raw strings into settings XML.
 */
#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/StandaloneSettings.h"
#include "core/TolvarAudioProcessor.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/TestHome.h"

namespace
{
// The path these tests write settings to, inside the "standalone" folder of the test home.
juce::File settingsFile()
{
    return TestHome::get().getChildFile ("standalone").getChildFile ("Tolvar.settings");
}

juce::File writeSettings (const std::string& body)
{
    const auto file = settingsFile();
    file.getParentDirectory().createDirectory();
    // The body goes inside the PROPERTIES root unchanged, so it may hold any XML, well-formed for
    // JUCE or not.
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + body + "</PROPERTIES>\n";
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE (file.replaceWithData (text.data(), text.size()));
    return file;
}

std::string value (const char* key, const std::string& text)
{
    // Neither key nor text is escaped, so a caller that wants markup as a value's text passes it
    // already escaped, as the &lt;DEVICESETUP&gt; case does.
    return "<VALUE name=\"" + std::string (key) + "\" val=\"" + text + "\"/>";
}

std::string deviceSetup (const std::string& attributes)
{
    // Nests a DEVICESETUP element as a child of the audioSetup value, rather than as escaped text
    // inside val.
    return "<VALUE name=\"audioSetup\"><DEVICESETUP " + attributes + "/></VALUE>";
}

} // namespace

// Each value as the wrapper reads it at start: what it would allocate without
// bound or read past an int is refused, whatever else it holds is kept.
TEST (StandaloneSettings, RefusesOnlyWhatTheWrapperCannotUseSafely)
{
    struct Case
    {
        const char* what;
        std::string body;
        bool safe;
    };

    // Worked bounds: "12.abcdefghijklmnop" has 16 base64 characters, which decode to 16 / 4 × 3 =
    // 12 bytes, so the size 12 is kept. A size of 13, or 12 with only 15 characters (11 bytes), is
    // refused. Integers are kept from -2147483648 to 2147483647, windows from -2^30 to 2^30, and
    // rate exponents up to nine digits but not ten. -4294967295 is -(2^32 - 1), which is 1 when
    // wrapped to 32 bits.
    const Case cases[] = {
        { "what the wrapper writes with no audio device", value ("windowX", "39") + value ("windowY", "73") + value ("audioSetup", "") + value ("shouldMuteInput", "1"), true },
        { "a device set-up as JUCE writes one",
          "<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"hw:0\" audioInputDeviceName=\"\" audioDeviceRate=\"48000.0\""
          " audioDeviceBufferSize=\"512\" audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\"><MIDIINPUT name=\"m\" identifier=\"1\"/></DEVICESETUP></VALUE>", true },
        { "a state its characters just fill", value ("filterState", "12.abcdefghijklmnop"), true },
        { "a state without a size", value ("filterState", "abcd"), true },
        { "a buffer size at either end of an int", deviceSetup ("audioDeviceBufferSize=\"2147483647\"") + value ("shouldMuteInput", "-2147483648"), true },
        { "a rate with an exponent of nine digits", deviceSetup ("audioDeviceRate=\"1e999999999\""), true },
        { "numbers JUCE overflows on in another root than DEVICESETUP", "<VALUE name=\"audioSetup\"><OTHER audioDeviceRate=\"1e9999999999\"/></VALUE>", true },
        { "a window 2^30 from 0", value ("windowX", "1073741824") + value ("windowY", "-1073741824"), true },
        { "keys the wrapper does not read, in another letter case",
          value ("windowX", "39") + value ("FilterState", "-1.abcd") + value ("WINDOWX", "99999999999"), true },

        { "a value JUCE's reader crashes on", "<VALUE name=\"audioSetup\"><a>t<b><c/></b></a></VALUE>", false },
        { "the same under a key the wrapper does not read", value ("windowX", "39") + "<VALUE name=\"zz\"><a>t<b><c/></b></a></VALUE>", false },
        { "a device set-up that crashes JUCE as it saves it again", value ("audioSetup", "&lt;DEVICESETUP&gt;t&lt;b&gt;&lt;c/&gt;&lt;/b&gt;&lt;/DEVICESETUP&gt;"), false },
        { "a negative state size", value ("filterState", "-1.abcd"), false },
        { "a state size past what its characters fill", value ("filterState", "13.abcdefghijklmnop"), false },
        { "a state size a character past what its characters fill", value ("filterState", "12.abcdefghijklmno"), false },
        { "a state size past an int that atoi may read as a small one", value ("filterState", "-4294967295.abcd"), false },
        { "a buffer size past an int", deviceSetup ("audioDeviceBufferSize=\"2147483648\""), false },
        { "a rate whose exponent overflows", deviceSetup ("audioDeviceRate=\"1e1000000000\""), false },
        { "a mute flag past an int", value ("shouldMuteInput", "-2147483649"), false },
        { "a window's x past 2^30", value ("windowX", "1073741825") + value ("windowY", "73"), false },
        { "a window's y past -2^30", value ("windowX", "39") + value ("windowY", "-1073741825"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = writeSettings (c.body);
        // Each case is checked twice: first the verdict, then setAsideIfUnsafe, after which the
        // file must exist exactly when the verdict was safe.
        EXPECT_EQ (StandaloneSettings::isSafeToRead (file), c.safe);

        StandaloneSettings::setAsideIfUnsafe (file);
        EXPECT_EQ (file.existsAsFile(), c.safe);
    }
}

// The sizes refused are ones JUCE's own decoding cannot take: it allocates
// them before it reads a character.
TEST (StandaloneSettings, AStateSizeRefusedIsOneJuceCannotDecode)
{
    // -1 asks for a negative size and 2000000000 for about 2 GB, both ahead of four characters of
    // data.
    for (const auto* text : { "-1.abcd", "2000000000.abcd" })
    {
        SCOPED_TRACE (text);
        juce::StringPairArray values;
        values.set ("filterState", text);
        // The values check alone refuses them, with no file involved.
        EXPECT_FALSE (StandaloneSettings::areSafeToUse (values));

        // Nothing in the program catches what the allocation throws.
        const auto decoded = BoundedChild::run ([text]
        {
            try
            {
                juce::MemoryBlock block;
                // This runs in a child, so whatever JUCE does with the size cannot take the test
                // process down.
                block.fromBase64Encoding (text);
                return std::to_string (block.getSize());
            }
            catch (...)
            {
                // A throw becomes an abort, so a thrown allocation failure and a crash both end
                // the child unfinished.
                std::abort();
            }
        });
        // An unfinished child is the expected outcome; if JUCE ever decodes one, the message shows
        // how many bytes it produced.
        EXPECT_FALSE (decoded.finished) << "JUCE decoded " << decoded.answer << " bytes";
    }
}

// A file JUCE wrote with every value the wrapper keeps is kept as it is.
TEST (StandaloneSettings, KeepsWhatTheWrapperWrites)
{
    const auto file = settingsFile();
    file.getParentDirectory().createDirectory();
    // Start with no file, so the PropertiesFile below holds only the values set here.
    file.deleteFile();

    TolvarAudioProcessor processor;
    juce::MemoryBlock state;
    // A state from a default processor, so filterState holds a size and base64 text as the wrapper
    // writes them.
    processor.getStateInformation (state);

    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", "HDA Intel PCH, ALC892 Analog; Front speakers");
    setup.setAttribute ("audioInputDeviceName", "");
    setup.setAttribute ("audioDeviceRate", 44100.0);
    setup.setAttribute ("audioDeviceBufferSize", 512);
    // BigInteger 3 in base 2 is "11", the same mask the device set-up case in the first test uses.
    setup.setAttribute ("audioDeviceOutChans", juce::BigInteger (3).toString (2));
    setup.createNewChildElement ("MIDIINPUT")->setAttribute ("name", "Midi Through Port-0");
    setup.setAttribute ("defaultMidiOutput", "");

    {
        // Scoped so the properties object is gone before the file is read back.
        juce::PropertiesFile properties (file, StandaloneSettings::getOptions());
        properties.setValue ("audioSetup", &setup);
        properties.setValue ("shouldMuteInput", true);
        properties.setValue ("filterState", state.toBase64Encoding());
        // -32000 lies inside ±2^30, so the window check keeps it.
        properties.setValue ("windowX", -32000);
        properties.setValue ("windowY", 73);
        properties.setValue ("lastStateFile", "/home/someone/My States/take 1.state");
        ASSERT_TRUE (properties.save());
    }

    const auto written = file.loadFileAsString();
    StandaloneSettings::setAsideIfUnsafe (file);
    ASSERT_TRUE (file.existsAsFile());
    // A safe file must match byte for byte: setAsideIfUnsafe neither rewrites it nor moves it.
    EXPECT_EQ (file.loadFileAsString(), written);
}

// An entry that is no small regular file is set aside without being read: a
// link goes, and what it leads to stays.
TEST (StandaloneSettings, SetsAsideAnEntryThatIsNoSmallRegularFile)
{
    const auto file = settingsFile();
    const auto folder = file.getParentDirectory();
    const auto path = file.getFullPathName().toStdString();
    ASSERT_TRUE (folder.createDirectory());

    const auto good = folder.getChildFile ("good.settings");
    ASSERT_TRUE (good.replaceWithText ("<PROPERTIES><VALUE name=\"windowX\" val=\"39\"/></PROPERTIES>"));
    const auto bad = folder.getChildFile ("bad.settings");
    // -1.abcd is a negative state size, refused in the first test, so a link to bad must be
    // removed.
    ASSERT_TRUE (bad.replaceWithText ("<PROPERTIES><VALUE name=\"filterState\" val=\"-1.abcd\"/></PROPERTIES>"));

    struct Case
    {
        const char* what;
        std::function<bool()> make;
        bool kept;
    };

    // A link to unsafe values goes, while a link to safe values and a link that leads nowhere
    // stay. For the sparse file, truncate grows it to 1 GiB without writing data, so only its size
    // marks it.
    const Case cases[] = {
        { "a named pipe", [&] { return ::mkfifo (path.c_str(), 0600) == 0; }, false },
        { "a link to /dev/zero", [&] { return ::symlink ("/dev/zero", path.c_str()) == 0; }, false },
        { "a sparse file of 1 GiB", [&] { return file.create().wasOk() && ::truncate (path.c_str(), (off_t) 1 << 30) == 0; }, false },
        { "a link to a file of unsafe values", [&] { return ::symlink (bad.getFullPathName().toRawUTF8(), path.c_str()) == 0; }, false },
        { "a link to a file of safe values", [&] { return ::symlink (good.getFullPathName().toRawUTF8(), path.c_str()) == 0; }, true },
        { "a link that leads nowhere", [&] { return ::symlink ("missing.settings", path.c_str()) == 0; }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ::unlink (path.c_str());
        ASSERT_TRUE (c.make());

        // In a child: a regression that opens the pipe waits for ever there.
        EXPECT_TRUE (BoundedChild::run ([&] { StandaloneSettings::setAsideIfUnsafe (file); return std::string(); }).finished);

        struct stat info {};
        // lstat, not stat, so a link is judged as itself and not by what it leads to.
        EXPECT_EQ (::lstat (path.c_str(), &info) == 0, c.kept);
    }

    // Removing a link leaves its target alone: both target files are still present.
    EXPECT_TRUE (good.existsAsFile());
    EXPECT_TRUE (bad.existsAsFile());
    ::unlink (path.c_str());
}

// The state dialogs start where JUCE's holder says: the last state file, else
// the documents folder that ~/.config/user-dirs.dirs names. Found at once
// whatever stands there, and so are the places JUCE's file browser lists as
// it opens.
TEST (StandaloneSettings, StateDialogsStartInTheDocumentsFolderFoundAtOnce)
{
    const auto home = [] { return TestHome::get(); };
    const auto dirs = [&home] { return home().getChildFile (".config/user-dirs.dirs"); };
    const auto dirsPath = [&dirs] { return dirs().getFullPathName().toStdString(); };
    const auto lastState = [&home] { return home().getChildFile ("States/take 1.state").getFullPathName().toStdString(); };
    // Returns a maker of the expected path, so the path is built from the home as it is when the
    // case runs.
    const auto inHome = [&home] (const char* folder) { return [&home, folder] { return home().getChildFile (folder).getFullPathName().toStdString(); }; };
    const juce::String namingPapers ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    // The line and comment lines after it, this many bytes in all.
    const auto writeDirs = [&dirs, &namingPapers] (int size)
    {
        // The text starts as namingPapers (33 bytes) and is padded with comment lines of at most
        // 80 bytes each, a "#", spaces and a newline, until it is exactly size bytes. A gap of 1
        // gets a bare newline, because a comment line needs 2. For size 36, the gap of 3 becomes
        // "# \n".
        auto text = namingPapers;
        for (auto left = size - text.length(); left > 0; left = size - text.length())
            text << (left == 1 ? juce::String ("\n") : "#" + juce::String::repeatedString (" ", juce::jmin (left, 80) - 2) + "\n");
        // Returns false if the length misses size, so no case runs on a file of the wrong size;
        // every character is ASCII, so length equals bytes.
        return text.length() == size && dirs().replaceWithData (text.toRawUTF8(), (size_t) size);
    };

    struct Case
    {
        const char* what;
        std::function<bool()> make;
        std::string settings; // the values in the settings file, if any
        std::function<std::string()> start;
    };

    // A file of 65536 bytes is still read and one of 65537 is not. A link to a small regular file
    // is followed, while a pipe, /dev/zero or an oversized file falls back to Documents. A last
    // state file decides the start even with a pipe in place.
    const Case cases[] = {
        { "no user folders file", [] { return true; }, {}, inHome ("Documents") },
        { "a line naming the documents folder", [&] { return dirs().replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"); }, {}, inHome ("Papers") },
        { "a pipe", [&] { return ::mkfifo (dirsPath().c_str(), 0600) == 0; }, value ("windowX", "39"), inHome ("Documents") },
        { "a link to /dev/zero", [&] { return ::symlink ("/dev/zero", dirsPath().c_str()) == 0; }, {}, inHome ("Documents") },
        { "a file naming the folder, past 64 KiB", [&] { return dirs().replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n" + juce::String::repeatedString ("#", 1 << 16)); }, {}, inHome ("Documents") },
        { "a file naming the folder, of 65536 bytes", [&] { return writeDirs (65536); }, {}, inHome ("Papers") },
        { "a file naming the folder, of 65537 bytes", [&] { return writeDirs (65537); }, {}, inHome ("Documents") },
        // As dotfile managers keep it.
        { "a link to a small file naming the folder",
          [&] { return home().getChildFile ("dotfiles").createDirectory()
                       && home().getChildFile ("dotfiles/user-dirs.dirs").replaceWithText (namingPapers)
                       && ::symlink ("../dotfiles/user-dirs.dirs", dirsPath().c_str()) == 0; },
          {}, inHome ("Papers") },
        { "a pipe and a last state file", [&] { return ::mkfifo (dirsPath().c_str(), 0600) == 0; }, value ("lastStateFile", lastState()), lastState },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHome::clear();
        // Papers is created so the line naming it points at a real folder.
        ASSERT_TRUE (home().getChildFile ("Papers").createDirectory());
        ASSERT_TRUE (home().getChildFile (".config").createDirectory());
        ASSERT_TRUE (c.make());

        // The settings file the program itself uses, written only when a case lists values for it.
        const auto settings = StandaloneSettings::getOptions().getDefaultFile();
        if (! c.settings.empty())
        {
            ASSERT_TRUE (settings.getParentDirectory().createDirectory());
            ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + c.settings + "</PROPERTIES>\n"));
        }

        // In a child, with the settings as the program has them: a reading of
        // the pipe waits for ever there.
        const auto outcome = BoundedChild::run ([&settings]
        {
            juce::ApplicationProperties properties;
            properties.setStorageParameters (StandaloneSettings::getOptions());
            // Runs before the holder reads the user settings, as in the program.
            StandaloneSettings::setAsideIfUnsafe (settings);

            juce::File folder;
            {
                // Scoped so the holder is destroyed before the browser's places are listed;
                // getLastFile gives where the state dialogs start.
                juce::StandalonePluginHolder holder (properties.getUserSettings(), false);
                folder = holder.getLastFile();
            }

            juce::StringArray names, paths;
            juce::FileBrowserComponent::getDefaultRoots (names, paths);
            // An empty list of places adds a suffix, so the answer no longer matches the expected
            // folder.
            return folder.getFullPathName().toStdString() + (paths.isEmpty() ? " (no places)" : "");
        });

        EXPECT_TRUE (outcome.finished);
        EXPECT_EQ (outcome.answer, c.start());
    }

    TestHome::clear();
}
