/*
 * Tests of the log file that each construction of TolvarAudioProcessor, or a call to
 * TolvarLog::restart, begins anew under the test home's ".config/Hollowbright/Tolvar". The helpers
 * read the file as bytes, split it on CR LF and check the six banner lines, so each test can
 * compare line counts and contents as processors come and go and juce::Logger lines are added. The
 * pipe and device case runs inside BoundedChild, so a wait or a read would show in the outcome
 * rather than stall the run.
 */
#include <gtest/gtest.h>

#include "core/TolvarAudioProcessor.h"
#include "core/TolvarLog.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/TestHome.h"

#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
juce::File logFolder()
{
    return TestHome::get().getChildFile (".config/Hollowbright/Tolvar");
}

std::string logBytes()
{
    juce::MemoryBlock data;
    logFolder().getChildFile ("Tolvar_Log.txt").loadFileAsData (data);
    return data.toString().toStdString();
}

// Splits on CR LF; every line must end with one.
std::vector<std::string> logLines()
{
    const auto bytes = logBytes();
    std::vector<std::string> lines;
    size_t start = 0;
    // Each pass takes the text up to the next CR LF and resumes just past it: "a\r\nb\r\n" gives
    // "a" and "b", and start ends at 6, the file's size.
    for (auto end = bytes.find ("\r\n"); end != std::string::npos; end = bytes.find ("\r\n", start))
    {
        lines.push_back (bytes.substr (start, end - start));
        start = end + 2;
    }
    EXPECT_EQ (start, bytes.size()) << "text after the last CR LF";
    return lines;
}

void expectFreshBanner (const std::vector<std::string>& lines)
{
    ASSERT_GE (lines.size(), 6u);
    EXPECT_EQ (lines[0], "");
    EXPECT_EQ (lines[1], std::string (58, '*'));
    EXPECT_EQ (lines[2], "Tolvar Log Started");
    // The day and the 12-hour hour carry no leading zero, and am or pm follows the seconds with no
    // space between.
    static const std::regex dateLine (
        R"(Log started: ([1-9]|[12][0-9]|3[01]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} ([1-9]|1[0-2]):[0-5][0-9]:[0-5][0-9](am|pm))");
    EXPECT_TRUE (std::regex_match (lines[3], dateLine)) << lines[3];
    EXPECT_EQ (lines[4], "");
    EXPECT_EQ (lines[5], "--- Tolvar Processor Initialized ---");
}

class Log : public ::testing::Test
{
protected:
    void SetUp() override { TestHome::clear(); }
};
} // namespace

TEST_F (Log, FirstConstructionCreatesTheFoldersAndTheBanner)
{
    ASSERT_FALSE (TestHome::get().getChildFile (".config/Hollowbright").exists());

    TolvarAudioProcessor processor;

    EXPECT_TRUE (logFolder().isDirectory());
    EXPECT_EQ (TolvarLog::getLogFile(), logFolder().getChildFile ("Tolvar_Log.txt"));

    const auto lines = logLines();
    EXPECT_EQ (lines.size(), 6u);
    expectFreshBanner (lines);
    // rfind from position 0 matches only at the very start, so the file must open with the blank
    // first line's CR LF and then the asterisks, with nothing before them.
    EXPECT_NE (logBytes().rfind ("\r\n*****", 0), std::string::npos) << "no byte-order mark, CR LF from the first byte";
}

TEST_F (Log, EachConstructionStartsTheFileAfresh)
{
    ASSERT_TRUE (logFolder().createDirectory());
    ASSERT_TRUE (logFolder().getChildFile ("Tolvar_Log.txt").replaceWithText ("an older run\r\n"));

    TolvarAudioProcessor first;
    juce::Logger::writeToLog ("first instance line");
    // Six banner lines plus the one line written.
    EXPECT_EQ (logLines().size(), 7u);

    TolvarAudioProcessor second;
    juce::Logger::writeToLog ("written after the second");

    // The second construction began the file anew, so neither the older run's text nor the first
    // instance's line survives, yet the shared logger still writes after the new banner.
    const auto lines = logLines();
    expectFreshBanner (lines);
    ASSERT_EQ (lines.size(), 7u);
    EXPECT_EQ (lines[6], "written after the second");
    EXPECT_EQ (logBytes().find ("older run"), std::string::npos);
    EXPECT_EQ (logBytes().find ("first instance line"), std::string::npos);
}

TEST_F (Log, LoggerOutlivesTheProcessorUntilTheNextRestart)
{
    {
        TolvarAudioProcessor processor;
    }
    // Destroying the processor leaves the logger installed, so a later write still reaches the
    // file until the next construction restarts it.
    ASSERT_NE (juce::Logger::getCurrentLogger(), nullptr);
    juce::Logger::writeToLog ("PresetManager: after the processor");
    auto lines = logLines();
    ASSERT_EQ (lines.size(), 7u);
    EXPECT_EQ (lines[6], "PresetManager: after the processor");

    TolvarAudioProcessor later;
    lines = logLines();
    EXPECT_EQ (lines.size(), 6u);
    expectFreshBanner (lines);
}

TEST_F (Log, CreatesAMissingProductFolderBesideExistingOnes)
{
    const auto maker = TestHome::get().getChildFile (".config/Hollowbright");
    ASSERT_TRUE (maker.getChildFile ("Other").createDirectory());

    TolvarAudioProcessor processor;
    EXPECT_TRUE (maker.getChildFile ("Other").isDirectory());
    expectFreshBanner (logLines());
}

TEST_F (Log, LinesAreWrittenAsUtf8)
{
    TolvarAudioProcessor processor;
    juce::Logger::writeToLog (juce::String::fromUTF8 ("Bridge: savePreset 'Gr\xc3\xbcn \xe2\x86\x92 2'"));
    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 7u);
    // The expected text is the same UTF-8 bytes, so any other encoding in the file fails the
    // compare.
    EXPECT_EQ (lines[6], "Bridge: savePreset 'Gr\xc3\xbcn \xe2\x86\x92 2'");
}

// The log is only ever written: an entry that is a pipe or a link to a device
// is deleted and the file begun anew, without a wait or a read.
TEST_F (Log, APipeOrADeviceInTheLogsPlaceIsReplaced)
{
    const auto path = logFolder().getChildFile ("Tolvar_Log.txt").getFullPathName().toStdString();

    for (const auto makePipe : { true, false })
    {
        SCOPED_TRACE (makePipe ? "pipe" : "link to /dev/zero");
        TestHome::clear();
        ASSERT_TRUE (logFolder().createDirectory());
        ASSERT_EQ (makePipe ? ::mkfifo (path.c_str(), 0600) : ::symlink ("/dev/zero", path.c_str()), 0);

        // In a child process, so an open that waits on the pipe, which has no writer, shows as an
        // unfinished run instead of hanging the tests.
        const auto outcome = BoundedChild::run ([]
        {
            TolvarLog::restart();
            juce::Logger::writeToLog ("--- Tolvar Processor Initialized ---");
            return std::string ("restarted");
        });

        EXPECT_TRUE (outcome.finished);
        EXPECT_EQ (outcome.answer, "restarted");
        EXPECT_LE (outcome.bytesRead, 1024);

        struct stat info {};
        // lstat looks at the entry itself, not a link's target, so this proves the pipe or link
        // was replaced by a regular file.
        ASSERT_EQ (::lstat (path.c_str(), &info), 0);
        EXPECT_TRUE (S_ISREG (info.st_mode));
        expectFreshBanner (logLines());
    }
}
