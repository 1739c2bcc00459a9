/*
 * Tests how FilterSection turns its base settings, two LFOs and an fm input into per-frame
 * settings for filterA and filterB, and how it routes audio between them. The cutoff moves five
 * octaves per unit of modulation, is held to 20..20000 Hz and is further capped for the SVF at low
 * rates. Resonance and post-drive add their modulation terms and are held to 0..1. Settings are
 * computed on channel 0 and reused by later channels of the same frame. modDepth holds each LFO 1
 * depth at its Target index and the matching LFO 2 depth at 6 + target.
 */
#include <gtest/gtest.h>

#include "dsp/FilterSection.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
// The fields are sample rate, maximum block size of 512 and two channels, so every test can feed
// channels 0 and 1.
juce::dsp::ProcessSpec specAt (double rate)
{
    return { rate, 512, 2 };
}

std::unique_ptr<FilterSection> sectionAt (double rate)
{
    auto f = std::make_unique<FilterSection>();
    f->prepare (specAt (rate));
    return f;
}

// Holds an LFO at a fixed value: Random with a rate of 0 never draws again.
void holdLfo (Lfo& lfo, float value)
{
    lfo.waveform = Lfo::randomHold;
    lfo.setFrequency (0.0f);
    // shValue is the held output that the section reads in each frame; tests may overwrite it
    // between frames to step the modulation by hand.
    lfo.shValue = value;
}

// These values index the first six modDepth entries, which belong to LFO 1; the LFO 2 depth for
// the same target is at 6 + target.
enum Target
{
    cutoffATarget = 0,
    resATarget,
    driveATarget,
    cutoffBTarget,
    resBTarget,
    driveBTarget
};
} // namespace

TEST (FilterSection, LfoDepthMovesTheCutoffFiveOctavesPerUnitWithinBounds)
{
    // LFO 1 modulates filter A only; fm reaches both filters.
    struct Case
    {
        float base, depth, lfo, fm, expectedA, expectedB;
    };

    // Worked cases: 500 * 2^(5 * 1) = 16000; 640 * 2^-5 = 20; 2000 * 2^(5 * -0.2) = 1000. In the
    // seventh case filter A gets 0.1 - 0.1 = 0 octaves and keeps 1000, while B gets only fm: 1000
    // * 2^-0.5 = 707.1068.
    const Case cases[] = {
        { 500.0f, 1.0f, 1.0f, 0.0f, 16000.0f, 500.0f },    // five octaves up
        { 1000.0f, 1.0f, 1.0f, 0.0f, 20000.0f, 1000.0f },  // 32000 held at the top
        { 640.0f, 1.0f, -1.0f, 0.0f, 20.0f, 640.0f },      // exactly 20
        { 500.0f, 1.0f, -1.0f, 0.0f, 20.0f, 500.0f },      // 15.6 held at the bottom
        { 2000.0f, -0.2f, 1.0f, 0.0f, 1000.0f, 2000.0f },  // one octave down
        { 1000.0f, 0.0f, 1.0f, 0.2f, 2000.0f, 2000.0f },   // fm counts like an LFO term
        { 1000.0f, 0.1f, 1.0f, -0.1f, 1000.0f, 707.1068f }, // and can cancel it
        { 100.0f, 0.0f, 0.0f, -4.0f, 20.0f, 20.0f },       // held at the bottom
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.base << " Hz, depth " << c.depth << ", lfo " << c.lfo << ", fm " << c.fm);
        auto f = sectionAt (48000.0);
        holdLfo (f->lfo1, c.lfo);
        holdLfo (f->lfo2, 0.0f);
        f->cutoffA = c.base;
        f->cutoffB = c.base;
        f->modDepth[cutoffATarget] = c.depth;
        f->modDepth[6 + cutoffBTarget] = 1.0f; // LFO 2 is held at 0: no effect

        // A single channel 0 sample is enough to retune both filters; the input value does not
        // matter here.
        f->processSample (0, 0.1f, c.fm);
        EXPECT_FLOAT_EQ (f->filterA.svf.getCutoffFrequency(), c.expectedA);
        EXPECT_FLOAT_EQ (f->filterB.svf.getCutoffFrequency(), c.expectedB);
    }
}

