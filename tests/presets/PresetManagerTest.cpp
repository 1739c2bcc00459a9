/*
 * Tests the preset manager on a real processor's parameter state inside a test home folder:
 * saving, loading, listing and deleting presets, down to the exact file bytes and log lines. Each
 * test gets a fixture that clears the home, then builds a fresh processor, a log capture and a
 * manager, so every test starts with an empty preset folder and an empty log. Helpers write preset
 * text, take a snapshot of every entry under the home to prove what an operation touched, and read
 * one saved value back. Tests with hostile folder entries run each load in a bounded child process
 * and watch for opens with Linux inotify.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/OutsideText.h"
#include "core/PlatformFolders.h"
#include "core/TolvarAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHome.h"

namespace
{
// The folder the tests expect the manager to use; snapshots taken from TestHome include it, so it
// lies under the test home.
juce::File presetFolder()
{
    return PlatformFolders::getRoamingAppDataFolder().getChildFile ("Tolvar").getChildFile ("Presets");
}

// Builds a minimal preset: a Preset root with version "1" and a PARAMETERS child holding one mix
// PARAM. nameAttribute is inserted unescaped, so callers pass plain text. For example, ("Lead",
// 0.25f) gives value="0.25".
juce::String presetText (const juce::String& nameAttribute, float mix)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" + nameAttribute
         + "\" version=\"1\"><PARAMETERS><PARAM id=\"mix\" value=\"" + juce::String (mix)
         + "\"/></PARAMETERS></Preset>\n";
}

void writeFile (const juce::File& file, const juce::String& text)
{
    // The parent is made first so that nested paths such as Sub/Deep.xml can be written.
    file.getParentDirectory().createDirectory();
    // A failed ASSERT here returns only from this helper, so the calling test carries on after the
    // failure is recorded.
    ASSERT_TRUE (file.replaceWithText (text));
}

// Every entry under the test home with its contents: what an operation touched.
std::map<juce::String, juce::String> snapshotHome()
{
    // The map is sorted by relative path, so two snapshots are equal only when they hold the same
    // entries with the same contents.
    std::map<juce::String, juce::String> entries;
    const auto home = TestHome::get();

    // The walk is recursive and records folders as "<folder>", so a new empty folder also changes
    // the snapshot.
    for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFilesAndDirectories))
        entries[entry.getFile().getRelativePathFrom (home)] = entry.isDirectory() ? juce::String ("<folder>")
                                                                                 : entry.getFile().loadFileAsString();
    return entries;
}

// The longest preset file that is read: the longest text and a UTF-8 byte-order mark.
constexpr size_t longestFile = OutsideText::maxTextBytes + 3;

// A preset of exactly that many bytes, with its mark, blanks making up the length.
std::string presetOfLength (size_t numBytes)
{
    // The three bytes before "<?xml" are the UTF-8 byte-order mark counted in longestFile.
    const std::string head ("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    // The body starts at "<Preset", just after the declaration that head already holds.
    const auto body = presetText ("Long", 0.25f).fromFirstOccurrenceOf ("?>\n", false, false).toStdString();
    // The blanks fill the gap between declaration and root, so numBytes must be at least
    // head.size() + body.size().
    return head + std::string (numBytes - head.size() - body.size(), ' ') + body;
}

// Writes the bytes as they are, with no text conversion, so the mark and the exact length reach
// the disk.
void writeBytes (const std::string& path, const std::string& bytes)
{
    ASSERT_TRUE (juce::File (path).replaceWithData (bytes.data(), bytes.size()));
}

// Parses the file, takes its first child element as the parameter list and returns the value of
// the PARAM whose id matches. It returns -1 when the file does not parse, has no child or lacks
// the id, which no test saves as a value.
double savedValue (const juce::File& file, const juce::String& parameterId)
{
    const auto preset = juce::parseXML (file);
    if (preset == nullptr || preset->getFirstChildElement() == nullptr)
        return -1.0;

    for (const auto* param : preset->getFirstChildElement()->getChildIterator())
        if (param->getStringAttribute ("id") == parameterId)
            return param->getDoubleAttribute ("value");

    return -1.0;
}

class PresetManagerTest : public ::testing::Test
{
protected:
    // The home is cleared before the manager is built, so the manager creates its folder in an
    // empty home. The log capture exists before the manager so construction is captured, then the
    // log is cleared so each expected log holds only the test's own calls.
    void SetUp() override
    {
        TestHome::clear();
        processor = std::make_unique<TolvarAudioProcessor>();
        log = std::make_unique<LogCapture>();
        manager = std::make_unique<PresetManager> (processor->apvts);
        log->lines.clear();
    }

    // Sets the normalised value, while mix() reads the raw one; the tests compare the two
    // directly, so they rely on the two being the same for mix.
    void setMix (float value) { processor->apvts.getParameter ("mix")->setValueNotifyingHost (value); }
    float mix() const { return processor->apvts.getRawParameterValue ("mix")->load(); }

    // sort(false) is case-sensitive byte order, so "Lead" comes before "a.b".
    juce::StringArray sortedList() const
    {
        auto names = manager->getPresetList();
        names.sort (false);
        return names;
    }

    std::unique_ptr<TolvarAudioProcessor> processor;
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<PresetManager> manager;
    // One Result is reused by every call in a test, and each check reads it right after the call
    // it is about.
    juce::Result result { juce::Result::ok() };
};
} // namespace

TEST_F (PresetManagerTest, ConstructionCreatesTheFolderAndLogsIt)
{
    // SetUp's manager has already made the folder, so the home is cleared again to watch a new
    // manager create it.
    TestHome::clear();
    ASSERT_FALSE (presetFolder().exists());

    log->lines.clear();
    PresetManager fresh (processor->apvts);

    EXPECT_TRUE (presetFolder().isDirectory());
    EXPECT_EQ (log->lines, juce::StringArray ("PresetManager: initialized at " + presetFolder().getFullPathName()));
}

TEST_F (PresetManagerTest, SaveWritesTheFileFormatByteForByte)
{
    ASSERT_TRUE (manager->savePreset ("Bass & Co", result));
    EXPECT_TRUE (result.wasOk());

    const auto file = presetFolder().getChildFile ("Bass & Co.xml");
    EXPECT_EQ (manager->getPresetFile ("Bass & Co"), file);

    // The name's "&" is escaped as &amp; in the file, while the log lines below show it raw.
    juce::String expected ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                           "<Preset name=\"Bass &amp; Co\" version=\"1\">\r\n"
                           "  <PARAMETERS>\r\n");
    // The expected PARAM lines follow copyState's order, so this test keeps working whatever
    // parameters the processor declares.
    for (const auto& param : processor->apvts.copyState())
        expected << "    <PARAM id=\"" << param.getProperty ("id").toString()
                 << "\" value=\"" << param.getProperty ("value").toString() << "\"/>\r\n";
    expected << "  </PARAMETERS>\r\n</Preset>\r\n";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()), expected.toStdString());

    EXPECT_EQ (log->lines, juce::StringArray ("PresetManager: saving preset 'Bass & Co'",
                                              "PresetManager: successfully saved to " + file.getFullPathName()));
}

TEST_F (PresetManagerTest, SaveRightAfterAParameterChangeHoldsTheNewValue)
{
    // The save follows the change with nothing in between, so the file must already hold the new
    // value.
    setMix (0.25f);
    ASSERT_TRUE (manager->savePreset ("Bass 1", result));

    const auto file = presetFolder().getChildFile ("Bass 1.xml");
    EXPECT_DOUBLE_EQ (savedValue (file, "mix"), 0.25);

    // Moving mix away from 0.25 first shows that the load is what brings 0.25 back.
    setMix (0.75f);
    log->lines.clear();
    ASSERT_TRUE (manager->loadPreset ("Bass 1", result));
    EXPECT_TRUE (result.wasOk());
    EXPECT_FLOAT_EQ (mix(), 0.25f);
    EXPECT_EQ (log->lines, juce::StringArray ("PresetManager: loading preset 'Bass 1'",
                                              "PresetManager: successfully loaded from " + file.getFullPathName()));
}

TEST_F (PresetManagerTest, SavingUnderAnExistingNameReplacesItsFile)
{
    setMix (0.2f);
    ASSERT_TRUE (manager->savePreset ("Pad", result));
    setMix (0.7f);
    ASSERT_TRUE (manager->savePreset ("Pad", result));

    EXPECT_EQ (manager->getPresetList(), juce::StringArray ("Pad"));
    // One entry in the folder: the second save leaves no second file, temporary or otherwise.
    EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    setMix (0.0f);
    ASSERT_TRUE (manager->loadPreset ("Pad", result));
    EXPECT_FLOAT_EQ (mix(), 0.7f);
}

TEST_F (PresetManagerTest, ListsTheFileNamesWhateverTheFilesSay)
{
    // The name attribute is "Something Else", but the list shows "Lead": names come from file
    // names.
    writeFile (presetFolder().getChildFile ("Lead.xml"), presetText ("Something Else", 0.25f));
    writeFile (presetFolder().getChildFile ("a.b.xml"), presetText ("a.b", 0.5f));
    writeFile (presetFolder().getChildFile (".xml"), presetText ("", 0.5f));
    writeFile (presetFolder().getChildFile ("notes.txt"), "not a preset");
    // Sub/Deep.xml, the folder Folder.xml and notes.txt stay out of the list, which shows the
    // listing is not recursive and takes only files ending in ".xml". a.b.xml keeps its inner dot,
    // since only the final extension is removed.
    writeFile (presetFolder().getChildFile ("Sub").getChildFile ("Deep.xml"), presetText ("Deep", 0.5f));
    ASSERT_TRUE (presetFolder().getChildFile ("Folder.xml").createDirectory());

    // ".xml" would be the empty name, which no preset can have.
    EXPECT_EQ (sortedList(), juce::StringArray ("Lead", "a.b"));

    ASSERT_TRUE (manager->loadPreset ("Lead", result));
    EXPECT_FLOAT_EQ (mix(), 0.25f);
    EXPECT_EQ (manager->getPresetList().size(), 2) << "nothing is listed or written by a load";
}

TEST_F (PresetManagerTest, ListIsEmptyWhenTheFolderIsEmptyOrMissing)
{
    EXPECT_TRUE (manager->getPresetList().isEmpty());

    // The folder is removed after the manager was built, and listing must still give an empty
    // list.
    ASSERT_TRUE (presetFolder().deleteRecursively());
    EXPECT_TRUE (manager->getPresetList().isEmpty());
}

TEST_F (PresetManagerTest, LoadRefusesMalformedFilesAndKeepsTheParameters)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* message;
    };

    // The refusals run in this order: the text must parse, the root must be "Preset" in exact
    // case, and version must be the text "1" (so "1.0" is refused even though it is numerically
    // 1). Last, the first child must be the state, and a text node or another element counts as
    // that first child.
    const Case cases[] = {
        { "empty file", "", "Failed to parse preset XML" },
        { "unclosed elements", "<Preset version=\"1\"><PARAMETERS><PARAM id=\"mix\" value=\"0.1\"/>",
          "Failed to parse preset XML" },
        { "lower-case root", "<preset version=\"1\"><PARAMETERS><PARAM id=\"mix\" value=\"0.1\"/></PARAMETERS></preset>",
          "Invalid preset format" },
        { "bare state tree", "<PARAMETERS><PARAM id=\"mix\" value=\"0.1\"/></PARAMETERS>", "Invalid preset format" },
        { "version 1.0", "<Preset version=\"1.0\"><PARAMETERS><PARAM id=\"mix\" value=\"0.1\"/></PARAMETERS></Preset>",
          "Unsupported preset version" },
        { "no version", "<Preset><PARAMETERS><PARAM id=\"mix\" value=\"0.1\"/></PARAMETERS></Preset>",
          "Unsupported preset version" },
        { "text before the state", "<Preset version=\"1\">hello<PARAMETERS><PARAM id=\"mix\" value=\"0.1\"/></PARAMETERS></Preset>",
          "Missing ValueTree in preset" },
        { "another element first", "<Preset version=\"1\"><Other/><PARAMETERS><PARAM id=\"mix\" value=\"0.1\"/></PARAMETERS></Preset>",
          "Missing ValueTree in preset" },
        { "no child", "<Preset version=\"1\"/>", "Missing ValueTree in preset" },
    };

    setMix (0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case overwrites the same Case.xml.
        writeFile (presetFolder().getChildFile ("Case.xml"), c.text);
        log->lines.clear();

        EXPECT_FALSE (manager->loadPreset ("Case", result));
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.message));
        // Every refusal leaves mix at 0.5 and logs only the "loading" line, with no error line.
        EXPECT_FLOAT_EQ (mix(), 0.5f);
        EXPECT_EQ (log->lines, juce::StringArray ("PresetManager: loading preset 'Case'"));
    }
}

TEST_F (PresetManagerTest, LoadTakesTheFirstChildAsTheStateWhateverItsLetterCase)
{
    // The first child is lower-case "parameters" and is still taken as the state, so mix becomes
    // 0.25, not the second child's 0.75.
    writeFile (presetFolder().getChildFile ("Mixed.xml"),
               "<Preset version=\"1\"><parameters><PARAM id=\"mix\" value=\"0.25\"/></parameters>"
               "<PARAMETERS><PARAM id=\"mix\" value=\"0.75\"/></PARAMETERS></Preset>");

    ASSERT_TRUE (manager->loadPreset ("Mixed", result));
    EXPECT_FLOAT_EQ (mix(), 0.25f);
}

TEST_F (PresetManagerTest, LoadGivesANotANumberValueItsDefault)
{
    setMix (0.4f);
    writeFile (presetFolder().getChildFile ("Broken.xml"),
               "<Preset version=\"1\"><PARAMETERS><PARAM id=\"mix\" value=\"nan\"/></PARAMETERS></Preset>");

    ASSERT_TRUE (manager->loadPreset ("Broken", result));
    // A "nan" value sets mix to its default of 1.0; it does not keep 0.4.
    EXPECT_FLOAT_EQ (mix(), 1.0f);
}

TEST_F (PresetManagerTest, LoadAndDeleteOfAMissingPresetFindNothing)
{
    ASSERT_TRUE (presetFolder().getChildFile ("Folder.xml").createDirectory());
    const auto path = [] (const char* name) { return presetFolder().getChildFile (name).getFullPathName().toStdString(); };
    // A link that points to itself cannot be resolved to any file.
    ASSERT_EQ (::symlink (path ("Loop.xml").c_str(), path ("Loop.xml").c_str()), 0);
    ASSERT_EQ (::symlink (path ("gone").c_str(), path ("Dangling.xml").c_str()), 0);

    // The four names stand for no entry, a folder, a looping link and a dangling link; load and
    // delete report each one as "Preset not found".
    for (const auto* name : { "Nothing", "Folder", "Loop", "Dangling" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (manager->loadPreset (name, result));
        EXPECT_EQ (result.getErrorMessage(), "Preset not found");
        EXPECT_FALSE (manager->deletePreset (name, result));
        EXPECT_EQ (result.getErrorMessage(), "Preset not found");
    }

    // The failed delete left the folder that stands under the name in place.
    EXPECT_TRUE (presetFolder().getChildFile ("Folder.xml").isDirectory());
}

TEST_F (PresetManagerTest, DeleteRemovesTheFileOnce)
{
    ASSERT_TRUE (manager->savePreset ("Gone", result));
    log->lines.clear();

    EXPECT_TRUE (manager->deletePreset ("Gone", result));
    EXPECT_TRUE (result.wasOk());
    EXPECT_FALSE (presetFolder().getChildFile ("Gone.xml").exists());
    EXPECT_TRUE (manager->getPresetList().isEmpty());
    // A successful delete logs only its "deleting" line.
    EXPECT_EQ (log->lines, juce::StringArray ("PresetManager: deleting preset 'Gone'"));

    // The second delete finds nothing, so a delete acts only once.
    EXPECT_FALSE (manager->deletePreset ("Gone", result));
    EXPECT_EQ (result.getErrorMessage(), "Preset not found");
}

TEST_F (PresetManagerTest, SaveFailsWhenTheFileCannotBeWritten)
{
    // A folder with something in it stands where the file would go.
    const auto blocked = presetFolder().getChildFile ("Busy.xml");
    // A folder that is not empty stands where the file would be written, so the file cannot
    // replace it.
    writeFile (blocked.getChildFile ("keep.txt"), "keep");
    const auto before = snapshotHome();

    EXPECT_FALSE (manager->savePreset ("Busy", result));
    EXPECT_EQ (result.getErrorMessage(), "Failed to write preset file");
    EXPECT_EQ (log->lines, juce::StringArray ("PresetManager: saving preset 'Busy'",
                                              "PresetManager: ERROR - writeTo failed for " + blocked.getFullPathName()));
    // The snapshot also shows that keep.txt and its folder are untouched.
    EXPECT_EQ (snapshotHome(), before) << "no temporary file is left behind";
}

TEST_F (PresetManagerTest, WithoutAFolderTheListIsEmptyAndSavesFail)
{
    // A file named like the product's folder keeps the preset folder from being made.
    TestHome::clear();
    // presetFolder's parent is the product folder; writing a file at that path means the Presets
    // folder cannot be made below it.
    writeFile (presetFolder().getParentDirectory(), "in the way");

    PresetManager stranded (processor->apvts);

    EXPECT_TRUE (stranded.getPresetList().isEmpty());
    // With no folder, a save fails with the same message as a write failure.
    EXPECT_FALSE (stranded.savePreset ("Any", result));
    EXPECT_EQ (result.getErrorMessage(), "Failed to write preset file");
}

TEST_F (PresetManagerTest, NamesThatCannotBeAFileInTheFolderTouchNoFile)
{
    // Bait wherever each name could lead, each holding a different mix.
    const auto outside = presetFolder().getParentDirectory();
    // Each bait file is where one of the names below could lead if it were joined naively. Each
    // holds mix 0.25, so any load that reached one would move mix off 0.5.
    writeFile (outside.getChildFile ("x.xml"), presetText ("x", 0.25f));
    writeFile (presetFolder().getChildFile ("sub").getChildFile ("x.xml"), presetText ("x", 0.25f));
    // Colons and backslashes are ordinary characters on this platform, so these files sit in the
    // preset folder itself. "C:x" is still refused, so the refusal comes from the name and not
    // from whether a file exists.
    writeFile (presetFolder().getChildFile ("C:x.xml"), presetText ("x", 0.25f));
    writeFile (presetFolder().getChildFile ("a\\b.xml"), presetText ("x", 0.25f));
    writeFile (presetFolder().getChildFile ("..\\x.xml"), presetText ("x", 0.25f));

    setMix (0.5f);
    const auto before = snapshotHome();

    for (const auto* name : { "../x", "sub/x", "C:x", "a\\b", "..\\x", "/", ":", "" })
    {
        SCOPED_TRACE (name);
        // Each refused name maps to the default File, which is why the save log below ends with an
        // empty path.
        EXPECT_EQ (manager->getPresetFile (name), juce::File());

        log->lines.clear();
        EXPECT_FALSE (manager->savePreset (name, result));
        EXPECT_EQ (result.getErrorMessage(), "Failed to write preset file");
        EXPECT_EQ (log->lines, juce::StringArray ("PresetManager: saving preset '" + juce::String (name) + "'",
                                                  "PresetManager: ERROR - writeTo failed for "));

        EXPECT_FALSE (manager->loadPreset (name, result));
        EXPECT_EQ (result.getErrorMessage(), "Preset not found");
        EXPECT_FLOAT_EQ (mix(), 0.5f);

        EXPECT_FALSE (manager->deletePreset (name, result));
        EXPECT_EQ (result.getErrorMessage(), "Preset not found");

        // The unchanged snapshot shows that no save, load or delete wrote or removed anything.
        EXPECT_EQ (snapshotHome(), before);
    }
}

TEST_F (PresetManagerTest, OtherNamesStayDirectlyInsideTheFolder)
{
    const auto before = snapshotHome();

    // These names are taken literally: ".." becomes "...xml" and " Pad " keeps its spaces, each
    // directly in the folder.
    for (const auto* name : { "..", ".", "~", "~root", " Pad " })
    {
        SCOPED_TRACE (name);
        const auto fileName = juce::String (name) + ".xml";
        const auto file = manager->getPresetFile (name);
        EXPECT_EQ (file.getParentDirectory(), presetFolder());
        EXPECT_EQ (file.getFileName(), fileName);

        setMix (0.25f);
        ASSERT_TRUE (manager->savePreset (name, result));

        auto expected = before;
        // The one expected new entry is keyed by its path relative to the home, as in
        // snapshotHome.
        expected[file.getRelativePathFrom (TestHome::get())] = file.loadFileAsString();
        EXPECT_EQ (snapshotHome(), expected) << "exactly one new file, inside the folder";

        setMix (0.5f);
        EXPECT_TRUE (manager->loadPreset (name, result));
        EXPECT_FLOAT_EQ (mix(), 0.25f);

        EXPECT_TRUE (manager->deletePreset (name, result));
        // The delete brings the home back to exactly what it was before the save.
        EXPECT_EQ (snapshotHome(), before);
    }
}

TEST_F (PresetManagerTest, EveryListedNameLeadsToItsFileWhateverTheExtensionsCase)
{
    const auto upper = presetFolder().getChildFile ("Lead.XML");
    const auto lower = presetFolder().getChildFile ("Lead.xml");
    writeFile (upper, presetText ("Lead", 0.25f));

    EXPECT_EQ (manager->getPresetList(), juce::StringArray ("Lead"));
    ASSERT_TRUE (manager->loadPreset ("Lead", result));
    EXPECT_FLOAT_EQ (mix(), 0.25f);

    // A save replaces the file the name leads to rather than adding a second one.
    setMix (0.75f);
    // The save goes to the existing Lead.XML, so no Lead.xml appears and Lead.XML now holds 0.75.
    ASSERT_TRUE (manager->savePreset ("Lead", result));
    EXPECT_FALSE (lower.exists());
    EXPECT_DOUBLE_EQ (savedValue (upper, "mix"), 0.75);

    // With both spellings, the name is listed once and leads to "Lead.xml"
    // first, then, once that is deleted, to "Lead.XML".
    writeFile (lower, presetText ("Lead", 0.5f));
    EXPECT_EQ (manager->getPresetList(), juce::StringArray ("Lead"));
    // With both spellings present, the lower-case file is chosen and gives 0.5.
    ASSERT_TRUE (manager->loadPreset ("Lead", result));
    EXPECT_FLOAT_EQ (mix(), 0.5f);

    ASSERT_TRUE (manager->deletePreset ("Lead", result));
    EXPECT_FALSE (lower.exists());
    EXPECT_EQ (manager->getPresetList(), juce::StringArray ("Lead"));
    // Once Lead.xml is gone, the name falls back to Lead.XML and its 0.75 from the earlier save.
    ASSERT_TRUE (manager->loadPreset ("Lead", result));
    EXPECT_FLOAT_EQ (mix(), 0.75f);

    ASSERT_TRUE (manager->deletePreset ("Lead", result));
    EXPECT_TRUE (manager->getPresetList().isEmpty());
}

// What a user's folder can hold under a preset's name. Each load runs in a
// child process, so that one which waits, or reads without end, fails here.
TEST_F (PresetManagerTest, LoadRefusesAnythingButASmallRegularFileAtOnce)
{
    const auto path = [] (const char* name) { return presetFolder().getChildFile (juce::String (name) + ".xml").getFullPathName().toStdString(); };
    // Returns a maker that links the case's name (plus ".xml") to target; the captures by
    // reference are used only while the test runs.
    const auto link = [&path] (const char* target) { return [&path, target] (const char* name) { ASSERT_EQ (::symlink (target, path (name).c_str()), 0); }; };

    struct Case
    {
        const char* name;
        std::function<void (const char*)> make;
        // The most bytes the child may read. Each bound allows 1024 bytes beyond what the entry
        // itself may give.
        size_t mostBytesRead;
        // Opens are watched only where nothing else would open the entry, so an event can only
        // come from the load.
        bool neverOpened; // watched for opens; a device is opened by others too
    };

    // Nothing is read from an entry refused by its type or size; a file that
    // says it is empty (as those in /proc do) is read one byte past the limit.
    const Case cases[] = {
        { "Fifo", [&path] (const char* name) { ASSERT_EQ (::mkfifo (path (name).c_str(), 0600), 0); }, 1024, true },
        { "Zero", link ("/dev/zero"), 1024, false },
        { "Random", link ("/dev/urandom"), 1024, false },
        { "Huge", [&path] (const char* name) { writeBytes (path (name), " "); ASSERT_EQ (::truncate (path (name).c_str(), (off_t) 64 << 30), 0); }, 1024, true },
        { "Over", [&path] (const char* name) { writeBytes (path (name), presetOfLength (longestFile + 1)); }, 1024, true },
        { "Maps", link ("/proc/self/maps"), longestFile + 1 + 1024, false },
    };

    // std::to_string(0.5f) gives "0.500000", the mix expected in every answer.
    setMix (0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        c.make (c.name);
        // Every entry is still listed whatever its type; only the load refuses it.
        ASSERT_TRUE (manager->getPresetList().contains (c.name)) << "listed as before";

        // The watch is non-blocking so the later read returns -1 at once when no open was queued,
        // instead of waiting.
        const int watch = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE (watch, 0);
        if (c.neverOpened)
        {
            ASSERT_GE (::inotify_add_watch (watch, path (c.name).c_str(), IN_OPEN), 0);
        }

        log->lines.clear();
        // The load runs in a child process so that a blocking open (fifo) or an endless read
        // (devices) ends as an unfinished outcome instead of hanging the test. The child reports
        // its result, mix and log as one string.
        const auto outcome = BoundedChild::run ([&]
        {
            // Far more lines in /proc/self/maps than the limit has room for.
            if (std::string (c.name) == "Maps")
            {
                // Every other page of 8000 is made inaccessible, so neighbouring mappings cannot
                // merge and the maps file gains about 8000 separate lines.
                const auto page = (size_t) ::sysconf (_SC_PAGESIZE);
                auto* pages = static_cast<char*> (::mmap (nullptr, 8000 * page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
                for (size_t i = 0; i < 8000; i += 2)
                    ::mprotect (pages + i * page, page, PROT_NONE);
            }

            juce::Result childResult { juce::Result::ok() };
            const auto loaded = manager->loadPreset (c.name, childResult);
            return std::string (loaded ? "loaded" : childResult.getErrorMessage().toRawUTF8())
                 + " " + std::to_string (mix()) + " " + log->lines.joinIntoString ("|").toStdString();
        });

        EXPECT_TRUE (outcome.finished);
        // Every case ends as a parse failure with mix still 0.5 and only the loading line logged,
        // for example "Failed to parse preset XML 0.500000 PresetManager: loading preset 'Fifo'".
        EXPECT_EQ (outcome.answer, "Failed to parse preset XML " + std::to_string (0.5f) + " PresetManager: loading preset '" + c.name + "'");
        EXPECT_GE (outcome.bytesRead, 0);
        EXPECT_LE (outcome.bytesRead, (juce::int64) c.mostBytesRead);

        char events[4096];
        // For unwatched cases no event can arrive, so the read always gives -1.
        EXPECT_EQ (::read (watch, events, sizeof (events)), -1) << "the entry was opened";
        ::close (watch);

        // A delete takes the entry away, whatever it is, and nothing it leads to.
        EXPECT_TRUE (manager->deletePreset (c.name, result));
        struct stat info {};
        // lstat does not follow links, so failing here shows that the entry itself, link or fifo,
        // is gone.
        EXPECT_NE (::lstat (path (c.name).c_str(), &info), 0);
    }

    // Deleting the Zero link removed only the link, not the device it points to.
    EXPECT_TRUE (juce::File ("/dev/zero").exists());
}

// A link is followed: a preset that is a link to a regular preset elsewhere loads.
TEST_F (PresetManagerTest, ALinkToARegularPresetLoads)
{
    // The target lies outside the preset folder, and the load follows the link to reach it.
    const auto elsewhere = TestHome::get().getChildFile ("Elsewhere").getChildFile ("Bass.xml");
    writeFile (elsewhere, presetText ("Bass", 0.25f));
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), presetFolder().getChildFile ("Bass.xml").getFullPathName().toRawUTF8()), 0);

    setMix (0.5f);
    ASSERT_TRUE (manager->loadPreset ("Bass", result)) << result.getErrorMessage();
    EXPECT_FLOAT_EQ (mix(), 0.25f);
}

TEST_F (PresetManagerTest, APresetAsLongAsTheLimitAllowsLoads)
{
    writeBytes (presetFolder().getChildFile ("Long.xml").getFullPathName().toStdString(), presetOfLength (longestFile));
    // The size is checked first so the load tests exactly the limit; with the "Over" case, this
    // places the limit between longestFile and longestFile + 1 bytes.
    ASSERT_EQ (presetFolder().getChildFile ("Long.xml").getSize(), (juce::int64) longestFile);

    setMix (0.5f);
    ASSERT_TRUE (manager->loadPreset ("Long", result)) << result.getErrorMessage();
    EXPECT_FLOAT_EQ (mix(), 0.25f);
}

TEST_F (PresetManagerTest, EachSpellingOfTheExtensionLeadsToItsFileAndTheFirstInByteOrderWins)
{
    // The order a name looks for its file in: lower case, then byte order.
    const char* spellings[] = { ".xml", ".XML", ".XMl", ".XmL", ".Xml", ".xML", ".xMl", ".xmL" };
    // Gives each spelling its own mix: index 0 gives 0.1 and index 7 gives 0.8.
    const auto mixOf = [] (size_t index) { return (float) (index + 1) / 10.0f; };
    const auto write = [&] (size_t index) { writeFile (presetFolder().getChildFile (juce::String ("Pad") + spellings[index]), presetText ("Pad", mixOf (index))); };

    // Covers all 36 choices: 8 spellings alone and 28 pairs.
    for (size_t first = 0; first < std::size (spellings); ++first)
    {
        for (size_t second = first; second < std::size (spellings); ++second)
        {
            // Each spelling alone, then each two together: the first, and
            // once a delete has taken it, the second.
            const auto order = first == second ? std::vector<size_t> { first } : std::vector<size_t> { first, second };
            SCOPED_TRACE (juce::String (spellings[first]) + " " + spellings[second]);
            write (first);
            // When first equals second, the same file is simply written twice.
            write (second);

            for (const auto index : order)
            {
                // For each file in the expected order, the name is listed once, loads that file's
                // mix, and the delete removes exactly that spelling.
                EXPECT_EQ (manager->getPresetList(), juce::StringArray ("Pad"));
                ASSERT_TRUE (manager->loadPreset ("Pad", result)) << result.getErrorMessage();
                EXPECT_FLOAT_EQ (mix(), mixOf (index));
                ASSERT_TRUE (manager->deletePreset ("Pad", result));
                EXPECT_FALSE (presetFolder().getChildFile (juce::String ("Pad") + spellings[index]).exists());
            }

            // After the deletes the folder is empty again, so the next pair starts from nothing.
            EXPECT_TRUE (manager->getPresetList().isEmpty());
        }
    }
}
