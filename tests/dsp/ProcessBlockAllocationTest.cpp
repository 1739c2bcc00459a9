// Counts every heap allocation made on the test's thread while armed, through
// the replaced global operator new and the C allocation functions, and requires
// processBlock to make none.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <malloc.h>
#include <new>
#include <utility>

#include "tests/dsp/ProcessorHarness.h"

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
thread_local bool armed = false;
thread_local long allocations = 0;

void countAllocation() noexcept
{
    if (armed)
        ++allocations;
}

void* allocateOrThrow (std::size_t size, std::size_t alignment = 0)
{
    countAllocation();
    const auto bytes = size == 0 ? 1 : size;
    if (void* p = alignment > alignof (std::max_align_t) ? __libc_memalign (alignment, bytes) : __libc_malloc (bytes))
        return p;
    throw std::bad_alloc();
}

// Allocations made by `f` on this thread.
template <typename Function>
long countAllocations (Function&& f)
{
    allocations = 0;
    armed = true;
    f();
    armed = false;
    return allocations;
}
} // namespace

extern "C"
{
void* malloc (size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    countAllocation();
    *out = __libc_memalign (alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}

void free (void* p) { __libc_free (p); }
}

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }

TEST (ProcessBlockAllocation, CounterSeesAllocations)
{
    EXPECT_GE (countAllocations ([] { delete new int (1); }), 1);
    EXPECT_GE (countAllocations ([] { std::free (std::malloc (16)); }), 1);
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
