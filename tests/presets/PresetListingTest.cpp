#include <gtest/gtest.h>

#include <unistd.h>

#include "core/PlatformFolders.h"
#include "core/TolvarAudioProcessor.h"
#include "presets/PresetManager.h"
#include "tests/support/TestHome.h"

// The preset list comes from the folder's own listing; these are the entries
// whose treatment must not depend on how the folder is read.
TEST (PresetListing, ListsTheXmlFilesAsTheSystemMatchesThem)
{
    TestHome::clear();
    TolvarAudioProcessor processor;
    PresetManager manager (processor.apvts);
    const auto folder = PlatformFolders::getRoamingAppDataFolder().getChildFile ("Tolvar").getChildFile ("Presets");
    const auto path = [&] (const char* name) { return folder.getFullPathName().toStdString() + "/" + name; };

    // Joined by hand: getChildFile would take "~home.xml" for a home folder.
    for (const auto* name : { "Bass.xml", "Lead.XML", "a.b.xml", ".xml", "~home.xml", "notes.txt", "xml" })
        ASSERT_TRUE (juce::File (path (name)).replaceWithText ("x")) << name;

    ASSERT_TRUE (folder.getChildFile ("Folder.xml").createDirectory());
    ASSERT_EQ (::symlink (folder.getChildFile ("Folder.xml").getFullPathName().toRawUTF8(), path ("ToFolder.xml").c_str()), 0);
    ASSERT_EQ (::symlink (path ("Bass.xml").c_str(), path ("ToBass.xml").c_str()), 0);
    ASSERT_EQ (::symlink (path ("gone").c_str(), path ("Dangling.xml").c_str()), 0);

    // A dangling link is no folder, so it is listed, as JUCE's own listing has
    // it; ".xml" would be the empty name, which no preset can have.
    juce::StringArray expected ({ "a.b", "Bass", "Dangling", "Lead", "ToBass", "~home" });
    auto names = manager.getPresetList();
    expected.sort (false);
    names.sort (false);
    EXPECT_EQ (names, expected);
}
