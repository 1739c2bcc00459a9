// The real page in the editor's real web view, used as a musician uses it:
// xdotool moves the X pointer and presses keys on the virtual display, and the
// tests read the result in the processor and in what the editor serves.
#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "editor/ThemeTable.h"
#include "tests/editor/EditorEndToEndFixture.h"

namespace
{
using namespace std::chrono_literals;

class EditorPageEndToEnd : public EditorEndToEndFixture
{
protected:
    // The page's first load and its bridge start-up, which comes after both
    // value pushes; from then on nothing but the test moves a value.
    void waitForPage()
    {
        waitForLoad (1);
        waitForStartUpCommand (1);
        ASSERT_TRUE (waitUntil ([this] { return read ("document.getElementById('bridge-status').textContent") == juce::var ("BRIDGE: ONLINE"); }, 5s));
    }

    struct ToolRun
    {
        bool finished = false;
        juce::uint32 exitCode = 0;
        juce::String output;
    };

    // Runs the tool and waits for it, at most 10 s; one that hangs is killed.
    static ToolRun runTool (const juce::StringArray& arguments)
    {
        juce::ChildProcess tool;
        ToolRun result;

        if (! tool.start (arguments))
        {
            result.output = arguments[0] + " is not installed";
            return result;
        }

        result.finished = tool.waitForProcessToFinish (10000);

        if (! result.finished)
        {
            tool.kill();
            tool.waitForProcessToFinish (2000);
        }

        result.output = tool.readAllProcessOutput();
        result.exitCode = tool.getExitCode();
        return result;
    }

    void xdotool (const juce::StringArray& commands)
    {
        juce::StringArray arguments { "xdotool" };
        arguments.addArray (commands);
        const auto result = runTool (arguments);

        ASSERT_TRUE (result.finished && result.exitCode == 0) << arguments.joinIntoString (" ") << "\n" << result.output;
    }