TEST (FilterSection, ResonanceAndDriveTermsAreAddedAndHeldToZeroToOne)
{
    struct Case
    {
        int target;
        float base, l1, d1, l2, d2, expected;
    };

    // Second case: 0.2 + 1 * 0.3 + (-1) * 0.1 = 0.4. Last case: 0.5 + 0.25 + 0.5 = 1.25, held to
    // 1. Negative sums such as 0.1 - 0.5 are held to 0.
    const Case cases[] = {
        { resATarget, 0.9f, 1.0f, 0.3f, 0.0f, 0.0f, 1.0f },
        { resATarget, 0.2f, 1.0f, 0.3f, -1.0f, 0.1f, 0.4f },
        { resBTarget, 0.1f, -1.0f, 0.5f, 0.0f, 0.0f, 0.0f },
        { driveATarget, 0.0f, 1.0f, -0.4f, 0.0f, 0.0f, 0.0f },
        { driveATarget, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f },
        { driveBTarget, 0.5f, 1.0f, 0.25f, 1.0f, 0.5f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "target " << c.target << ", base " << c.base);
        auto f = sectionAt (48000.0);
        holdLfo (f->lfo1, c.l1);
        holdLfo (f->lfo2, c.l2);
        f->modDepth[c.target] = c.d1;
        f->modDepth[6 + c.target] = c.d2;

        switch (c.target)
        {
            case resATarget: f->resA = c.base; break;
            case resBTarget: f->resB = c.base; break;
            case driveATarget: f->driveA = c.base; break;
            default: f->driveB = c.base; break;
        }

        f->processSample (0, 0.1f, 0.0f);

        switch (c.target)
        {
            // Resonance 0..1 maps linearly onto the SVF's 0.707..10.
            case resATarget: EXPECT_FLOAT_EQ (f->filterA.svf.getResonance(), c.expected * 9.293f + 0.707f); break;
            case resBTarget: EXPECT_FLOAT_EQ (f->filterB.svf.getResonance(), c.expected * 9.293f + 0.707f); break;
            case driveATarget: EXPECT_FLOAT_EQ (f->filterA.postDrive, c.expected); break;
            default: EXPECT_FLOAT_EQ (f->filterB.postDrive, c.expected); break;
        }
    }
}

TEST (FilterSection, LaterChannelsOfAFrameReuseItsSettings)
{
    auto f = sectionAt (48000.0);
    holdLfo (f->lfo1, 0.0f);
    holdLfo (f->lfo2, 0.0f);
    f->cutoffA = 1000.0f;

    f->processSample (0, 0.2f, 0.0f);
    f->cutoffA = 5000.0f;
    // An fm of 1 would move the cutoff five octaves, and cutoffA was just changed. The unchanged
    // 1000 Hz shows that channel 1 reads neither.
    f->processSample (1, 0.2f, 1.0f);
    EXPECT_FLOAT_EQ (f->filterA.svf.getCutoffFrequency(), 1000.0f);

    // The next channel 0 sample starts a new frame and picks up the 5000 Hz base.
    f->processSample (0, 0.2f, 0.0f);
    EXPECT_FLOAT_EQ (f->filterA.svf.getCutoffFrequency(), 5000.0f);
}

