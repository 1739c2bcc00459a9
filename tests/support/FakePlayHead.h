#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A host transport a test can set by hand: a position or none, with or without
// tempo and time.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        return position;
    }

    static FakePlayHead withoutPosition()
    {
        FakePlayHead head;
        head.hasPosition = false;
        return head;
    }

    static FakePlayHead stopped (juce::Optional<double> bpm = {})
    {
        FakePlayHead head;
        head.position.setBpm (bpm);
        return head;
    }

    static FakePlayHead playing (juce::Optional<double> bpm, juce::Optional<juce::int64> timeInSamples)
    {
        FakePlayHead head;
        head.position.setBpm (bpm);
        head.position.setTimeInSamples (timeInSamples);
        head.position.setIsPlaying (true);
        return head;
    }

    PositionInfo position;
    bool hasPosition = true;
};