    // The windows shown right under the root: the editor's, and the list of a
    // select while it is open.
    static juce::StringArray visibleTopLevelWindows()
    {
        juce::StringArray windows;
        windows.addTokens (runTool ({ "xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ".*" }).output, "\n", "");
        windows.removeEmptyStrings();
        return windows;
    }

    // Where the middle of the page element is on the X screen: its box in the
    // page, scaled from the page's pixels to the web view's and moved by the
    // web view's place on the screen.
    juce::Point<int> screenCentreOf (const juce::String& selector)
    {
        const auto box = read ("(function () { var e = document.querySelector(" + jsString (selector) + ");"
                               " if (!e) return null; var r = e.getBoundingClientRect();"
                               " return [r.left + r.width / 2, r.top + r.height / 2, r.width, r.height, window.innerWidth]; })()");
        const auto view = onMessageThread ([this]
        {
            auto* web = findWebView();
            return web != nullptr ? juce::Desktop::getInstance().getDisplays().logicalToPhysical (web->getScreenBounds())
                                  : juce::Rectangle<int>();
        });

        if (! box.isArray() || view.isEmpty() || (double) box[2] <= 0.0 || (double) box[3] <= 0.0)
        {
            ADD_FAILURE() << selector << " is not on the page: " << juce::JSON::toString (box);
            return {};
        }

        const auto scale = view.getWidth() / (double) box[4];
        return { view.getX() + juce::roundToInt ((double) box[0] * scale),
                 view.getY() + juce::roundToInt ((double) box[1] * scale) };
    }

    // Out of the editor, so that no hover look or double-click joins the next gesture.
    void parkPointer()
    {
        xdotool ({ "mousemove", "1270", "1015" });
        std::this_thread::sleep_for (600ms);
    }

    // Presses on the element, moves the pointer by dy in steps, and lets go.
    void drag (const juce::String& selector, int dy, bool withShift)
    {
        const auto start = screenCentreOf (selector);
        ASSERT_FALSE (start.isOrigin());

        juce::StringArray commands { "mousemove", juce::String (start.x), juce::String (start.y), "sleep", "0.1" };

        if (withShift)
            commands.addArray ({ "keydown", "shift" });

        commands.addArray ({ "mousedown", "1", "sleep", "0.1" });

        constexpr int steps = 6;

        for (int step = 1; step <= steps; ++step)
            commands.addArray ({ "mousemove", juce::String (start.x), juce::String (start.y + dy * step / steps), "sleep", "0.05" });

        commands.addArray ({ "mouseup", "1" });

        if (withShift)
            commands.addArray ({ "keyup", "shift" });

        xdotool (commands);
        parkPointer();
    }

    void click (const juce::String& selector)
    {
        const auto point = screenCentreOf (selector);
        ASSERT_FALSE (point.isOrigin());
        xdotool ({ "mousemove", juce::String (point.x), juce::String (point.y), "sleep", "0.1", "click", "1" });
        parkPointer();
    }

    juce::String textOf (const juce::String& id)
    {
        return read ("document.getElementById(" + jsString (id) + ").textContent").toString();
    }

    // "skin.css" as the resource provider serves it now, fetched by the page
    // from the address its style-sheet link points at.
    juce::String servedSheet()
    {
        run ("window.__sheet = undefined; fetch(document.querySelector('link[href^=\"skin.css\"]').href)"
             ".then(function (r) { return r.text(); })"
             ".then(function (t) { window.__sheet = t; }, function (e) { window.__sheet = 'failed: ' + e; });");

        juce::var sheet;
        waitUntil ([&] { sheet = read ("window.__sheet"); return sheet.isString(); }, 5s);
        return sheet.toString();
    }

    juce::String computedPrimary()
    {
        return read ("getComputedStyle(document.documentElement).getPropertyValue('--primary').trim()").toString();
    }

    // Screen shots go next to the build's other test output.
    static juce::File artefact (const juce::String& name)
    {
        const juce::File folder (TOLVAR_BINARY_DIR "/artifacts");
        folder.createDirectory();
        return folder.getChildFile (name);
    }

    // The editor's part of the screen, as a PNG.
    void screenshot (const juce::File& file)
    {
        const auto bounds = onMessageThread ([this]
        {
            return juce::Desktop::getInstance().getDisplays().logicalToPhysical (editor->getScreenBounds());
        });
        file.deleteFile();

        const auto geometry = juce::String (bounds.getWidth()) + "x" + juce::String (bounds.getHeight())
                            + "+" + juce::String (bounds.getX()) + "+" + juce::String (bounds.getY());
        const auto output = runTool ({ "import", "-window", "root", "-crop", geometry, "+repage", file.getFullPathName() }).output;
        EXPECT_TRUE (file.existsAsFile()) << output;
    }
};
} // namespace

//==============================================================================
TEST_F (EditorPageEndToEnd, ThePageFillsTheEditorWithoutScrolling)
{
    waitForPage();

    const auto page = read ("(function () { var m = document.querySelector('.main-panel').getBoundingClientRect();"
                            " var d = document.documentElement;"
                            " return [window.innerWidth, window.innerHeight, d.scrollWidth, d.scrollHeight, m.width, m.height]; })()");
    const auto view = onMessageThread ([this] { return findWebView()->getBounds(); });

    EXPECT_EQ (view, onMessageThread ([this] { return editor->getLocalBounds(); }));
    EXPECT_EQ ((int) page[0], view.getWidth());
    EXPECT_EQ ((int) page[1], view.getHeight());
    EXPECT_LE ((int) page[2], (int) page[0]) << "the page scrolls sideways";
    EXPECT_LE ((int) page[3], (int) page[1]) << "the page scrolls";
    EXPECT_NEAR ((double) page[4], (double) page[0], 1.0);
    EXPECT_NEAR ((double) page[5], (double) page[1], 1.0);

    // The last strip of the layout is inside the window.
    const auto gate = read ("document.getElementById('tg_grid_container').getBoundingClientRect().bottom");
    EXPECT_LE ((double) gate, (double) page[1]);

    screenshot (artefact ("page-editor.png"));
}

TEST_F (EditorPageEndToEnd, DraggingAKnobMovesItsParameter)
{
    waitForPage();
    ASSERT_FLOAT_EQ (normalisedValueOf ("gain"), 0.5f);

    // 150 px of vertical travel is the whole range; with Shift, 0.15 of it.
    struct Drag
    {
        int dy;
        bool withShift;
        float expected;
        const char* text;
    };

    for (const auto& d : { Drag { -60, false, 0.9f, "1.80" },
                           Drag { 300, false, 0.0f, "0.00" }, // past the end, let go below the knob
                           Drag { -100, true, 0.1f, "0.20" } })
    {
        SCOPED_TRACE (testing::Message() << "drag by " << d.dy << (d.withShift ? " with Shift" : ""));
        drag ("#knob-gain", d.dy, d.withShift);

        EXPECT_TRUE (waitUntil ([&] { return std::abs (normalisedValueOf ("gain") - d.expected) < 1.0e-6f; }, 5s))
            << normalisedValueOf ("gain");
        EXPECT_TRUE (waitUntil ([&] { return textOf ("gain-val") == d.text; }, 3s)) << textOf ("gain-val");
    }
}

TEST_F (EditorPageEndToEnd, ClickingASwitchTogglesItsParameterOnce)
{
    waitForPage();

    // A glow switch in a section header, and a lever switch whose checkbox sits inside its label.
    for (const auto* id : { "delay_active", "autogain" })
    {
        SCOPED_TRACE (id);
        const juce::String parameter (id);
        const auto before = normalisedValueOf (id);

        for (const auto expected : { 1.0f - before, before })
        {
            const auto sent = "handleCustomUrl: tolvar://setParameterValue?id=" + parameter + "&val=" + juce::String ((int) expected);
            const auto sentBefore = logCount (sent);

            click ("#" + parameter + "_indicator");

            EXPECT_TRUE (waitUntil ([&] { return juce::exactlyEqual (normalisedValueOf (id), expected); }, 5s))
                << normalisedValueOf (id);
            EXPECT_EQ (read ("document.getElementById(" + jsString (parameter) + ").checked"), juce::var (expected > 0.5f));
            EXPECT_EQ (logCount (sent), sentBefore + 1) << readLog().joinIntoString ("\n");
        }
    }
}

TEST_F (EditorPageEndToEnd, ChoosingAThemeChangesTheServedSheet)
{
    waitForPage();
    ASSERT_EQ (servedSheet(), ThemeTable::generateStyleSheet ("Industrial"));
    ASSERT_EQ (read ("document.getElementById('themeList').value"), juce::var ("Industrial"));

    // The pointer opens the selector's list, which the web view shows in a
    // window of its own; the keys then walk it: Industrial, Synthwave, Acid,
    // Firepits, Ocean Deep.
    const auto selector = screenCentreOf ("#themeList");
    ASSERT_FALSE (selector.isOrigin());
    const auto windowsBefore = visibleTopLevelWindows();
    const auto listIsOpen = [&] { return visibleTopLevelWindows().size() > windowsBefore.size(); };

    xdotool ({ "mousemove", juce::String (selector.x), juce::String (selector.y), "sleep", "0.1", "click", "1" });
    ASSERT_TRUE (waitUntil (listIsOpen, 5s)) << "no list opened";
    xdotool ({ "key", "--delay", "100", "Down", "Down", "Down", "Down", "Return" });
    EXPECT_TRUE (waitUntil ([&] { return ! listIsOpen(); }, 5s)) << "the list stayed open";

    EXPECT_TRUE (waitUntil ([this] { return logHas ("Bridge: setTheme 'Ocean Deep'"); }, 5s)) << readLog().joinIntoString ("\n");

    // Walking the list sent nothing; only the choice was sent.
    juce::StringArray themeCommands;

    for (const auto& line : readLog())
        if (line.startsWith ("handleCustomUrl: tolvar://setTheme"))
            themeCommands.add (line);

    EXPECT_EQ (themeCommands.joinIntoString ("\n"), "handleCustomUrl: tolvar://setTheme?name=Ocean%20Deep");
    EXPECT_EQ (read ("document.getElementById('themeList').value"), juce::var ("Ocean Deep"));

    // The page reloaded the sheet, the provider now serves the new theme's, and it is in force.
    EXPECT_TRUE (waitUntil ([this] { return computedPrimary() == "#00f3ff"; }, 5s)) << computedPrimary();
    EXPECT_TRUE (read ("document.querySelector('link[href^=\"skin.css\"]').getAttribute('href')").toString().startsWith ("skin.css?t="));
    EXPECT_EQ (servedSheet(), ThemeTable::generateStyleSheet ("Ocean Deep"));
    EXPECT_EQ (themeOnDisk(), "Ocean Deep");

    parkPointer();
    screenshot (artefact ("page-theme-ocean-deep.png"));
}
