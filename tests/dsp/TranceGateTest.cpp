/*
 * Tests the trance gate through a processor harness whose output is the gate gain itself, then
 * compares chosen frames against gains worked out from the step length and the envelope settings.
 * The cases cover the shape of one open step, the envelope parameters, the open steps of each
 * pattern, where the clock takes its position from, and the currentGateStep value. Each case
 * builds its own GateHarness, so no clock position or parameter carries over from one case to the
 * next.
 */
#include <gtest/gtest.h>

#include <utility>

#include "dsp/GatePatternTable.h"
#include "tests/dsp/ProcessorHarness.h"

namespace
{
constexpr double rate = 48000.0;
// 120 BPM gives 0.5 s per beat and a quarter of that per sixteenth, and 0.125 s times 48000 Hz is
// 6000 frames.
constexpr int step = 6000; // one 1/16 at 120 BPM and 48000 Hz

// A processor whose output is the dry input times the gate gain: mix 0 and
// output gain 1, settled with the gate off so that its clock still stands at 0.
struct GateHarness
{
    // The mix and the pattern are set before prepare, and tg_active only after the 4800-frame
    // settle run, so frame 0 of the first gain() call is frame 0 of step 0.
    explicit GateHarness (int pattern)
    {
        h.set ("mix", 0.0f);
        h.set ("tg_pattern", (float) pattern);
        h.prepare();
        h.runConstant (4800, 1.0f);
        h.set ("tg_active", 1.0f);
    }

    // The input is a constant 1.0, so each returned sample equals the gain at that frame.
    std::vector<float> gain (int numSamples) { return h.runConstant (numSamples, 1.0f); }

    ProcessorHarness h { rate, 512 };
};

// Indices into the pattern table: Straight 16th has mask 0xAAAA, so only odd steps open, while
// Offbeat 16th has 0x5555, so step 0 opens.
constexpr int straight16th = 0;
constexpr int offbeat16th = 1;
} // namespace

TEST (TranceGate, OpenStepRisesHoldsAndFalls)
{
    // Defaults: start 5 ms, hold 50 %, end 10 ms: attack 240, fall 2520 to 3000.
    GateHarness gate (offbeat16th);
    const auto g = gate.gain (2 * step + 200);

    // Frame 120 is halfway through the 240-frame rise, giving 0.5, and frame 2760 is halfway
    // through the 480-frame fall that starts at 2520. Step 1 is shut in this pattern, so step +
    // 120 reads 0, and step 2 opens again.
    const std::pair<int, float> expected[] = {
        { 0, 0.0f },          { 120, 0.5f },         { 239, 239.0f / 240.0f },
        { 240, 1.0f },        { 2519, 1.0f },        { 2520, 1.0f },
        { 2760, 0.5f },       { 2999, 1.0f / 480.0f }, { 3000, 0.0f },
        { 5999, 0.0f },       { step + 120, 0.0f },  { 2 * step + 120, 0.5f },
    };

    for (const auto& [frame, gain] : expected)
        EXPECT_NEAR (g[(size_t) frame], gain, 1.0e-6f) << "frame " << frame;

    // After 2 * step + 200 frames the clock stands inside step 2.
    EXPECT_EQ (gate.h.processor.currentGateStep.load(), 2);
}

