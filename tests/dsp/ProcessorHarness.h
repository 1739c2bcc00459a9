#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <vector>

#include "core/TolvarAudioProcessor.h"
#include "tests/support/FakePlayHead.h"

// A processor as a host drives it: layout, rate and block size, parameters set
// by real value, and blocks run through processBlock.
class ProcessorHarness
{
public:
    enum class Sidechain
    {
        off,
        mono,
        stereo
    };

    explicit ProcessorHarness (double rate = 48000.0, int blockSize = 512,
                               int numMainChannels = 2, Sidechain sidechain = Sidechain::off)
        : sampleRate (rate), preparedBlockSize (blockSize)
    {
        const auto main = numMainChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (main);
        layout.inputBuses.add (sidechain == Sidechain::off    ? juce::AudioChannelSet::disabled()
                               : sidechain == Sidechain::mono ? juce::AudioChannelSet::mono()
                                                              : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (main);
        EXPECT_TRUE (processor.setBusesLayout (layout));
        processor.setPlayHead (nullptr);
    }

    // Sets a parameter by its real value; stepped parameters snap as in a host.
    void set (const char* id, float value)
    {
        auto* param = processor.apvts.getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    float get (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    void prepare()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, preparedBlockSize);
        processor.prepareToPlay (sampleRate, preparedBlockSize);
    }

    void usePlayHead (FakePlayHead head)
    {
        playHead = head;
        processor.setPlayHead (&playHead);
    }

    int numBufferChannels() const
    {
        return juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    }

    // A host buffer of the processor's channels, every main input channel at
    // `value` and the sidechain channels silent.
    juce::AudioBuffer<float> constantBlock (int numSamples, float value) const
    {
        juce::AudioBuffer<float> buffer (numBufferChannels(), numSamples);
        buffer.clear();
        for (int ch = 0; ch < processor.getMainBusNumInputChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);
        return buffer;
    }

    void run (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    // Runs `numSamples` frames of a constant input and returns output channel `ch`.
    std::vector<float> runConstant (int numSamples, float value, int ch = 0)
    {
        auto buffer = constantBlock (numSamples, value);
        run (buffer);
        return channel (buffer, ch);
    }

    static std::vector<float> channel (const juce::AudioBuffer<float>& buffer, int ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        return { data, data + buffer.getNumSamples() };
    }

    double sampleRate;
    int preparedBlockSize;
    TolvarAudioProcessor processor;
    FakePlayHead playHead;
};