TEST (FilterSection, ParallelIsTheMeanOfBothPaths)
{
    for (int routing : { 1, 2 })
    {
        auto f = sectionAt (48000.0);
        // These are standalone twins of the section's two filters. They are left at 20000 Hz and
        // resonance 0, which the section uses by default (the reset test also relies on that 20000
        // Hz base).
        CharacterFilter a, b;

        for (auto* c : { &a, &b })
            c->prepare (specAt (48000.0));

        f->routing = routing;
        f->filterB.type = b.type = 1;
        f->filterA.preGain = a.preGain = 3.0f;
        f->resA = 0.0f;
        f->resB = 0.0f;
        a.setResonance (0.0f);
        b.setResonance (0.0f);
        a.setCutoff (20000.0f);
        b.setCutoff (20000.0f);

        for (int i = 0; i < 500; ++i)
        {
            const auto x = 0.9f * std::sin (0.05f * (float) i);
            const auto y = f->processSample (0, x, 0.0f);
            // ASSERT_EQ needs bit-identical results, so the section must average the two paths
            // exactly as written here.
            const auto expected = (a.processSample (0, x) + b.processSample (0, x)) * 0.5f;
            ASSERT_EQ (y, expected) << "routing " << routing << ", frame " << i;
            // Channel 1 is run on all three filters so that their per-channel states stay in step
            // for the next frame.
            f->processSample (1, x, 0.0f);
            a.processSample (1, x);
            b.processSample (1, x);
        }
    }
}

namespace
{
// These mirror the section's clamps for resonance and drive (0..1) and for cutoff (20..20000 Hz).
double clampUnit (double v) { return std::min (1.0, std::max (0.0, v)); }
double clampHz (double v) { return std::min (20000.0, std::max (20.0, v)); }

// Both LFOs of a section and their twins, set up alike so that the twins tick
// out the values the section sees.
void configureLfos (FilterSection& section, Lfo& twin1, Lfo& twin2, double rate, int waveform1, int waveform2)
{
    // Both members of each pair get the same seed, waveform and rate, so random waveforms draw the
    // same values. setWaveform runs after the waveform field is assigned.
    const auto configure = [rate] (Lfo& lfo, Lfo& twin, int waveform, float hz)
    {
        twin.prepare (specAt (rate));

        for (auto* l : { &lfo, &twin })
        {
            l->random.setSeed (77);
            l->waveform = waveform;
            l->setWaveform();
            l->setFrequency (hz);
        }
    };

    configure (section.lfo1, twin1, waveform1, 15.0f);
    configure (section.lfo2, twin2, waveform2, 7.0f);
}
} // namespace

