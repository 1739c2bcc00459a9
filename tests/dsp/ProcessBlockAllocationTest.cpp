// Counts every heap allocation made on the test's thread while armed (the
// program links the counting allocation functions) and requires processBlock
// to make none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <utility>

#include "tests/dsp/ProcessorHarness.h"
#include "tests/support/AllocationCounter.h"

TEST (ProcessBlockAllocation, CounterSeesAllocations)
{
    // Through volatile pointers: the compiler may drop a pair it sees whole.
    EXPECT_GE (countAllocations ([] { int* volatile p = new int (1); delete p; }), 1);
    EXPECT_GE (countAllocations ([] { void* volatile p = std::malloc (16); std::free (p); }), 1);
    EXPECT_GE (countAllocations ([] { juce::String text ("mod_lfo1_target1"); }), 1);
}

TEST (ProcessBlockAllocation, NoStageAllocates)
{
    using Settings = std::vector<std::pair<const char*, float>>;
    using Bus = ProcessorHarness::Sidechain;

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

    // Changed between blocks: a new LFO waveform re-initialises the oscillator,
    // new sidechain frequencies retune the filters, a new filter mode clears the ladder.
    const Settings changes {
        { "lfo1_wave", 4.0f }, { "lfo2_wave", 3.0f }, { "sc_hp_freq", 500.0f }, { "sc_lp_freq", 3000.0f },
        { "filter_a_mode", 1.0f }, { "noise_type", 2.0f }, { "tg_pattern", 7.0f }, { "sc_source", 2.0f },
        { "gain", 1.5f }, { "delay_sync", 0.0f },
    };

    struct Case
    {
        const char* what;
        int mainChannels;
        Bus bus;
        const Settings* settings;
        bool playing;
    };

    const Settings none;
    const Case cases[] = {
        { "every stage off", 2, Bus::off, &none, false },
        { "every stage on", 2, Bus::stereo, &everyStage, true },
        { "every stage on, stopped", 2, Bus::mono, &everyStage, false },
        { "every stage on, mono", 1, Bus::off, &everyStage, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorHarness h (48000.0, 256, c.mainChannels, c.bus);
        for (const auto& [id, value] : *c.settings)
            h.set (id, value);
        h.usePlayHead (c.playing ? FakePlayHead::playing (128.0, 1000) : FakePlayHead::stopped());
        h.prepare();

        // Within the prepared size, longer (sliced), empty, and carrying a NaN
        // that makes the chain reset itself.
        for (const int length : { 256, 100, 1024, 1000, 0 })
        {
            SCOPED_TRACE (length);
            auto buffer = h.constantBlock (length, 0.5f);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (ch, i, 0.7f * (float) std::sin (0.01 * i + ch));
            if (length == 1000)
                buffer.setSample (0, 500, std::numeric_limits<float>::quiet_NaN());

            EXPECT_EQ (countAllocations ([&] { h.run (buffer); }), 0);
        }

        for (const auto& [id, value] : changes)
            h.set (id, value);

        for (int block = 0; block < 40; ++block) // also fills the waveform ring to the brim
        {
            auto buffer = h.constantBlock (256, 0.25f);
            ASSERT_EQ (countAllocations ([&] { h.run (buffer); }), 0) << "block " << block;
        }
    }
}

TEST (ProcessBlockAllocation, ResetDoesNotAllocate)
{
    ProcessorHarness h;
    h.prepare();
    EXPECT_EQ (countAllocations ([&] { h.processor.reset(); }), 0);
}

TEST (ProcessBlockAllocation, SustainedNonFiniteInputNeitherAllocatesNorLocks)
{
    // Every frame resets the chain: NaN or infinities on both sides, NaN on
    // one side, or a NaN filter cutoff left by a host.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    ProcessorHarness h (48000.0, 256);
    for (const auto* id : { "autogain", "sc_active", "tg_active", "qe_active", "delay_active", "limiter_active" })
        h.set (id, 1.0f);
    h.prepare();

    struct Case
    {
        const char* what;
        float left, right, cutoff;
    };

    const Case cases[] = {
        { "NaN", nan, nan, 1000.0f },
        { "+inf and -inf", inf, -inf, 1000.0f },
        { "NaN on the left", nan, 0.5f, 1000.0f },
        { "a NaN cutoff", 0.5f, 0.5f, nan },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        h.processor.apvts.getRawParameterValue ("filter_a_cutoff")->store (c.cutoff);

        for (int block = 0; block < 20; ++block)
        {
            auto buffer = h.constantBlock (256, c.left);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), c.right, 256);
            const auto counts = AllocationCounter::during ([&] { h.run (buffer); });
            ASSERT_EQ (counts.allocations, 0) << "block " << block;
            ASSERT_EQ (counts.locks, 0) << "block " << block;
        }
    }
}
