#include <gtest/gtest.h>

#include "dsp/FilterSection.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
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
    lfo.shValue = value;
}

enum Target
{
    cutoffATarget = 0,
    resATarget,
    driveATarget,
    cutoffBTarget,
    resBTarget,
    driveBTarget
};

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

TEST (FilterSection, LfoDepthMovesTheCutoffFiveOctavesPerUnitWithinBounds)
{
    // LFO 1 modulates filter A only; fm reaches both filters.
    struct Case
    {
        float base, depth, lfo, fm, expectedA, expectedB;
    };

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
    f->processSample (1, 0.2f, 1.0f);
    EXPECT_FLOAT_EQ (f->filterA.svf.getCutoffFrequency(), 1000.0f);

    f->processSample (0, 0.2f, 0.0f);
    EXPECT_FLOAT_EQ (f->filterA.svf.getCutoffFrequency(), 5000.0f);
}

TEST (FilterSection, ParallelIsTheMeanOfBothPaths)
{
    for (int routing : { 1, 2 })
    {
        auto f = sectionAt (48000.0);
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
            const auto expected = (a.processSample (0, x) + b.processSample (0, x)) * 0.5f;
            ASSERT_EQ (y, expected) << "routing " << routing << ", frame " << i;
            f->processSample (1, x, 0.0f);
            a.processSample (1, x);
            b.processSample (1, x);
        }
    }
}

namespace
{
// The section written out the plain way: every power of two computed, both
// models of both filters retuned in every frame.
struct PlainSection
{
    struct Filter
    {
        juce::dsp::StateVariableTPTFilter<float> svf;
        CharacterFilter::SteppedLadderFilter ladder;
        int type = 0;
        float preGain = 1.0f, postDrive = 0.0f, svfLimit = 20000.0f;

        void prepare (const juce::dsp::ProcessSpec& spec)
        {
            svf.prepare (spec);
            ladder.prepare (spec);
            svfLimit = CharacterFilter::stableSvfCutoff (spec.sampleRate);
        }

        void tune (float cutoff, float resonance)
        {
            svf.setCutoffFrequency (std::min (cutoff, svfLimit));
            ladder.setCutoffFrequencyHz (cutoff);
            svf.setResonance (resonance * 9.293f + 0.707f);
            ladder.setResonance (resonance);
        }

        float process (int channel, float x)
        {
            const auto a = std::tanh (x * preGain);
            float b;

            if (type == 1)
            {
                if (channel == 0)
                    ladder.updateSmoothers();

                b = ladder.processSample (a, (size_t) channel);
            }
            else
            {
                b = svf.processSample (channel, a);
            }

            return std::tanh ((postDrive + 1.0f) * b);
        }
    };

    Filter a, b;
    Lfo lfo1, lfo2;

    static float unit (float v) { return std::min (1.0f, std::max (0.0f, v)); }
    static float hz (float v) { return std::min (20000.0f, std::max (20.0f, v)); }

    float process (int channel, float x, float fm, const FilterSection& settings)
    {
        const auto* d = settings.modDepth;

        if (channel == 0)
        {
            const auto l1 = lfo1.tick();
            const auto l2 = lfo2.tick();
            a.tune (hz (settings.cutoffA * std::exp2 (5.0f * (l1 * d[0] + l2 * d[6] + fm))), unit (settings.resA + l1 * d[1] + l2 * d[7]));
            a.postDrive = unit (settings.driveA + l1 * d[2] + l2 * d[8]);
            b.tune (hz (settings.cutoffB * std::exp2 (5.0f * (l1 * d[3] + l2 * d[9] + fm))), unit (settings.resB + l1 * d[4] + l2 * d[10]));
            b.postDrive = unit (settings.driveB + l1 * d[5] + l2 * d[11]);
        }

        if (settings.routing == 0)
            return b.process (channel, a.process (channel, x));

        const auto ya = a.process (channel, x);
        const auto yb = b.process (channel, x);
        return (ya + yb) * 0.5f;
    }
};
} // namespace

