// Real-time factor of processBlock at 48 kHz, stereo, 512-sample blocks: every
// switchable stage off, each alone, and everything on with both filters swept;
// then the same chain fed nothing but non-finite values, as a broken plug-in
// upstream would, which makes it reset itself in every frame.
#include <benchmark/benchmark.h>

#include "benchmarks/BenchmarkMain.h"

#include <juce_events/juce_events.h>

#include "core/TolvarAudioProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Seconds of audio are counted against this rate, so it must match the rate given to prepareToPlay
// for realtime_factor to mean playback speed.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// 94 × 512 = 48128 samples, which is 48128 / 48000 ≈ 1.003 s.
constexpr int inputBlocks = 94; // about one second of input, cycled

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

using Settings = std::vector<std::pair<const char*, float>>;

// Values are in the parameter's own units (a cutoff in Hz, a level in dB), since convertTo0to1
// maps them onto the host's 0 to 1 range. An unknown id ends the whole program, so a misspelt id
// cannot quietly benchmark a chain left at its defaults.
void setParameter (TolvarAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);

    if (parameter == nullptr)
    {
        std::fprintf (stderr, "unknown parameter %s\n", id);
        std::abort();
    }

    // A non-finite value is written as a broken host would leave it, past the
    // parameter's range.
    if (! std::isfinite (value))
        processor.apvts.getRawParameterValue (id)->store (value);
    else
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Each case in registerBenchmarks picks one kind; makeInput turns it into a whole cycled buffer.
enum class Input
{
    music,
    everyNaN,     // every sample NaN
    infinities,   // every sample infinite, +inf left and -inf right
    leftNaN       // the left channel NaN, the right one music
};

// Music-like input: two detuned saws with a slow swell and a little noise.
juce::AudioBuffer<float> makeMusic()
{
    juce::AudioBuffer<float> input (2, blockSize * inputBlocks);
    // A fixed seed, so every run and every case gets the same noise.
    juce::Random random (2024);
    double p1 = 0.0, p2 = 0.0;

    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        // Each phase advances by frequency / sampleRate per sample and is wrapped into [0, 1). 2p
        // - 1 below turns it into a saw from -1 to 1.
        p1 += 110.0 / sampleRate;
        p2 += 110.7 / sampleRate;
        p1 -= std::floor (p1);
        p2 -= std::floor (p2);
        // A 0.5 Hz sine scaled into [0, 1]: the saws swell from silence to 0.4 and back every two
        // seconds.
        const auto swell = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 0.5 * i / sampleRate);
        const auto noise = 0.05f * (2.0f * random.nextFloat() - 1.0f);
        // The noise is added on the left and subtracted on the right, so a sample's magnitude
        // stays at most 0.4 + 0.05 = 0.45.
        input.setSample (0, i, (float) (0.4 * swell * (2.0 * p1 - 1.0)) + noise);
        input.setSample (1, i, (float) (0.4 * swell * (2.0 * p2 - 1.0)) - noise);
    }

    return input;
}

juce::AudioBuffer<float> makeInput (Input kind)
{
    // Every kind starts from the music, so leftNaN keeps music on the right channel.
    auto input = makeMusic();
    const auto length = input.getNumSamples();

    switch (kind)
    {
        case Input::music:
            break;
        case Input::everyNaN:
            input.clear();
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (input.getWritePointer (ch), notANumber, length);
            break;
        case Input::infinities:
            juce::FloatVectorOperations::fill (input.getWritePointer (0), infinity, length);
            juce::FloatVectorOperations::fill (input.getWritePointer (1), -infinity, length);
            break;
        case Input::leftNaN:
            juce::FloatVectorOperations::fill (input.getWritePointer (0), notANumber, length);
            break;
    }

    return input;
}

