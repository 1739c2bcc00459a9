// Counts every heap allocation and every mutex lock made on the audio thread
// while armed (the program links the counting allocation functions and
// pthread_mutex_lock) and requires processBlock and reset to make none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tests/dsp/ProcessorHarness.h"
#include "tests/support/AllocationCounter.h"

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
} // namespace

TEST (ProcessBlockAllocation, CounterSeesAllocationsAndLocks)
{
    // Through volatile pointers: the compiler may drop a pair it sees whole.
    EXPECT_GE (AllocationCounter::during ([] { int* volatile p = new int (1); delete p; }).allocations, 1);
    EXPECT_GE (AllocationCounter::during ([] { void* volatile p = std::malloc (16); std::free (p); }).allocations, 1);
    EXPECT_GE (AllocationCounter::during ([] { juce::String text ("mod_lfo1_target1"); }).allocations, 1);

    std::mutex mutex;
    juce::CriticalSection section;
    EXPECT_EQ (AllocationCounter::during ([&] { const std::lock_guard lock (mutex); }).locks, 1);
    EXPECT_EQ (AllocationCounter::during ([&] { const juce::ScopedLock lock (section); }).locks, 1);
}

TEST (ProcessBlockAllocation, NoStageAllocatesOrLocks)
{
    using Settings = std::vector<std::pair<const char*, float>>;
    using Bus = ProcessorHarness::Sidechain;
    using Automation = std::function<void (ProcessorHarness&, int block)>;
    using Input = std::function<float (int ch, int i)>;

    const Settings everyStage {
        { "exhaustion", 1.0f }, { "autogain", 1.0f }, { "drive", 8.0f }, { "threshold", -6.0f }, { "mix", 0.7f },
        { "filter_a_type", 1.0f }, { "filter_b_mode", 2.0f }, { "routing", 1.0f },
        { "mod_lfo1_target1", 0.5f }, { "mod_lfo2_target6", -0.5f },
        { "sc_active", 1.0f }, { "sc_source", 1.0f }, { "sc_mode", 1.0f }, { "sc_amount", 50.0f }, { "sc_target", 1.0f },
        { "sc_hp_freq", 200.0f }, { "sc_threshold", -40.0f },
        { "noise_active", 1.0f }, { "noise_type", 1.0f }, { "noise_routing", 2.0f }, { "noise_fm_mod", 0.3f },
        { "tg_active", 1.0f }, { "tg_pattern", 5.0f }, { "tg_rate", 1.0f },
        { "qe_active", 1.0f }, { "qe_depth", 5.0f }, { "qe_downsample", 6.0f }, { "qe_link", 1.0f },
        { "delay_active", 1.0f }, { "delay_pingpong", 1.0f }, { "delay_sync", 1.0f },
        { "limiter_active", 1.0f }, { "limiter_mode", 1.0f }, { "limiter_drive", 12.0f },
    };

    // Every generator type in turn: white and pink noise, then the four tones.
    const Automation everyGeneratorType = [] (ProcessorHarness& h, int block) { h.set ("noise_type", (float) (block % 6)); };

    // As a host automates: every parameter moves before every block, so that
    // waveforms, filter modes, sources, patterns and switches all change.
    const Automation everyParameter = [] (ProcessorHarness& h, int block)
    {
        juce::Random random (block);
        for (auto* parameter : h.processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
    };

    const Automation nanCutoff = [] (ProcessorHarness& h, int)
    {
        h.processor.apvts.getRawParameterValue ("filter_a_cutoff")->store (notANumber);
    };

    const Input music = [] (int ch, int i) { return 0.7f * (float) std::sin (0.01 * i + ch); };
    const Input aNanInTheMiddle = [music] (int ch, int i) { return ch == 0 && i == 500 ? notANumber : music (ch, i); };

    struct Case
    {
        const char* what;
        int mainChannels;
        Bus bus;
        const Settings* settings;
        bool playing;
        Input input;
        Automation automate;
    };

    const Settings none;
    const Case cases[] = {
        { "every stage off", 2, Bus::off, &none, false, music, {} },
        { "every stage on", 2, Bus::stereo, &everyStage, true, music, everyGeneratorType },
        // A NaN in the longer blocks makes the chain reset itself there.
        { "every stage on, stopped", 2, Bus::mono, &everyStage, false, aNanInTheMiddle, everyGeneratorType },
        { "every stage on, mono", 1, Bus::off, &everyStage, false, aNanInTheMiddle, everyGeneratorType },
        { "host automation", 2, Bus::stereo, &everyStage, true, music, everyParameter },
        // Every frame resets the chain.
        { "NaN", 2, Bus::off, &everyStage, true, [] (int, int) { return notANumber; }, everyGeneratorType },
        { "+inf and -inf", 2, Bus::off, &everyStage, true, [] (int ch, int) { return ch == 0 ? infinity : -infinity; }, {} },
        { "NaN on the left", 2, Bus::off, &everyStage, true, [] (int ch, int) { return ch == 0 ? notANumber : 0.5f; }, {} },
        { "a NaN cutoff", 2, Bus::off, &everyStage, true, music, nanCutoff },
    };

    // Within the prepared size, shorter, longer (sliced), empty; 40 blocks
    // also fill the waveform ring to the brim.
    constexpr int preparedSize = 256;
    const int lengths[] = { 256, 100, 1024, 1000, 0 };

    for (const auto& c : cases)
    {
        ProcessorHarness h (48000.0, preparedSize, c.mainChannels, c.bus);
        for (const auto& [id, value] : *c.settings)
            h.set (id, value);
        h.usePlayHead (c.playing ? FakePlayHead::playing (128.0, 1000) : FakePlayHead::stopped());
        h.prepare();

        // Blocks come, and parameters change, on a thread other than the message thread.
        std::thread audio ([&]
        {
            SCOPED_TRACE (c.what);

            for (int block = 0; block < 40; ++block)
            {
                if (c.automate)
                    c.automate (h, block);

                const auto length = lengths[(size_t) block % std::size (lengths)];
                auto buffer = h.constantBlock (length, 0.0f);
                for (int ch = 0; ch < c.mainChannels; ++ch)
                    for (int i = 0; i < length; ++i)
                        buffer.setSample (ch, i, c.input (ch, i));

                const auto counts = AllocationCounter::during ([&] { h.run (buffer); });
                ASSERT_EQ (counts.allocations, 0) << "block " << block;
                ASSERT_EQ (counts.locks, 0) << "block " << block;
            }
        });
        audio.join();
    }
}

TEST (ProcessBlockAllocation, ResetNeitherAllocatesNorLocks)
{
    ProcessorHarness h;
    h.prepare();
    h.runConstant (512, 0.5f);
    const auto counts = AllocationCounter::during ([&] { h.processor.reset(); });
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
}
