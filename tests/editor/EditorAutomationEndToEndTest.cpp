// Host automation with the editor and its real web view open, from a thread
// other than the message thread, as a host's audio thread sends it. There the
// editor may neither allocate nor lock; its echo reaches the page later, from
// the message thread. Its own program: it links the counting allocation
// functions and mutex lock (tests/support/AllocationCounter).
#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/editor/EditorEndToEndFixture.h"
#include "tests/support/AllocationCounter.h"

namespace
{
using namespace std::chrono_literals;

// Records every value the native side sends to the page, then lets the page have it.
constexpr const char* echoProbe = R"js(
(function () {
  if (window.__echoes) return true;
  var echoes = window.__echoes = [];
  var page = window.setParameterValue;
  window.setParameterValue = function (id, value) {
    echoes.push([id, value]);
    if (typeof page === 'function') page.apply(this, arguments);
  };
  return true;
})();
)js";

class EditorAutomationEndToEnd : public EditorEndToEndFixture
{
protected:
    juce::var echoes() { return read ("window.__echoes"); }
};
} // namespace

//==============================================================================
TEST (AllocationCounter, SeesAllocationsAndLocksOnThisThreadOnly)
{
    std::mutex mutex;
    juce::CriticalSection section;

    const auto counts = AllocationCounter::during ([&]
    {
        juce::String text ("mod_lfo1_target1");
        const std::lock_guard lock (mutex);
        const juce::ScopedLock juceLock (section);
    });

    EXPECT_GE (counts.allocations, 1);
    EXPECT_EQ (counts.locks, 2);

    // What another thread does meanwhile is not this thread's.
    const auto quiet = AllocationCounter::during ([&]
    {
        std::thread other ([&]
        {
            const std::lock_guard lock (mutex);
            juce::String text ("mod_lfo2_target1");
        });
        other.join();
    });

    // Starting and joining the thread may allocate here, but takes no mutex of its own.
    EXPECT_EQ (quiet.locks, 0);
}

TEST_F (EditorAutomationEndToEnd, AChangeOffTheMessageThreadNeitherAllocatesNorLocksAndIsEchoed)
{
    waitForLoad (1);
    ASSERT_TRUE (waitUntil ([this]
    {
        run (echoProbe);
        return read ("!!window.__echoes") == juce::var (true);
    }, 10s));

    struct Case
    {
        const char* id;
        float warmUp, value; // normalised; value is a legal position, not the default
    };

    // A continuous parameter, a choice and a switch.
    const Case cases[] = {
        { "gain", 0.75f, 0.25f },
        { "filter_a_type", 1.0f / 3.0f, 2.0f / 3.0f },
        { "delay_active", 1.0f, 0.0f },
    };

    struct Seen
    {
        AllocationCounter::Counts listener, wholeChange;
    };

    std::vector<Seen> seen (std::size (cases));
    auto& listener = dynamic_cast<juce::AudioProcessorValueTreeState::Listener&> (*editor);
    const auto skip = echoes().size();

    std::thread audio ([&]
    {
        for (size_t i = 0; i < std::size (cases); ++i)
        {
            const auto& c = cases[i];
            auto* parameter = processor->apvts.getParameter (c.id);

            // JUCE's listener list takes its iteration slot on its first call,
            // once in the parameter's life.
            parameter->setValueNotifyingHost (c.warmUp);

            // The editor's own share, called as the parameter state calls it...
            seen[i].listener = AllocationCounter::during ([&]
            {
                listener.parameterChanged (parameter->paramID, parameter->convertFrom0to1 (c.value));
            });

            // ...and the whole change as a host makes it. JUCE takes its listener
            // locks there, so only allocations are asked of it.
            seen[i].wholeChange = AllocationCounter::during ([&] { parameter->setValueNotifyingHost (c.value); });
        }
    });
    audio.join();

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.id);

        EXPECT_EQ (seen[i].listener.allocations, 0);
        EXPECT_EQ (seen[i].listener.locks, 0);
        EXPECT_EQ (seen[i].wholeChange.allocations, 0);

        // The page still hears of it: the latest value it got is the new one.
        juce::var latest;
        EXPECT_TRUE (waitUntil ([&]
        {
            const auto all = echoes();

            for (int entry = skip; entry < all.size(); ++entry)
                if (all[entry][0] == juce::var (c.id))
                    latest = all[entry][1];

            return ! latest.isVoid() && std::abs ((double) latest - (double) c.value) < 1.0e-5;
        }, 5s)) << juce::JSON::toString (latest);
    }
}
