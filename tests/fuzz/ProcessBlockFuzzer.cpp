// processBlock as a host drives it: a channel layout, a sample rate and block
// size, then a few blocks, each after random parameter changes and with a
// random play head and input samples (NaN, infinities and denormals among them).
#include "tests/fuzz/FuzzEnvironment.h"

#include "tests/support/FakePlayHead.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
// TOLVAR_FUZZ_VERBOSE=1 prints what an input does, for reading a finding.
const bool verbose = std::getenv ("TOLVAR_FUZZ_VERBOSE") != nullptr;

// Callers print only when verbose is set.
void describe (const juce::String& line)
{
    std::fprintf (stderr, "%s\n", line.toRawUTF8());
}

float pickSample (FuzzedDataProvider& input)
{
    static constexpr float special[] = {
        0.0f, -0.0f, 1.0f, -1.0f, 1.0e-40f, -1.0e-40f, 1.0e30f, -1.0e30f,
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(),
    };

    // Of the eight outcomes, one picks a special value (denormals, ±1e30, infinities, NaN), one
    // any float, and six a value in [-1.5, 1.5].
    switch (input.ConsumeIntegralInRange (0, 7))
    {
        case 0: return input.PickValueInArray (special);
        case 1: return input.ConsumeFloatingPoint<float>();
        default: return input.ConsumeFloatingPointInRange (-1.5f, 1.5f);
    }
}

double pickTempo (FuzzedDataProvider& input)
{
    static constexpr double special[] = {
        0.0, -0.0, -120.0, 5.0e-303, 1.0e-320, 1.0e308, 1.0e-3, 999.0,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(),
    };

    // One draw in four is special, one in four any double, and half a plain tempo of 20 to 300.
    switch (input.ConsumeIntegralInRange (0, 3))
    {
        case 0: return input.PickValueInArray (special);
        case 1: return input.ConsumeFloatingPoint<double>();
        default: return input.ConsumeFloatingPointInRange (20.0, 300.0);
    }
}

juce::int64 pickTime (FuzzedDataProvider& input)
{
    static constexpr juce::int64 special[] = {
        0, -1, -48000, 48000, std::numeric_limits<juce::int64>::min(), std::numeric_limits<juce::int64>::max(),
    };

    // Half the time an edge value including both int64 extremes, otherwise any int64.
    return input.ConsumeBool() ? input.PickValueInArray (special) : input.ConsumeIntegral<juce::int64>();
}

void pickPlayHead (FuzzedDataProvider& input, FakePlayHead& head)
{
    // A position is missing only when the draw is 0, one time in five.
    head.hasPosition = input.ConsumeIntegralInRange (0, 4) != 0;
    // Cleared each block so bpm or time from the previous block never carry over when not drawn
    // again.
    head.position = {};

    if (input.ConsumeBool())
        head.position.setBpm (pickTempo (input));
    if (input.ConsumeBool())
        head.position.setTimeInSamples (pickTime (input));
    head.position.setIsPlaying (input.ConsumeBool());

    const auto& p = head.position;
    if (verbose)
        describe (! head.hasPosition ? "  no position"
                                     : "  bpm " + (p.getBpm() ? juce::String (*p.getBpm(), 17) : "-")
                                           + ", time " + (p.getTimeInSamples() ? juce::String (*p.getTimeInSamples()) : "-")
                                           + (p.getIsPlaying() ? ", playing" : ", stopped"));
}

