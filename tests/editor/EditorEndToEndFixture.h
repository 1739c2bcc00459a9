#pragma once

// The processor and its editor with the real web view, under a virtual X
// display, as a host shows them. The message loop runs on the main thread
// (EditorEndToEndMain.cpp); the tests run on a thread of their own and reach
// the message thread through onMessageThread.
#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/TolvarAudioProcessor.h"

class EditorEndToEndFixture : public ::testing::Test
{
public:
    using Clock = std::chrono::steady_clock;

    //==============================================================================
    // Processes started below this one: the web view's helper, WebKit's own,
    // and the tools a test runs. This process is their subreaper, so none of
    // them escapes to init.
    static std::vector<pid_t> findDescendants();

    // Those of them that JUCE started as the web view's helper.
    static std::vector<pid_t> findWebViewHelpers();

    // Waits up to `grace` for them to end by themselves, reaping those that
    // have; true once none is left. Kills nothing.
    static bool descendantsEndWithin (std::chrono::milliseconds grace);

    // One line per process still below this one: its PID, state and command.
    static juce::String describeDescendants();

    // Kills what is left below this one, by PID, and reaps it.
    static void killDescendants();

    // A web view's helper and WebKit's processes end with their editor; one
    // still running after the grace period is a leak and fails the test. Only
    // then are the leftovers killed, so that the next test starts clean.
    static void expectNoDescendantsLeft();

    // Runs fn on the message thread and waits for it, at most 10 s.
    template <typename Fn>
    static auto onMessageThread (Fn&& fn) -> decltype (fn())
    {
        using Result = decltype (fn());
        auto task = std::make_shared<std::packaged_task<Result()>> (std::forward<Fn> (fn));
        auto future = task->get_future();

        juce::MessageManager::callAsync ([task] { (*task)(); });

        if (future.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            // The message thread is stuck: nothing later can run either.
            ADD_FAILURE() << "The message thread did not answer within 10 s";
            killDescendants();
            std::_Exit (2);
        }

        return future.get();
    }

    template <typename Predicate>
    static bool waitUntil (Predicate&& predicate, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;

        for (;;)
        {
            if (predicate())
                return true;

            if (Clock::now() >= deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }

    static juce::StringArray readLog();
    static bool logHas (const juce::String& line);
    static int logCount (const juce::String& line);

    // A JavaScript string literal of plain ASCII, which the helper's pipe carries intact.
    static juce::String jsString (const juce::String& text);

    static juce::String pageLoadedLine();

    // The theme name that the settings file holds.
    static juce::String themeOnDisk();

protected:
    void SetUp() override;
    void TearDown() override;

    // As a host does it: the processor's editor in a window of its own.
    void openEditor();
    void closeEditor();

    juce::WebBrowserComponent* findWebView() const;

    // Fire and forget: the page runs the script, nobody waits for its value.
    void run (const juce::String& script);
    void navigate (const juce::String& url);

    // The value of a JavaScript expression, or void after 10 s.
    juce::var read (const juce::String& expression);

    // The page's nth load, then its own start-up command, which would
    // otherwise race with a test's navigations.
    void waitForLoad (int loads);
    void waitForStartUpCommand (int loads);

    float normalisedValueOf (const char* id);

    std::unique_ptr<TolvarAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

private:
    // Answers by their tag, from whichever callback they reached.
    struct Answers
    {
        void add (const juce::String& text);
        bool has (const juce::String& tag);
        juce::var take (const juce::String& tag);

        std::mutex mutex;
        std::map<juce::String, juce::String> byTag;
    };

    int lastTag = 0;
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
};
