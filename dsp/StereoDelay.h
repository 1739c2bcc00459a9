#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// Stereo echo: one line per side, an 8 kHz lowpass in each feedback path,
// optional ping-pong cross-feed and tempo-synced time.
class StereoDelay
{
public:
    static constexpr int maxDelaySamples = 192000;
    static constexpr float longestDelaySamples = (float) (maxDelaySamples - 1);
    static constexpr float feedbackCutoffHz = 8000.0f;

    // A delay line that reads and writes exactly as juce::dsp::DelayLine with
    // linear interpolation does, and whose reset leaves the same state (every
    // slot 0, both positions 0), but clears only the slots written since the
    // last clear. JUCE's clears its whole buffer (768 kB per channel here) once
    // anything was written, and the chain resets itself on every frame of
    // non-finite input: with JUCE's lines that clear alone outlasted the frame.
    class Line
    {
    public:
        explicit Line (int maximumDelayInSamples);

        void prepare (const juce::dsp::ProcessSpec& spec);
        void reset();

        void setDelay (float newDelayInSamples);
        float getDelay() const noexcept { return delay; }
        int getMaximumDelayInSamples() const noexcept { return totalSize - 2; }

        float popSample (int channel) noexcept
        {
            const auto* samples = buffer.data() + (size_t) channel * (size_t) totalSize;
            auto& pos = readPos[(size_t) channel];

            auto index1 = pos + delayInt;
            auto index2 = index1 + 1;

            if (index2 >= totalSize)
            {
                index1 %= totalSize;
                index2 %= totalSize;
            }

            const auto value1 = samples[index1];
            const auto value2 = samples[index2];
            pos = pos == 0 ? totalSize - 1 : pos - 1;
            return value1 + delayFrac * (value2 - value1);
        }

        void pushSample (int channel, float sample) noexcept
        {
            auto& pos = writePos[(size_t) channel];
            buffer[(size_t) channel * (size_t) totalSize + (size_t) pos] = sample;
            pos = pos == 0 ? totalSize - 1 : pos - 1;

            if (auto& count = written[(size_t) channel]; count < totalSize)
                ++count;
        }

    private:
        int totalSize;
        std::vector<float> buffer; // channel after channel, totalSize slots each
        std::vector<int> readPos, writePos;
        std::vector<int> written; // slots written per channel since the last clear
        float delay = 0.0f, delayFrac = 0.0f;
        int delayInt = 0;
    };

    StereoDelay();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    void process (float& left, float& right, float timeMs, float feedback, float mix,
                  bool pingPong, bool sync, float bpm, int division);

    // Delay in ms of a tempo division (0 1/16, 1 1/8, 2 1/4, 3 1/2, else 1/4).
    static float syncedTimeMs (float bpm, int division) noexcept;

    double sampleRate = 44100.0;
    Line delayL { maxDelaySamples };
    Line delayR { maxDelaySamples };
    juce::dsp::StateVariableTPTFilter<float> feedbackFilterL;
    juce::dsp::StateVariableTPTFilter<float> feedbackFilterR;
    float fbL = 0.0f;
    float fbR = 0.0f;
};