void runChain (benchmark::State& state, const Settings& settings, Input kind)
{
    // A fresh processor for each case, so no case inherits another's state.
    TolvarAudioProcessor processor;

    // Applied in list order, so a later entry for the same id wins. In everythingWith (nanCutoff),
    // filter_a_cutoff is first set to 2000 and then to NaN.
    for (const auto& [id, value] : settings)
        setParameter (processor, id, value);

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto input = makeInput (kind);
    // Only channels 0 and 1 are refilled from the input each block, so the input must have two
    // channels.
    const auto channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    int block = 0;

    auto processNextBlock = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, block * blockSize, blockSize);

        processor.processBlock (buffer, midi);
        // Wraps from 93 back to 0, so the input repeats about once a second.
        block = (block + 1) % inputBlocks;
    };

    // Two seconds first: the ramps, the LFOs' start sweep and the delay settle.
    for (int i = 0; i < 2 * inputBlocks; ++i)
        processNextBlock();

    for (auto _ : state)
    {
        processNextBlock();
        // Marks the output as used, so the compiler cannot drop the work done on it.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    // kIsRate divides by elapsed time, giving seconds of audio per second of wall time. For
    // example, 1000 iterations are 512000 samples, or 10.67 s of audio. If they took 0.1 s, the
    // factor is about 107.
    const auto samples = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) samples);
    state.counters["realtime_factor"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

const Settings noise { { "noise_active", 1.0f }, { "noise_type", 1.0f }, { "noise_level", -30.0f } };
const Settings autoGain { { "autogain", 1.0f }, { "drive", 6.0f } };
const Settings lfoModulation { { "filter_a_cutoff", 2000.0f }, { "filter_b_cutoff", 5000.0f },
                               { "lfo1_freq", 3.0f }, { "lfo2_freq", 0.7f }, { "lfo2_wave", 1.0f },
                               { "mod_lfo1_target1", 0.5f }, { "mod_lfo2_target4", 0.4f },
                               { "mod_lfo1_target2", 0.2f }, { "mod_lfo2_target6", 0.3f } };
const Settings sidechain { { "sc_active", 1.0f }, { "sc_amount", 50.0f }, { "sc_hp_freq", 80.0f }, { "sc_lp_freq", 8000.0f } };
const Settings infoDecay { { "qe_active", 1.0f }, { "qe_depth", 8.0f }, { "qe_downsample", 4.0f } };
const Settings tranceGate { { "tg_active", 1.0f } };
const Settings delay { { "delay_active", 1.0f }, { "delay_pingpong", 1.0f } };
const Settings limiter { { "limiter_active", 1.0f }, { "limiter_drive", 6.0f } };
// Written raw, past the parameter's range, by setParameter.
const Settings nanCutoff { { "filter_a_cutoff", notANumber } };

// Starts with settings that no single-stage case has, then appends every stage's list in turn.
Settings everything()
{
    Settings all { { "exhaustion", 1.0f }, { "filter_b_type", 1.0f }, { "routing", 1.0f }, { "noise_fm_mod", 0.1f } };

    for (const auto* part : { &noise, &autoGain, &lfoModulation, &sidechain, &infoDecay, &tranceGate, &delay, &limiter })
        all.insert (all.end(), part->begin(), part->end());

    return all;
}

// Appended last, so the extra values override any earlier entry with the same id.
Settings everythingWith (const Settings& extra)
{
    auto all = everything();
    all.insert (all.end(), extra.begin(), extra.end());
    return all;
}
} // namespace

void registerBenchmarks()
{
    struct Case
    {
        const char* name;
        Settings settings;
        Input input;
    };

    // Each name is registered under "Chain/", for example "Chain/Delay/NaN".
    const Case cases[] = {
        { "AllOff", {}, Input::music },
        { "Noise", noise, Input::music },
        { "AutoGain", autoGain, Input::music },
        { "LfoModulation", lfoModulation, Input::music },
        { "Sidechain", sidechain, Input::music },
        { "InfoDecay", infoDecay, Input::music },
        { "TranceGate", tranceGate, Input::music },
        { "Delay", delay, Input::music },
        { "Limiter", limiter, Input::music },
        { "Everything", everything(), Input::music },

        // Every frame resets the chain.
        { "AllOff/NaN", {}, Input::everyNaN },
        { "Delay/NaN", delay, Input::everyNaN },
        { "Everything/NaN", everything(), Input::everyNaN },
        { "Everything/Inf", everything(), Input::infinities },
        { "Everything/LeftNaN", everything(), Input::leftNaN },
        { "Everything/NaNCutoff", everythingWith (nanCutoff), Input::music },
    };

    // The lambda captures its own copy of the settings, because cases is local and is gone once
    // registerBenchmarks returns.
    for (const auto& c : cases)
        benchmark::RegisterBenchmark ((std::string ("Chain/") + c.name).c_str(),
                                      [settings = c.settings, input = c.input] (benchmark::State& state)
                                      { runChain (state, settings, input); })
            ->Unit (benchmark::kMicrosecond);
}