void changeParameters (FuzzedDataProvider& input, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    const int count = input.ConsumeIntegralInRange (0, 24);
    for (int i = 0; i < count; ++i)
    {
        auto* parameter = parameters[input.ConsumeIntegralInRange (0, parameters.size() - 1)];
        // Half the changes land exactly on 0 or 1, the other half anywhere in [0, 1].
        const float value = input.ConsumeBool() ? (input.ConsumeBool() ? 1.0f : 0.0f)
                                                : input.ConsumeProbability<float>();
        parameter->setValueNotifyingHost (value);
        if (verbose)
            describe ("  " + parameter->getName (64) + " = " + juce::String (value, 6));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& env = FuzzEnvironment::get();
    auto& processor = env.processor;
    FuzzedDataProvider input (data, size);

    // A host changes the layout and the rate only while the processor is released.
    processor.releaseResources();
    // The reset comes after the release, so every input starts from the same parameters.
    env.restoreDefaults();

    // Output matches the main input; the sidechain bus is independently disabled, mono or stereo.
    const auto main = input.ConsumeBool() ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    static const juce::AudioChannelSet sidechains[] = { juce::AudioChannelSet::disabled(),
                                                        juce::AudioChannelSet::mono(),
                                                        juce::AudioChannelSet::stereo() };
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (main);
    layout.inputBuses.add (input.PickValueInArray (sidechains));
    layout.outputBuses.add (main);
    // Each of these six layouts is expected to be accepted, so a refusal is reported as a finding.
    if (! processor.setBusesLayout (layout))
        FuzzEnvironment::fail ("layout refused");

    static constexpr double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    const double rate = input.ConsumeBool() ? input.PickValueInArray (rates)
                                            : input.ConsumeFloatingPointInRange (8000.0, 384000.0);
    const int preparedBlockSize = input.ConsumeIntegralInRange (1, 2048);

    if (verbose)
        describe (juce::String (main.size()) + " channels, sidechain " + juce::String (layout.inputBuses[1].size())
                  + ", rate " + juce::String (rate, 17) + ", prepared for " + juce::String (preparedBlockSize));
    // Changes happen before prepareToPlay, so preparation can see non-default values.
    changeParameters (input, processor.getParameters());
    processor.setRateAndBufferSizeDetails (rate, preparedBlockSize);
    processor.prepareToPlay (rate, preparedBlockSize);

    // The buffer must hold enough channels for the wider of input and output.
    const int numChannels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    FakePlayHead playHead;
    // The play head is a local; it is detached at the end before it goes out of scope.
    processor.setPlayHead (&playHead);
    juce::MidiBuffer midi;

    const int numBlocks = input.ConsumeIntegralInRange (1, 6);
    // The loop stops early once input runs out, instead of feeding all-default blocks.
    for (int block = 0; block < numBlocks && input.remaining_bytes() > 0; ++block)
    {
        if (verbose)
            describe ("before block " + juce::String (block) + ":");
        changeParameters (input, processor.getParameters());
        pickPlayHead (input, playHead);

        // Mostly the prepared size or less; now and then longer, as some hosts do.
        const int numSamples = input.ConsumeBool() ? preparedBlockSize
                                                   : input.ConsumeIntegralInRange (0, 2 * preparedBlockSize);
        // One block in eight gets from zero to numChannels channels instead of the full count.
        const int bufferChannels = input.ConsumeIntegralInRange (0, 7) == 0 ? input.ConsumeIntegralInRange (0, numChannels)
                                                                              : numChannels;
        juce::AudioBuffer<float> buffer (bufferChannels, numSamples);

        // A constant stretch per channel keeps long blocks cheap on input bytes.
        for (int ch = 0; ch < bufferChannels; ++ch)
        {
            for (int i = 0; i < numSamples;)
            {
                // Each run is clipped to what is left. With 600 samples and draws of 256, 256,
                // 256, the runs are 256, 256 and 88, and i ends at 600. With zero samples no bytes
                // are used.
                const int run = juce::jmin (numSamples - i, input.ConsumeIntegralInRange (1, 256));
                const float value = pickSample (input);
                const bool sine = input.ConsumeBool();
                for (int k = 0; k < run; ++k, ++i)
                    buffer.setSample (ch, i, sine ? value * std::sin (0.05f * (float) i) : value);
            }
        }

        if (verbose)
        {
            int nonFinite = 0;
            for (int ch = 0; ch < bufferChannels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    nonFinite += std::isfinite (buffer.getSample (ch, i)) ? 0 : 1;
            describe ("block " + juce::String (block) + ": " + juce::String (numSamples) + " samples, "
                      + juce::String (bufferChannels) + " channels, " + juce::String (nonFinite) + " not finite");
        }

        processor.processBlock (buffer, midi);

        // Only channels that are both outputs and present in the buffer are checked; extra
        // input-only channels are skipped.
        for (int ch = 0; ch < juce::jmin (bufferChannels, processor.getTotalNumOutputChannels()); ++ch)
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    FuzzEnvironment::fail ("output channel " + juce::String (ch) + " sample " + juce::String (i)
                                           + " of block " + juce::String (block) + " is "
                                           + juce::String (buffer.getSample (ch, i)));
    }

    processor.setPlayHead (nullptr);
    return 0;
}