TEST (FilterSection, EveryFrameRetunesBothFiltersFromTheLfosAndFm)
{
    // cutoff = base * 2^(5 * (l1 * depth1 + l2 * depth2 + fm)) held to
    // 20..20000; resonance and post-drive = base + l1 * depth1 + l2 * depth2
    // held to 0..1. A filter on the ladder retunes its SVF when next heard,
    // so the SVF's settings are read while it is the one heard.
    struct Case
    {
        const char* name;
        double rate;
        int waveform1, waveform2;
        float fm;
        bool switchTypes;
    };

    const Case cases[] = {
        { "sine and triangle", 48000.0, Lfo::sine, Lfo::triangle, 0.0f, false },
        { "square and saw, fm", 96000.0, Lfo::square, Lfo::saw, 0.05f, false },
        { "random steps, fm", 48000.0, Lfo::randomHold, Lfo::randomHold, 0.02f, false },
        { "types switched while modulated", 48000.0, Lfo::sine, Lfo::saw, 0.02f, true },
        { "low rate: the SVF's top held below half the rate", 32000.0, Lfo::saw, Lfo::sine, 0.0f, false },
    };

    // Entries 0..5 are the LFO 1 depths and entries 6..11 the LFO 2 depths, in Target order.
    const float depths[FilterSection::numModDepths] = { 0.6f, 0.5f, 0.7f, -0.4f, 0.3f, -0.8f,
                                                        0.2f, -0.3f, 0.4f, 0.9f, -0.5f, 0.6f };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto section = sectionAt (c.rate);
        Lfo twin1, twin2;
        configureLfos (*section, twin1, twin2, c.rate, c.waveform1, c.waveform2);
        std::copy (std::begin (depths), std::end (depths), section->modDepth);
        section->resA = 0.4f;
        section->driveA = 0.3f;
        section->resB = 0.1f;
        section->filterB.type = 3;
        juce::Random random (21);

        for (int block = 0; block < 24; ++block)
        {
            // Every third block, the two filters swap between types 0 and 1 while the modulation
            // keeps running.
            if (c.switchTypes && block % 3 == 0)
            {
                section->filterA.type = (block / 3) % 2;
                section->filterB.type = 1 - (block / 3) % 2;
            }

            // cutoffA jumps to 20000 at block 12, so upward modulation runs into the top clamp.
            // cutoffB climbs from 500 to 5100 Hz.
            section->cutoffA = block < 12 ? 900.0f : 20000.0f;
            section->cutoffB = 500.0f + 200.0f * (float) block;

            for (int i = 0; i < 512; ++i)
            {
                const auto fm = c.fm * (2.0f * random.nextFloat() - 1.0f);
                const auto x = 2.0f * random.nextFloat() - 1.0f;
                ASSERT_TRUE (std::isfinite (section->processSample (0, x, fm)));
                // Channel 1 gets a negated input and an fm of 0.5, yet the expected values use
                // only channel 0's fm.
                ASSERT_TRUE (std::isfinite (section->processSample (1, -x, 0.5f)));

                // The twins are ticked once per frame, after the section's frame, so they
                // reproduce the LFO values that frame used.
                const double l1 = twin1.tick(), l2 = twin2.tick();
                const auto term = [&] (int target) { return l1 * depths[target] + l2 * depths[6 + target]; };

                struct Expected
                {
                    const CharacterFilter& filter;
                    double cutoff, resonance, postDrive;
                };

                const Expected expected[] = {
                    { section->filterA, clampHz (section->cutoffA * std::exp2 (5.0 * (term (0) + fm))),
                      clampUnit (section->resA + term (1)), clampUnit (section->driveA + term (2)) },
                    { section->filterB, clampHz (section->cutoffB * std::exp2 (5.0 * (term (3) + fm))),
                      clampUnit (section->resB + term (4)), clampUnit (section->driveB + term (5)) },
                };

                for (const auto& e : expected)
                {
                    ASSERT_NEAR (e.filter.postDrive, e.postDrive, 1.0e-6) << "block " << block << ", frame " << i;

                    // Type 1 is skipped because its SVF is not the one heard, so its settings can
                    // be stale. Post-drive is checked for every type.
                    if (e.filter.type != 1)
                    {
                        // At 32000 Hz the 20000 Hz ceiling lies above half the rate, so the
                        // stability cap from stableSvfCutoff governs instead.
                        const auto cutoff = std::min (e.cutoff, (double) CharacterFilter::stableSvfCutoff (c.rate));
                        ASSERT_NEAR (e.filter.svf.getCutoffFrequency(), cutoff, 1.0e-5 * cutoff) << "block " << block << ", frame " << i;
                        ASSERT_NEAR (e.filter.svf.getResonance(), e.resonance * 9.293 + 0.707, 1.0e-5) << "block " << block << ", frame " << i;
                    }
                }
            }
        }
    }
}

