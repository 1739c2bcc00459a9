/*
 * Limits a stereo frame per call. The input is driven, written into a per-side ring buffer and
 * tracked by a peak envelope, and the sample leaving the ring is scaled by a smoothed gain.
 * Settings arrive in dB and milliseconds and are turned into linear values only when they change.
 * For each slot the ring, write position, envelope and gain belong together, and prepare sizes
 * them all from the sample rate.
 */
#include "dsp/LookaheadLimiter.h"

#include <cmath>

namespace
{
constexpr float envelopeFloor = 1.0e-6f;
constexpr float gainThreshold = 1.0e-5f;
constexpr float gainSmoothing = 0.25f;
constexpr float releaseFloorMs = 10.0f;
constexpr float dbFloor = -100.0f;

float dbToGain (float db) noexcept
{
    return db > dbFloor ? std::pow (10.0f, db * 0.05f) : 0.0f;
}
} // namespace

int LookaheadLimiter::lookaheadSamples (double rate) noexcept
{
    // For example, 48 kHz gives 96 samples and 192 kHz gives 384, which is held to 256. Below 500
    // Hz the result is raised to 1.
    const auto samples = (double) 0.002f * rate;

    // Compared as a double first so that no rate can overflow the conversion.
    if (samples >= (double) maxLookahead)
        return maxLookahead;

    return samples >= 1.0 ? (int) samples : 1;
}

void LookaheadLimiter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;

    // The release coefficient belongs to the old rate: recompute it at the next call.
    cachedReleaseMs = unset;

    const auto channels = (size_t) spec.numChannels;
    // One slot more than the look-ahead, so that the value read back was written exactly
    // look-ahead calls earlier: 96 samples give a 97-slot ring.
    const auto ringSize = (size_t) lookaheadSamples (sampleRate) + 1;

    delayBuffers.assign (channels, std::vector<float> (ringSize, 0.0f));
    writePositions.assign (channels, 0);
    envelopes.assign (channels, 0.0f);
    gains.assign (channels, 1.0f);

    reset();
}

void LookaheadLimiter::reset()
{
    for (auto& ring : delayBuffers)
        std::fill (ring.begin(), ring.end(), 0.0f);

    std::fill (writePositions.begin(), writePositions.end(), 0);
    std::fill (envelopes.begin(), envelopes.end(), 0.0f);
    std::fill (gains.begin(), gains.end(), 1.0f);
}

float LookaheadLimiter::getGain (int channel) const noexcept
{
    // Channels past the last fall back to the last gain; with no channels prepared it reports 1.
    const auto index = juce::jmin (channel, (int) gains.size() - 1);
    return index >= 0 ? gains[(size_t) index] : 1.0f;
}

void LookaheadLimiter::process (float& left, float& right, float driveDb, float ceilingDb,
                                float releaseMs, float mix, int mode)
{
    if (numChannels <= 0)
        return;

    if (! juce::exactlyEqual (driveDb, cachedDriveDb))
    {
        cachedDriveDb = driveDb;
        cachedDrive = dbToGain (driveDb);
    }

    if (! juce::exactlyEqual (ceilingDb, cachedCeilingDb))
    {
        cachedCeilingDb = ceilingDb;
        cachedCeiling = dbToGain (ceilingDb);
    }

    if (! juce::exactlyEqual (releaseMs, cachedReleaseMs))
    {
        cachedReleaseMs = releaseMs;
        // One-pole release coefficient with a 1/e time equal to the release, floored at 10 ms: 100
        // ms at 48 kHz gives exp(-1/4800), about 0.99979.
        cachedRel = std::exp (-1.0f / (std::max (releaseFloorMs, releaseMs) / 1000.0f * (float) sampleRate));
    }

    const auto rings = (int) delayBuffers.size();
    // With one prepared ring both sides use slot 0 and share its ring and envelope, one after the
    // other. With none, both slots are -1 and the frame passes unchanged.
    const auto leftSlot = juce::jmin (0, rings - 1);
    const auto rightSlot = juce::jmin (1, rings - 1);
    const auto inL = left;
    const auto inR = right;

    if (leftSlot >= 0)
        left = limitSide (leftSlot, inL, cachedDrive, cachedCeiling, ceilingDb, cachedRel, mix, mode);

    if (rightSlot >= 0)
        right = limitSide (rightSlot, inR, cachedDrive, cachedCeiling, ceilingDb, cachedRel, mix, mode);
}

float LookaheadLimiter::limitSide (int slot, float sample, float drive, float ceiling, float ceilingDb,
                                   float rel, float mix, int mode) noexcept
{
    const auto c = (size_t) slot;
    auto& ring = delayBuffers[c];
    auto& pos = writePositions[c];
    auto& envelope = envelopes[c];
    auto& gain = gains[c];

    const auto x = drive * sample;

    ring[(size_t) pos] = x;
    // The write position moves on before the read, so the slot read holds the oldest sample in the
    // ring.
    pos = pos + 1 == (int) ring.size() ? 0 : pos + 1;
    const auto delayed = ring[(size_t) pos];

    const auto a = std::abs (x);
    // Peak follower: an instant attack, then a decay toward the level by rel per sample.
    envelope = a > envelope ? a : a + (envelope - a) * rel;

    // Tiny envelopes are snapped to 0 instead of decaying on toward denormal values.
    if (envelope < envelopeFloor)
        envelope = 0.0f;

    auto target = 1.0f;

    if (envelope > gainThreshold)
    {
        if (mode == 0)
        {
            // Clean: the target brings the envelope exactly to the ceiling, so an envelope of 2
            // with a ceiling of 1 gives 0.5.
            if (envelope > ceiling)
                target = ceiling / envelope;
        }
        else
        {
            const auto level = juce::jmax (dbFloor, 20.0f * std::log10 (envelope));
            const auto over = level - ceilingDb;

            if (over > 0.0f)
                target = dbToGain (ceilingDb + over / 20.0f) / envelope;
        }
    }

    // The gain moves a quarter of the way toward its target each sample, reaching about 90% of a
    // step in 8 samples.
    gain = gain + (target - gain) * gainSmoothing;

    if (! std::isfinite (gain))
        gain = 1.0f;

    // mix blends the limited and the unlimited delayed signal; both carry the drive and the delay.
    return gain * delayed * mix + (1.0f - mix) * delayed;
}