TEST (TranceGate, EnvelopeSettings)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        std::vector<std::pair<int, float>> gains; // frame of an open step 0, closed step 1
    };

    // In the short-hold case the hold is 10 % of 6000, which is 600 frames, far less than the 100
    // ms and 200 ms asked for. The gains show the rise over frames 0 to 300 and the fall over 300
    // to 600. Frames 4000 and step + 100 lie where the gate is shut: after the fall of step 0, and
    // in the closed step 1. There, depth and mix alone decide the gain.
    const Case cases[] = {
        { "no rise", { { "tg_start", 0.0f } }, { { 0, 1.0f }, { 1, 1.0f } } },
        { "short hold splits rise and fall", { { "tg_hold", 10.0f }, { "tg_start", 100.0f }, { "tg_end", 200.0f } },
          { { 150, 0.5f }, { 300, 1.0f }, { 450, 0.5f }, { 600, 0.0f } } },
        { "depth 0", { { "tg_depth", 0.0f } }, { { 4000, 1.0f }, { step + 100, 1.0f } } },
        { "depth 50", { { "tg_depth", 50.0f } }, { { 4000, 0.5f }, { step + 100, 0.5f } } },
        { "mix 0", { { "tg_mix", 0.0f } }, { { 4000, 1.0f }, { step + 100, 1.0f } } },
        { "mix 0.5", { { "tg_mix", 0.5f } }, { { 1000, 1.0f }, { step + 100, 0.5f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GateHarness gate (offbeat16th);
        // These settings are applied after the harness has prepared and switched the gate on, so
        // they change a gate that is already running.
        for (const auto& [id, value] : c.settings)
            gate.h.set (id, value);

        const auto g = gate.gain (step + 200);
        for (const auto& [frame, gain] : c.gains)
            EXPECT_NEAR (g[(size_t) frame], gain, 1.0e-6f) << "frame " << frame;
    }
}

TEST (TranceGate, PatternsOpenTheirSteps)
{
    // Bit s of each mask is set when step s of that pattern is open. The entries follow the
    // table's index order.
    const std::pair<const char*, std::uint16_t> patterns[] = {
        { "Straight 16th", 0xAAAA }, { "Offbeat 16th", 0x5555 }, { "Classic 1", 0xEEEE }, { "Classic 2", 0x9999 },
        { "Four-On-Floor", 0xF0F0 }, { "Galop", 0xD7D7 },        { "Space Gate", 0x8888 }, { "Euclidean 5", 0x8912 },
    };

    TolvarAudioProcessor processor;
    const auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("tg_pattern"));
    ASSERT_NE (choice, nullptr);
    // The choice parameter must list the patterns in the same number and order as the table, since
    // its index selects the table entry.
    ASSERT_EQ (choice->choices.size(), GatePatternTable::numPatterns);

    for (int index = 0; index < GatePatternTable::numPatterns; ++index)
    {
        const auto& [name, mask] = patterns[index];
        SCOPED_TRACE (name);
        EXPECT_EQ (GatePatternTable::getPattern (index).name, name);
        EXPECT_EQ (choice->choices[index], name);
        EXPECT_EQ (GatePatternTable::getMask (index), mask);

        // What the audio does: one sample inside the hold of every step.
        GateHarness gate (index);
        // Frame s * step + 1000 lies after the 240-frame rise and before the fall starts at 2520.
        // An open step therefore gives exactly 1.0 there.
        const auto g = gate.gain (16 * step);
        std::uint16_t heard = 0;
        for (int s = 0; s < 16; ++s)
            if (juce::exactlyEqual (g[(size_t) (s * step + 1000)], 1.0f))
                heard = (std::uint16_t) (heard | (1 << s));
        EXPECT_EQ (heard, mask);
    }

    // Indices outside 0 to 7 give an empty mask rather than failing.
    EXPECT_EQ (GatePatternTable::getMask (-1), 0);
    EXPECT_EQ (GatePatternTable::getMask (8), 0);
}

TEST (TranceGate, ClockFollowsTheHostOrRunsFree)
{
    // Straight 16th: odd steps open. Each case gives the gains of frames 120
    // and 6120 of the last of its blocks of 9000 frames.
    struct Case
    {
        const char* what;
        std::vector<FakePlayHead> blocks; // the play head of each block
        bool usePlayHead;
        float atFrame120;
        float atFrame6120;
    };

    // With Straight 16th, step 0 is shut and step 1 opens. At 120 BPM frame 120 reads 0 and frame
    // 6120 reads 0.5, halfway up the rise. With two free-running blocks, the second block's frame
    // 120 is clock frame 9120, past the hold of step 1, and its frame 6120 is clock frame 15120,
    // in the shut step 2. A host position of -6000 wraps to step 15, which is open. After the
    // playing block, the stopped block's gains are those of a clock at frame 6000.
    const Case cases[] = {
        { "no play head: 120 BPM, clock from 0", { FakePlayHead() }, false, 0.0f, 0.5f },
        { "no position", { FakePlayHead::withoutPosition() }, true, 0.0f, 0.5f },
        { "stopped without tempo", { FakePlayHead::stopped() }, true, 0.0f, 0.5f },
        { "stopped at 60 BPM: steps of 12000", { FakePlayHead::stopped (60.0) }, true, 0.0f, 0.0f },
        { "a tempo of 0 leaves the gate open", { FakePlayHead::stopped (0.0) }, true, 1.0f, 1.0f },
        { "free clock runs on across blocks", { FakePlayHead::stopped(), FakePlayHead::stopped() }, true, 0.0f, 0.0f },
        { "playing from a host position", { FakePlayHead::playing (120.0, 6000) }, true, 0.5f, 0.0f },
        { "negative host position wraps into step 15", { FakePlayHead::playing (120.0, -6000) }, true, 0.5f, 0.0f },
        { "playing without a position restarts at 0 each block",
          { FakePlayHead::playing (120.0, {}), FakePlayHead::playing (120.0, {}) }, true, 0.0f, 0.5f },
        { "stopping continues from the last played position",
          { FakePlayHead::playing (120.0, 6000), FakePlayHead::stopped() }, true, 0.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GateHarness gate (straight16th);
        std::vector<float> g;

        for (const auto& head : c.blocks)
        {
            // When usePlayHead is false, the harness is left as built, without any play head.
            if (c.usePlayHead)
                gate.h.usePlayHead (head);
            g = gate.gain (9000);
        }

        EXPECT_NEAR (g[120], c.atFrame120, 1.0e-6f);
        EXPECT_NEAR (g[step + 120], c.atFrame6120, 1.0e-6f);
    }
}

TEST (TranceGate, CurrentStepIsKeptWhileOffAndClearedByReset)
{
    GateHarness gate (offbeat16th);
    // The settle run happened with the gate off, so no step has been reported yet.
    EXPECT_EQ (gate.h.processor.currentGateStep.load(), -1);

    gate.gain (step + 10);
    EXPECT_EQ (gate.h.processor.currentGateStep.load(), 1);

    gate.h.set ("tg_active", 0.0f);
    gate.gain (3 * step);
    // Running with the gate off leaves the last reported step in place.
    EXPECT_EQ (gate.h.processor.currentGateStep.load(), 1);

    gate.h.processor.reset();
    EXPECT_EQ (gate.h.processor.currentGateStep.load(), -1);

    gate.h.set ("tg_active", 1.0f);
    gate.gain (10);
    // After reset the clock starts again from step 0.
    EXPECT_EQ (gate.h.processor.currentGateStep.load(), 0);

    gate.h.prepare();
    EXPECT_EQ (gate.h.processor.currentGateStep.load(), -1);
}
