#pragma once

#include <juce_dsp/juce_dsp.h>

#include <limits>
#include <vector>

// Peak limiter with a 2 ms look-ahead: the envelope follows the driven input at
// once while the output is the same signal delayed, so the gain is in place
// before a peak leaves. Mode 0 Clean is a hard ceiling, any other LMC (20:1).
class LookaheadLimiter
{
public:
    static constexpr int maxLookahead = 256;

    LookaheadLimiter() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    void process (float& left, float& right, float driveDb, float ceilingDb,
                  float releaseMs, float mix, int mode);

    float getGain (int channel) const noexcept;

    // Look-ahead in samples at a sample rate: 2 ms, held to 1..256.
    static int lookaheadSamples (double sampleRate) noexcept;

    double sampleRate = 44100.0;
    int numChannels = 2;
    std::vector<std::vector<float>> delayBuffers;
    std::vector<int> writePositions;
    std::vector<float> envelopes;
    std::vector<float> gains;

private:
    float limitSide (int slot, float sample, float drive, float ceiling, float ceilingDb,
                     float rel, float mix, int mode) noexcept;

    // The smoothed settings stand still for most frames: their gains and the
    // release coefficient are only recomputed when they move.
    static constexpr float unset = std::numeric_limits<float>::quiet_NaN();
    float cachedDriveDb = unset, cachedDrive = 1.0f;
    float cachedCeilingDb = unset, cachedCeiling = 1.0f;
    float cachedReleaseMs = unset, cachedRel = 0.0f;
};