TEST (FilterSection, ModulationSoundsLikeTheBasesMovedByHand)
{
    // Held LFO values stepping every 100 frames and a moving fm against a
    // section without modulation whose bases are set to the modulated values
    // in every frame: the two must sound alike, on either model and routing.
    struct Case
    {
        const char* name;
        int typeA, typeB, routing;
    };

    const float depths[FilterSection::numModDepths] = { 0.6f, 0.5f, 0.7f, -0.4f, 0.3f, -0.8f,
                                                        0.2f, -0.3f, 0.4f, 0.9f, -0.5f, 0.6f };
    // The held values change every 100 frames. LFO 2 reads two positions ahead, so at frame 250
    // LFO 1 gives 1.0 and LFO 2 gives -1.0.
    const float held[] = { 0.3f, -0.7f, 1.0f, 0.0f, -1.0f, 0.55f };

    for (const auto& c : { Case { "vintage into clean", 1, 0, 0 }, Case { "clean beside vintage", 0, 1, 1 } })
    {
        SCOPED_TRACE (c.name);
        auto modulated = sectionAt (48000.0);
        auto byHand = sectionAt (48000.0);
        std::copy (std::begin (depths), std::end (depths), modulated->modDepth);

        for (auto* f : { modulated.get(), byHand.get() })
        {
            f->filterA.type = c.typeA;
            f->filterB.type = c.typeB;
            f->routing = c.routing;
            f->filterA.preGain = 2.5f;
            holdLfo (f->lfo1, 0.0f);
            holdLfo (f->lfo2, 0.0f);
        }

        juce::Random random (5);

        for (int i = 0; i < 6000; ++i)
        {
            const auto l1 = held[(i / 100) % 6], l2 = held[(i / 100 + 2) % 6];
            modulated->lfo1.shValue = l1;
            modulated->lfo2.shValue = l2;
            const auto fm = 0.05f * std::sin (0.002f * (float) i);
            const auto term = [&] (int target) { return l1 * depths[target] + l2 * depths[6 + target]; };

            modulated->cutoffA = 900.0f;
            modulated->resA = 0.4f;
            modulated->driveA = 0.3f;
            modulated->cutoffB = 2500.0f;
            modulated->resB = 0.2f;
            modulated->driveB = 0.1f;

            // byHand's LFOs stay held at 0, so its own depths add nothing and these clamped bases
            // are its whole setting. The float casts are why the comparison allows 1e-5.
            byHand->cutoffA = (float) clampHz (900.0 * std::exp2 (5.0 * (term (0) + fm)));
            byHand->resA = (float) clampUnit (0.4 + term (1));
            byHand->driveA = (float) clampUnit (0.3 + term (2));
            byHand->cutoffB = (float) clampHz (2500.0 * std::exp2 (5.0 * (term (3) + fm)));
            byHand->resB = (float) clampUnit (0.2 + term (4));
            byHand->driveB = (float) clampUnit (0.1 + term (5));

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto x = 2.0f * random.nextFloat() - 1.0f;
                // fm goes only to channel 0, because channel 1 reuses the settings of the frame.
                const auto y = modulated->processSample (ch, x, ch == 0 ? fm : 0.0f);
                ASSERT_NEAR (y, byHand->processSample (ch, x, 0.0f), 1.0e-5f) << "frame " << i << ", channel " << ch;
            }
        }
    }
}

TEST (FilterSection, ResetClearsFiltersAndRestartsLfos)
{
    auto f = sectionAt (48000.0);
    f->lfo1.waveform = Lfo::saw;
    f->lfo1.setWaveform();
    f->modDepth[cutoffATarget] = 0.5f;

    // 3000 frames move the saw away from phase 0 and leave state in the filter.
    for (int i = 0; i < 3000; ++i)
        f->processSample (0, 0.5f, 0.0f);

    f->reset();

    // LFO 1 is back at phase 0 (saw at -1): 2.5 octaves below the base.
    f->processSample (0, 0.0f, 0.0f);
    // The saw at -1 times depth 0.5 gives -0.5, which is 2.5 octaves below the default 20000 Hz
    // base: about 3535.5 Hz.
    EXPECT_NEAR (f->filterA.svf.getCutoffFrequency(), 20000.0f / std::exp2 (2.5f), 1.0f);
    // A zero input giving exactly zero shows that reset cleared the filter's stored state.
    EXPECT_EQ (f->processSample (0, 0.0f, 0.0f), 0.0f);
}
