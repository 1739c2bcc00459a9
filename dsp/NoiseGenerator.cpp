/*
 * Generates one sample per nextSample call of the kind chosen in type: white noise, filtered pink
 * noise, or one of four tones. The tones are read from a shared phase that advances by frequency /
 * sampleRate on every call, whatever the type. prepare and reset clear the phase and the pink
 * filter state. The random seed is set only in the constructor.
 */
#include "dsp/NoiseGenerator.h"

#include <cmath>

NoiseGenerator::NoiseGenerator()
{
    random.setSeed (juce::Random::getSystemRandom().nextInt());
    reset();
}

void NoiseGenerator::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void NoiseGenerator::reset()
{
    phase = 0.0f;
    std::fill (std::begin (pink), std::end (pink), 0.0f);
}

float NoiseGenerator::nextSample()
{
    phase += frequency / (float) sampleRate;

    // At 440 Hz and 44.1 kHz the phase steps by about 0.00998 per call and wraps back into 0..1.
    if (phase >= 1.0f)
        phase -= 1.0f;

    const auto p = phase;

    switch (type)
    {
        case whiteNoise:
            return 2.0f * random.nextFloat() - 1.0f;

        case pinkNoise:
        {
            // Paul Kellet's refined pink filter; b6 enters the sum one call late.
            const auto w = 2.0f * random.nextFloat() - 1.0f;
            // pink[0..5] are one-pole stages, all driven by the same white sample w. Their sum,
            // plus b[6] and a direct share of w, forms the output.
            auto* b = pink;
            b[0] = 0.99886f * b[0] + 0.0555179f * w;
            b[1] = 0.99332f * b[1] + 0.0750759f * w;
            b[2] = 0.969f * b[2] + 0.153852f * w;
            b[3] = 0.8665f * b[3] + 0.3104856f * w;
            b[4] = 0.55f * b[4] + 0.5329522f * w;
            b[5] = -0.7616f * b[5] - 0.016898f * w;
            const auto out = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * w) * 0.11f;
            b[6] = 0.115926f * w;
            return out;
        }

        case sineTone:
            return std::sin (6.2831855f * p);

        case triangleWave:
            // The triangle rises from 0 to 1 over the first quarter, falls to -1 at three quarters
            // and climbs back to 0, so phase 0.5 gives 0.
            if (p < 0.25f)
                return 4.0f * p;
            if (p < 0.75f)
                return 2.0f - 4.0f * p;
            return 4.0f * p - 4.0f;

        case sawtoothWave:
            return 2.0f * p - 1.0f;

        case squareWave:
            // The square is +1 for the first half of each cycle.
            return p < 0.5f ? 1.0f : -1.0f;

        default:
            // An unknown type gives silence, while the phase still advances.
            return 0.0f;
    }
}