TEST (FilterSection, MatchesThePlainPathBitForBit)
{
    struct Case
    {
        const char* name;
        double rate;
        int typeA, typeB, routing, waveform1, waveform2;
        std::vector<std::pair<int, float>> depths;
        float fm;
        bool switchTypes = false;
    };

    const Case cases[] = {
        { "unmodulated", 48000.0, 0, 0, 0, Lfo::sine, Lfo::sine, {}, 0.0f },
        { "cutoff by sine", 48000.0, 0, 1, 0, Lfo::sine, Lfo::triangle, { { 0, 0.6f }, { 9, -0.4f } }, 0.0f },
        { "resonance and drive", 44100.0, 1, 0, 1, Lfo::square, Lfo::saw, { { 1, 0.5f }, { 8, 0.7f }, { 10, -0.3f } }, 0.0f },
        { "random steps", 48000.0, 0, 1, 0, Lfo::randomHold, Lfo::randomHold, { { 0, 1.0f }, { 7, 0.5f }, { 3, -1.0f } }, 0.0f },
        { "fm", 96000.0, 1, 1, 1, Lfo::sine, Lfo::sine, {}, 0.05f },
        { "low rate, top held", 32000.0, 0, 0, 2, Lfo::saw, Lfo::sine, { { 0, 1.0f }, { 3, 0.8f } }, 0.0f },
        { "half rate 22050", 22050.0, 0, 1, 0, Lfo::triangle, Lfo::randomHold, { { 0, 0.5f }, { 4, 1.0f }, { 11, 1.0f } }, 0.0f },
        { "types switched while modulated", 48000.0, 0, 1, 0, Lfo::sine, Lfo::saw, { { 0, 0.7f }, { 1, 0.4f }, { 9, 0.6f }, { 10, -0.5f } }, 0.02f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto section = sectionAt (c.rate);
        auto plain = std::make_unique<PlainSection>();

        for (auto* f : { &plain->a, &plain->b })
            f->prepare (specAt (c.rate));

        plain->lfo1.prepare (specAt (c.rate));
        plain->lfo2.prepare (specAt (c.rate));

        auto configure = [&] (Lfo& lfo, Lfo& twin, int waveform, float hz)
        {
            lfo.random.setSeed (77);
            twin.random.setSeed (77);

            for (auto* l : { &lfo, &twin })
            {
                l->waveform = waveform;
                l->setWaveform();
                l->setFrequency (hz);
            }
        };

        configure (section->lfo1, plain->lfo1, c.waveform1, 15.0f);
        configure (section->lfo2, plain->lfo2, c.waveform2, 7.0f);

        section->filterA.type = plain->a.type = c.typeA;
        section->filterB.type = plain->b.type = c.typeB;
        section->filterA.preGain = plain->a.preGain = 2.5f;
        section->routing = c.routing;
        section->cutoffA = 900.0f;
        section->cutoffB = 2500.0f;
        section->resA = 0.4f;
        section->driveA = 0.3f;

        juce::Random random (21);

        for (int block = 0; block < 24; ++block)
        {
            // Depths arrive a few blocks in: the LFOs run on before that.
            for (const auto& [index, depth] : c.depths)
                section->modDepth[index] = block >= 4 ? depth : 0.0f;

            if (c.switchTypes && block % 3 == 0)
            {
                section->filterA.type = plain->a.type = (block / 3) % 2 == 0 ? c.typeA : c.typeB;
                section->filterB.type = plain->b.type = (block / 3) % 2 == 0 ? c.typeB : c.typeA;
            }

            // A cutoff step half way, and a sweep of B's base.
            section->cutoffA = block < 12 ? 900.0f : 20000.0f;
            section->cutoffB = 500.0f + 200.0f * (float) block;

            for (int i = 0; i < 512; ++i)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto x = 2.0f * random.nextFloat() - 1.0f;
                    const auto fm = c.fm * (2.0f * random.nextFloat() - 1.0f);
                    const auto y = section->processSample (ch, x, fm);
                    const auto expected = plain->process (ch, x, fm, *section);
                    ASSERT_TRUE (sameBits (y, expected)) << "block " << block << ", frame " << i << ", channel " << ch
                                                         << ": " << y << " vs " << expected;
                    ASSERT_TRUE (std::isfinite (y));
                }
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

    for (int i = 0; i < 3000; ++i)
        f->processSample (0, 0.5f, 0.0f);

    f->reset();

    // LFO 1 is back at phase 0 (saw at -1): 2.5 octaves below the base.
    f->processSample (0, 0.0f, 0.0f);
    EXPECT_NEAR (f->filterA.svf.getCutoffFrequency(), 20000.0f / std::exp2 (2.5f), 1.0f);
    EXPECT_EQ (f->processSample (0, 0.0f, 0.0f), 0.0f);
}
