// The editor before its web view exists: what a host sees in the first 250 ms,
// and all a test can reach without a display.
#include <gtest/gtest.h>

#include "core/TolvarAudioProcessor.h"
#include "editor/SettingsFile.h"
#include "editor/TolvarAudioProcessorEditor.h"
#include "tests/support/LogCapture.h"

namespace
{
// Fixture: the theme stored before each test is read when the fixture is built and saved back in
// TearDown, so a test that saves a theme leaves the process's settings file as it found it.
class EditorWithoutWebView : public ::testing::Test
{
protected:
    void TearDown() override { SettingsFile::saveThemeSetting (themeBefore); }

    // Read during fixture construction, before the test body runs; when the key is absent this
    // falls back to the default theme name.
    juce::String themeBefore = SettingsFile::getSettingsFile()->getValue (SettingsFile::themeNameKey,
                                                                          SettingsFile::defaultThemeName);
    TolvarAudioProcessor processor;
};
} // namespace

TEST_F (EditorWithoutWebView, ConstructsGreyResizableAndLogsItsSteps)
{
    // Saving a known theme first makes the second log line predictable whatever earlier tests
    // stored.
    SettingsFile::saveThemeSetting ("Ocean Deep");

    // The capture outlives the inner block, so it also records the destructor's line when the
    // editor goes out of scope there.
    LogCapture log;
    {
        TolvarAudioProcessorEditor editor (processor);

        EXPECT_EQ (editor.getWidth(), 1200);
        EXPECT_EQ (editor.getHeight(), 820);
        EXPECT_TRUE (editor.isResizable());
        EXPECT_EQ (editor.getNumChildComponents(), 1); // the corner resizer, no web view yet

        // With no web view to paint over it, the grey background (0xff555555) fills the top-left
        // 100 by 100 region.
        const auto image = editor.createComponentSnapshot ({ 0, 0, 100, 100 });
        EXPECT_EQ (image.getPixelAt (50, 50), juce::Colour (0xff555555));
    }

    // The failure message prints every captured line, so a wrong count shows what was logged.
    ASSERT_EQ (log.lines.size(), 5) << log.lines.joinIntoString ("\n");
    EXPECT_EQ (log.lines[0], "--- Tolvar Editor Constructor Started ---");
    EXPECT_EQ (log.lines[1], "Loaded theme from storage: Ocean Deep");
    // Only the prefix is checked, since the rest of the line is not fixed.
    EXPECT_TRUE (log.lines[2].startsWith ("PresetManager: initialized at ")) << log.lines[2];
    EXPECT_EQ (log.lines[3], "--- Tolvar Editor Constructor Finished ---");
    EXPECT_EQ (log.lines[4], "--- Tolvar Editor Destroyed ---");
}

TEST_F (EditorWithoutWebView, DrainsAtMost256SamplesPerTick)
{
    TolvarAudioProcessorEditor editor (processor);
    auto& fifo = processor.waveformFifo;

    // 300 samples, values 0 to 299; one tick drains 256 of them, leaving 300 - 256 = 44.
    for (int i = 0; i < 300; ++i)
        processor.pushWaveformSample ((float) i);

    editor.timerCallback();
    ASSERT_EQ (fifo.getNumReady(), 44);

    // What is left is the newest part, still in order.
    const auto scope = fifo.read (1);
    // Samples 0 to 255 were drained from the front, so the oldest one left is 256.
    EXPECT_EQ (processor.waveformBuffer[scope.startIndex1], 256.0f);

    // read (1) consumed one sample, so this tick drains the remaining 43, well under the 256
    // limit.
    editor.timerCallback();
    EXPECT_EQ (fifo.getNumReady(), 0);

    // A tick on an empty fifo leaves it empty.
    editor.timerCallback();
    EXPECT_EQ (fifo.getNumReady(), 0);
}

TEST_F (EditorWithoutWebView, NativeFunctionWithoutWebViewOnlyCompletes)
{
    TolvarAudioProcessorEditor editor (processor);

    // An empty argument list and a well-formed setTheme call must take the same path while no web
    // view exists.
    for (const auto& args : { juce::Array<juce::var>(), juce::Array<juce::var> { "setTheme", juce::Array<juce::var> { "Acid" } } })
    {
        LogCapture log;
        int completions = 0;
        juce::var completedWith { "not called" };

        // completedWith starts as a string, so a void value afterwards proves the callback itself
        // stored it.
        editor.handleJuceInvoke (args, [&] (juce::var result)
        {
            ++completions;
            completedWith = result;
        });

        EXPECT_EQ (completions, 1);
        EXPECT_TRUE (completedWith.isVoid());
        EXPECT_EQ (log.lines, juce::StringArray ({ "Native: juce_invoke called",
                                                   "Native: ERROR - webComponent is null or args empty" }));
    }
}
