/*
 * Produces one LFO value per tick. The four periodic waveforms come from a juce::dsp::Oscillator
 * given one of the static shape functions, while randomHold keeps its own phase and draws a new
 * value once per cycle. After changing waveform, setWaveform has to be called for the oscillator
 * to follow.
 */
#include "dsp/Lfo.h"

#include <cmath>

namespace
{
constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;
}

float Lfo::sineShape (float x) noexcept
{
    return std::sin (x);
}

float Lfo::triangleShape (float x) noexcept
{
    // Maps x to u in 0..1 and folds its distance to the nearest integer into -1..1: x = -pi gives
    // -1, x = 0 gives 1 and x = pi gives -1 again.
    const auto u = x / twoPi + 0.5f;
    return 2.0f * std::abs (2.0f * (u - std::floor (u + 0.5f))) - 1.0f;
}

float Lfo::sawShape (float x) noexcept
{
    return x / pi;
}

float Lfo::squareShape (float x) noexcept
{
    return x < 0.0f ? -1.0f : 1.0f;
}

Lfo::Lfo()
{
    setWaveform();
}

void Lfo::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    osc.prepare (spec);
    random.setSeed (juce::Random::getSystemRandom().nextInt());
}

void Lfo::reset()
{
    osc.reset();
    shPhase = 0.0f;
}

void Lfo::setFrequency (float hz)
{
    osc.setFrequency (hz);
    shRate = hz;
}

void Lfo::setWaveform()
{
    // Plain function pointers fit in std::function's local storage: switching
    // the waveform at a block boundary never allocates.
    float (*shape) (float) noexcept = nullptr;

    switch (waveform)
    {
        case sine:     shape = sineShape; break;
        case triangle: shape = triangleShape; break;
        case saw:      shape = sawShape; break;
        case square:   shape = squareShape; break;
        // randomHold has no oscillator shape: the oscillator keeps its previous function, and tick
        // does not call it while in randomHold.
        default:       return;
    }

    osc.initialise (shape);
}

float Lfo::tick()
{
    if (waveform == randomHold)
    {
        shPhase += shRate / (float) sampleRate;

        // A new value is drawn only when the phase wraps. So after reset the held value stays for
        // a full period: at shRate 2 Hz and 48 kHz that is 24000 ticks.
        if (shPhase >= 1.0f)
        {
            shPhase -= 1.0f;
            shValue = 2.0f * random.nextFloat() - 1.0f;
        }

        return shValue;
    }

    return osc.processSample (0.0f);
}
