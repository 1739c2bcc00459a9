/*
 * Checks the parts of TolvarAudioProcessor a host sees before audio runs: its buses and their
 * defaults, which layouts it accepts and switches to, its name and MIDI flags, its parameter tree,
 * its starting meter values, its single program and its waveform FIFO. Each test builds a fresh
 * processor, so no state passes between tests, and makeLayout builds every layout the bus tests
 * offer.
 */
#include <gtest/gtest.h>

#include "core/TolvarAudioProcessor.h"

#include <vector>

namespace
{
using Set = juce::AudioChannelSet;

// A layout as a host offers it; a null sidechain means the host leaves the bus out.
juce::AudioProcessor::BusesLayout makeLayout (Set in, Set out, const Set* sidechain)
{
    // The order matters: the main input goes first and any sidechain second, matching input bus
    // index 1, which the processor names Sidechain.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    if (sidechain != nullptr)
        layout.inputBuses.add (*sidechain);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST (ProcessorFrame, DeclaresItsBusesAndIdentity)
{
    TolvarAudioProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 1);

    auto* input = processor.getBus (true, 0);
    auto* output = processor.getBus (false, 0);
    auto* sidechain = processor.getBus (true, 1);
    EXPECT_EQ (input->getName(), "Input");
    EXPECT_EQ (output->getName(), "Output");
    EXPECT_EQ (sidechain->getName(), "Sidechain");
    EXPECT_EQ (input->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (output->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (sidechain->getDefaultLayout(), Set::stereo());
    EXPECT_TRUE (input->isEnabledByDefault());
    EXPECT_TRUE (output->isEnabledByDefault());
    // The sidechain is stereo by default yet disabled, so it adds no channels; the two input
    // channels counted below come from the main bus alone.
    EXPECT_FALSE (sidechain->isEnabledByDefault());
    EXPECT_FALSE (sidechain->isEnabled());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    EXPECT_EQ (processor.getName(), "Tolvar");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getVST3ClientExtensions(), nullptr);

    // The tree's root is typed "PARAMETERS" and no undo manager is attached, so parameter changes
    // are not recorded for undo.
    EXPECT_EQ (processor.apvts.state.getType().toString(), "PARAMETERS");
    EXPECT_EQ (processor.apvts.undoManager, nullptr);
}

TEST (ProcessorFrame, AcceptsOnlyMatchingMonoOrStereoMainBuses)
{
    const Set off = Set::disabled();
    const Set mono = Set::mono();
    const Set stereo = Set::stereo();
    const Set surround = Set::create5point1();

    struct Case
    {
        const char* what;
        Set in, out;
        const Set* sidechain;
        bool accepted;
    };

    // The sidechain's width is judged apart from the main pair. Mono or stereo is accepted with
    // either main width, and so is no sidechain bus at all, but 5.1 is refused. The main input and
    // output must be enabled and of equal width.
    const Case cases[] = {
        { "stereo/stereo, sidechain off", stereo, stereo, &off, true },
        { "mono/mono, sidechain off", mono, mono, &off, true },
        { "stereo/stereo, mono sidechain", stereo, stereo, &mono, true },
        { "stereo/stereo, stereo sidechain", stereo, stereo, &stereo, true },
        { "mono/mono, stereo sidechain", mono, mono, &stereo, true },
        { "stereo/stereo, no sidechain bus", stereo, stereo, nullptr, true },
        { "mono/mono, no sidechain bus", mono, mono, nullptr, true },
        { "stereo in, mono out", stereo, mono, &off, false },
        { "mono in, stereo out", mono, stereo, &off, false },
        { "5.1/5.1", surround, surround, &off, false },
        { "stereo/stereo, 5.1 sidechain", stereo, stereo, &surround, false },
        { "main input off, stereo out", off, stereo, &off, false },
        { "main buses off", off, off, &off, false },
    };

    TolvarAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (processor.isBusesLayoutSupported (makeLayout (c.in, c.out, c.sidechain)), c.accepted);
    }

    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (processor.isBusesLayoutSupported (noBuses));
}

TEST (ProcessorFrame, HostCanSwitchToMonoAndEnableTheSidechain)
{
    TolvarAudioProcessor processor;
    const Set mono = Set::mono();
    // With mono main buses and an enabled mono sidechain, the output falls to 1 channel while the
    // inputs count 1 + 1 = 2.
    EXPECT_TRUE (processor.setBusesLayout (makeLayout (mono, mono, &mono)));
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);

    const Set surround = Set::create5point1();
    EXPECT_FALSE (processor.setBusesLayout (makeLayout (Set::stereo(), Set::stereo(), &surround)));
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);
}

TEST (ProcessorFrame, MetersStartAtRestBeforePreparation)
{
    TolvarAudioProcessor processor;
    // No block has run yet: both sidechain meters read 0, the limiter value reads 1 rather than 0,
    // and the gate step reads -1.
    EXPECT_EQ (processor.scMeterValue.load(), 0.0f);
    EXPECT_EQ (processor.scPeakValue.load(), 0.0f);
    EXPECT_EQ (processor.limiterGainReduction.load(), 1.0f);
    EXPECT_EQ (processor.currentGateStep.load(), -1);
}

TEST (ProcessorFrame, OffersOneUnnamedProgram)
{
    TolvarAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // Renaming is ignored too, and every index, in range or not, gives an empty name.
    processor.changeProgramName (0, "Renamed");
    for (int index : { 0, 1, -1, 99 })
        EXPECT_TRUE (processor.getProgramName (index).isEmpty()) << index;
}

TEST (WaveformFifo, DropsSamplesWhileFullAndKeepsTheWaitingOnesInOrder)
{
    TolvarAudioProcessor processor;
    auto& fifo = processor.waveformFifo;
    // JUCE's AbstractFifo keeps one slot free to tell full from empty, so a FIFO of
    // waveformFifoSize holds one sample fewer.
    const int capacity = TolvarAudioProcessor::waveformFifoSize - 1;
    ASSERT_EQ (fifo.getTotalSize(), TolvarAudioProcessor::waveformFifoSize);

    for (int i = 0; i < capacity; ++i)
        processor.pushWaveformSample ((float) i);
    ASSERT_EQ (fifo.getNumReady(), capacity);
    ASSERT_EQ (fifo.getFreeSpace(), 0);

    // Pushing into a full FIFO drops the sample instead of overwriting one: the ready count stays
    // at capacity.
    processor.pushWaveformSample (-1.0f);
    EXPECT_EQ (fifo.getNumReady(), capacity);

    auto readAll = [&]
    {
        std::vector<float> samples;
        const auto scope = fifo.read (fifo.getNumReady());
        scope.forEach ([&] (int index) { samples.push_back (processor.waveformBuffer[index]); });
        return samples;
    };

    const auto first = readAll();
    ASSERT_EQ ((int) first.size(), capacity);
    for (int i = 0; i < capacity; ++i)
        ASSERT_EQ (first[(size_t) i], (float) i) << i;

    // Room again: new samples wrap round the end of the buffer, still in order.
    for (int i = 0; i < 300; ++i)
        processor.pushWaveformSample (10000.0f + (float) i);
    // After the first read, both positions stand at index capacity, the buffer's last slot. The
    // first new sample lands there and the other 299 wrap round to index 0 onward, and forEach
    // yields them in order.
    const auto second = readAll();
    ASSERT_EQ (second.size(), 300u);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (second[(size_t) i], 10000.0f + (float) i) << i;
}
