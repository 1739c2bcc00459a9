// Each setting reaches the stage it belongs to, shown through processBlock by
// renders that differ in that one setting. Expectations are closed forms or
// equivalent renders (a modulation against the base it moves), never a copy of
// the chain's arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/dsp/ProcessorHarness.h"

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double pi = juce::MathConstants<double>::pi;

using Settings = std::vector<std::pair<std::string, float>>;
using Bus = ProcessorHarness::Sidechain;

struct Signal
{
    std::function<float (int ch, int frame)> main = [] (int, int) { return 0.0f; };
    std::function<float (int frame)> sidechain = [] (int) { return 0.0f; };
};

struct Render
{
    std::vector<float> left, right;
};

void apply (ProcessorHarness& h, const Settings& settings)
{
    for (const auto& [id, value] : settings)
        h.set (id.c_str(), value);
}

// Runs `numFrames` frames of `signal`, counted from `firstFrame`, in blocks of
// the prepared size; appends the two outputs to `out` when given.
void runFrames (ProcessorHarness& h, const Signal& signal, int firstFrame, int numFrames, Render* out = nullptr)
{
    const int mainChannels = h.processor.getMainBusNumInputChannels();
    const int sidechainChannels = h.processor.getChannelCountOfBus (true, 1);

    for (int done = 0; done < numFrames; done += h.preparedBlockSize)
    {
        const int n = juce::jmin (h.preparedBlockSize, numFrames - done);
        juce::AudioBuffer<float> buffer (h.numBufferChannels(), n);
        buffer.clear();

        for (int i = 0; i < n; ++i)
        {
            const int frame = firstFrame + done + i;

            for (int ch = 0; ch < mainChannels; ++ch)
                buffer.setSample (ch, i, signal.main (ch, frame));

            for (int ch = 0; ch < sidechainChannels; ++ch)
                buffer.setSample (mainChannels + ch, i, signal.sidechain (frame));
        }

        h.run (buffer);

        if (out != nullptr)
        {
            const auto left = ProcessorHarness::channel (buffer, 0);
            const auto right = ProcessorHarness::channel (buffer, 1);
            out->left.insert (out->left.end(), left.begin(), left.end());
            out->right.insert (out->right.end(), right.begin(), right.end());
        }
    }
}

Render render (const Settings& settings, const Signal& signal, int numFrames, Bus bus = Bus::off)
{
    ProcessorHarness h (48000.0, 512, 2, bus);
    apply (h, settings);
    h.prepare();
    Render out;
    runFrames (h, signal, 0, numFrames, &out);
    return out;
}

float largestDifference (const Render& a, const Render& b, int from, int to, float scaleB = 1.0f)
{
    float largest = 0.0f;

    for (int i = from; i < to; ++i)
    {
        largest = juce::jmax (largest, std::abs (a.left[(size_t) i] - scaleB * b.left[(size_t) i]));
        largest = juce::jmax (largest, std::abs (a.right[(size_t) i] - scaleB * b.right[(size_t) i]));
    }

    return largest;
}

// Two tones, the right channel shifted, for renders where the filters must be heard.
float tones (int ch, int frame)
{
    const auto t = frame / 48000.0;
    return (float) (0.4 * std::sin (twoPi * 700.0 * t + ch) + 0.3 * std::sin (twoPi * 3100.0 * t + 2 * ch));
}

Signal dc (float level)
{
    Signal s;
    s.main = [level] (int, int) { return level; };
    return s;
}

// The S-curve at a threshold of 0 dB: tanh (u / k) * k with k = 1 + 0.001.
double sCurve (double x, double drive)
{
    const double k = 1.001;
    return std::tanh (x * drive / k) * k;
}

// A settled DC level through both filters: each is tanh ((1 + grit) * lowpass
// (tanh (drive * x))), and a settled lowpass passes DC unchanged.
double throughFilters (double x, double driveA = 1.0, double gritA = 0.0, double driveB = 1.0, double gritB = 0.0)
{
    x = std::tanh ((1.0 + gritA) * std::tanh (driveA * x));
    return std::tanh ((1.0 + gritB) * std::tanh (driveB * x));
}

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

// The detector's modulation for a clamped level c: amount * (c - th) / (1 - th + 0.0001).
double modulationFor (double c, double thresholdDb, double amountPercent)
{
    const auto th = dbToGain (thresholdDb);
    return amountPercent * 0.01 * (c - th) / (1.0 - th + 0.0001);
}

// The detector level behind a meter reading, at an amount of 100 %.
double detectorLevel (float meter, double thresholdDb)
{
    const auto th = dbToGain (thresholdDb);
    return meter * (1.0 - th + 0.0001) + th;
}

// Magnitude of a Butterworth section (resonance 1/sqrt 2) after the bilinear
// transform: the analogue response at the prewarped frequency ratio.
double butterworth (double hz, double cutoff, double rate, bool highpass)
{
    const auto w = std::tan (pi * hz / rate) / std::tan (pi * cutoff / rate);
    return (highpass ? w * w : 1.0) / std::sqrt (1.0 + w * w * w * w);
}
} // namespace

TEST (ChainWiring, NoiseEntersAtItsRoutingPoint)
{
    // Square noise at 20 Hz holds +level for its first 1200 frames: a DC step
    // the closed forms can follow. The input is silent and the drive 4, so the
    // S-curve tells Pre-Dist from Pre-Filter and the filters tell both from
    // Post-Filter. The generator starts only once the ramps have settled.
    struct Case
    {
        const char* what;
        Settings settings;
        std::function<double (double level)> expected;
        bool detectorHearsNoise;
    };

    const Case cases[] = {
        { "Pre-Dist: through the S-curve and both filters", { { "noise_active", 1.0f }, { "noise_routing", 0.0f } },
          [] (double n) { return throughFilters (sCurve (n, 4.0)); }, false },
        { "Pre-Filter: after the S-curve, through both filters", { { "noise_active", 1.0f }, { "noise_routing", 1.0f } },
          [] (double n) { return throughFilters (n); }, false },
        { "Post-Filter: added after the filters", { { "noise_active", 1.0f }, { "noise_routing", 2.0f } },
          [] (double n) { return n; }, false },
        { "Test Signal: the generator runs for the detector only", { { "sc_active", 1.0f }, { "sc_source", 2.0f } },
          [] (double) { return 0.0; }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorHarness h;
        apply (h, { { "drive", 4.0f }, { "noise_type", 5.0f }, { "noise_freq", 20.0f }, { "noise_level", -20.0f } });
        h.prepare();
        runFrames (h, {}, 0, 4800);

        apply (h, c.settings);
        Render out;
        runFrames (h, {}, 0, 1100, &out);

        const auto level = dbToGain (h.get ("noise_level"));
        const auto expected = c.expected (level);

        for (int i = 300; i < 1100; ++i)
        {
            ASSERT_NEAR (out.left[(size_t) i], expected, 2.0e-6) << "frame " << i;
            ASSERT_NEAR (out.right[(size_t) i], expected, 2.0e-6) << "frame " << i;
        }

        EXPECT_NEAR (h.processor.scPeakValue.load(), c.detectorHearsNoise ? level : 0.0, 1.0e-6);
    }
}

TEST (ChainWiring, FilterDrivesReachThePreGainAndGritThePostDrive)
{
    // A settled DC level of 0.2 at drive 1 and 0 dB: the S-curve, then both
    // default filters with the one setting changed.
    struct Case
    {
        const char* id;
        float value;
        std::function<double (double s, double v)> expected;
    };

    const Case cases[] = {
        { "filter_a_drive", 3.0f, [] (double s, double v) { return throughFilters (s, v, 0.0, 1.0, 0.0); } },
        { "filter_b_drive", 3.0f, [] (double s, double v) { return throughFilters (s, 1.0, 0.0, v, 0.0); } },
        { "filter_a_grit", 0.5f, [] (double s, double v) { return throughFilters (s, 1.0, v, 1.0, 0.0); } },
        { "filter_b_grit", 0.5f, [] (double s, double v) { return throughFilters (s, 1.0, 0.0, 1.0, v); } },
        { "filter_a_grit", 0.0f, [] (double s, double) { return throughFilters (s); } }, // the defaults
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " " << c.value);
        ProcessorHarness h (48000.0, 4800);
        h.set (c.id, c.value);
        h.prepare();
        Render out;
        runFrames (h, dc (0.2f), 0, 3 * 4800, &out);

        const auto expected = c.expected (sCurve (0.2, 1.0), h.get (c.id));
        EXPECT_NEAR (out.left.back(), expected, 2.0e-6);
        EXPECT_NEAR (out.right.back(), expected, 2.0e-6);
    }
}

TEST (ChainWiring, EachModulationDepthMovesItsOwnTargetOnly)
{
    // The LFO of the depth runs a square at 0.1 Hz: after the first 50 ms (the
    // sweep down from 440 Hz) it holds one value s, +1 or -1, for seconds. The
    // other LFO is Random at 0.1 Hz, which holds 0 for its first ten seconds.
    // A depth d on a target must then sound exactly like moving that target's
    // base by s * d (five octaves per unit for a cutoff) with no modulation.
    const Settings section = { { "filter_a_cutoff", 1500.0f }, { "filter_a_resonance", 0.3f }, { "filter_a_grit", 0.2f },
                               { "filter_b_cutoff", 2500.0f }, { "filter_b_resonance", 0.4f }, { "filter_b_grit", 0.3f },
                               { "lfo1_freq", 0.1f }, { "lfo2_freq", 0.1f } };

    struct Target
    {
        const char* base;
        float baseValue, depth;
        bool octaves;
    };

    const Target targets[6] = { { "filter_a_cutoff", 1500.0f, 0.2f, true }, { "filter_a_resonance", 0.3f, 0.3f, false },
                                { "filter_a_grit", 0.2f, 0.4f, false },     { "filter_b_cutoff", 2500.0f, 0.2f, true },
                                { "filter_b_resonance", 0.4f, 0.3f, false }, { "filter_b_grit", 0.3f, 0.4f, false } };

    constexpr int frames = 9600, from = 4800;
    const Signal input { tones, [] (int) { return 0.0f; } };
    const auto unmodulated = render (section, input, frames);
    int lfoValue = 0;

    for (int lfo = 1; lfo <= 2; ++lfo)
    {
        for (int t = 1; t <= 6; ++t)
        {
            const auto id = "mod_lfo" + std::to_string (lfo) + "_target" + std::to_string (t);
            SCOPED_TRACE (id);
            const auto& target = targets[t - 1];

            auto settings = section;
            settings.emplace_back ("lfo" + std::to_string (lfo) + "_wave", 3.0f);
            settings.emplace_back ("lfo" + std::to_string (3 - lfo) + "_wave", 4.0f);
            settings.emplace_back (id, target.depth);
            const auto modulated = render (settings, input, frames);

            ProcessorHarness probe;
            probe.set (id.c_str(), target.depth);
            const auto depth = probe.get (id.c_str());

            float difference[2] {};

            for (int s : { -1, 1 })
            {
                const auto moved = target.octaves ? target.baseValue * std::exp2 (5.0f * depth * (float) s)
                                                  : juce::jlimit (0.0f, 1.0f, target.baseValue + depth * (float) s);
                auto equivalent = section;
                equivalent.emplace_back (target.base, moved);
                difference[s > 0] = largestDifference (modulated, render (equivalent, input, frames), from, frames);
            }

            EXPECT_GT (largestDifference (modulated, unmodulated, from, frames), 1.0e-3f) << "the depth is not heard";

            const int s = difference[1] < difference[0] ? 1 : -1;
            EXPECT_LT (difference[s > 0], 1.0e-5f) << "no base of " << target.base << " sounds like it";

            if (lfoValue == 0)
                lfoValue = s;

            EXPECT_EQ (s, lfoValue) << "both squares run alike, so every target sees the same value";
        }
    }
}

TEST (ChainWiring, SidechainOnDriveMovesTheSCurveDrive)
{
    // A 4x sine on the sidechain bus keeps the detector level clamped at 1, so
    // the modulation is the constant amount * (1 - th) / (1 - th + 0.0001). A DC
    // input of 0.05 then settles at the S-curve of drive + 20 * modulation,
    // held to 1..50.
    struct Case
    {
        const char* what;
        float drive, amount;
        std::function<double (double drive, double mod)> expectedDrive;
    };

    const Case cases[] = {
        { "raised", 2.0f, 25.0f, [] (double d, double m) { return d + 20.0 * m; } },
        { "lowered, not below 1", 2.0f, -50.0f, [] (double, double) { return 1.0; } },
        { "beyond the parameter's range", 20.0f, 100.0f, [] (double d, double m) { return d + 20.0 * m; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorHarness h (48000.0, 4800, 2, Bus::mono);
        apply (h, { { "drive", c.drive }, { "sc_active", 1.0f }, { "sc_source", 1.0f }, { "sc_target", 0.0f },
                    { "sc_amount", c.amount }, { "sc_threshold", -60.0f }, { "sc_attack", 0.1f }, { "sc_release", 2000.0f } });
        h.prepare();

        auto signal = dc (0.05f);
        signal.sidechain = [] (int i) { return 4.0f * (float) std::sin (twoPi * 1000.0 * i / 48000.0); };
        Render out;
        runFrames (h, signal, 0, 3 * 4800, &out);

        const auto mod = modulationFor (1.0, h.get ("sc_threshold"), h.get ("sc_amount"));
        const auto expected = throughFilters (sCurve (0.05, c.expectedDrive (h.get ("drive"), mod)));
        EXPECT_NEAR (out.left.back(), expected, 2.0e-6);
        EXPECT_NEAR (out.right.back(), expected, 2.0e-6);
        EXPECT_NEAR (h.processor.scMeterValue.load(), mod, 1.0e-6);
    }
}

TEST (ChainWiring, SidechainOnCutoffOrGainMatchesItsSettingMovedByHand)
{
    // With the modulation held constant (see above), Cutoff sounds like both
    // cutoffs times 2^(2 * mod) and Gain like the output scaled by gain + mod,
    // floored at 0. The noise as Test Signal reaches the filter FM as well:
    // fm = noise_fm_mod * level, five octaves per unit on both cutoffs.
    struct Case
    {
        const char* what;
        Settings settings;
        // The equivalent render's settings and the factor between the two, from
        // the modulation and the noise level.
        std::function<std::pair<Settings, float> (double mod, double noiseLevel)> equivalent;
        int from, to;
    };

    const Settings detector = { { "sc_active", 1.0f }, { "sc_source", 1.0f }, { "sc_threshold", -60.0f },
                                { "sc_attack", 0.1f }, { "sc_release", 2000.0f } };
    const auto with = [] (Settings base, const Settings& more)
    {
        base.insert (base.end(), more.begin(), more.end());
        return base;
    };
    const auto cutoffs = [] (double factor) -> Settings
    {
        return { { "filter_a_cutoff", (float) (1500.0 * factor) }, { "filter_b_cutoff", (float) (2500.0 * factor) } };
    };
    const Settings filters = cutoffs (1.0);
    const Settings testSignal = { { "sc_active", 1.0f }, { "sc_source", 2.0f }, { "noise_type", 5.0f },
                                  { "noise_freq", 20.0f }, { "noise_level", -20.0f } };

    const Case cases[] = {
        { "Cutoff, up", with (with (filters, detector), { { "sc_target", 1.0f }, { "sc_amount", 50.0f } }),
          [&] (double mod, double) { return std::make_pair (cutoffs (std::exp2 (2.0 * mod)), 1.0f); }, 4800, 9600 },
        { "Cutoff, down", with (with (filters, detector), { { "sc_target", 1.0f }, { "sc_amount", -50.0f } }),
          [&] (double mod, double) { return std::make_pair (cutoffs (std::exp2 (2.0 * mod)), 1.0f); }, 4800, 9600 },
        { "Gain, ducked", with (with (filters, detector), { { "sc_target", 2.0f }, { "sc_amount", -30.0f } }),
          [&] (double mod, double) { return std::make_pair (filters, (float) (1.0 + mod)); }, 4800, 9600 },
        { "Gain, muted without inverting",
          with (with (filters, detector), { { "gain", 0.5f }, { "sc_target", 2.0f }, { "sc_amount", -100.0f } }),
          [&] (double, double) { return std::make_pair (filters, 0.0f); }, 4800, 9600 },
        { "Test Signal on the filter FM", with (with (filters, testSignal), { { "noise_fm_mod", 1.0f } }),
          [&] (double, double level) { return std::make_pair (with (cutoffs (std::exp2 (5.0 * level)), testSignal), 1.0f); },
          300, 1100 },
    };

    Signal signal { tones, [] (int i) { return 4.0f * (float) std::sin (twoPi * 1000.0 * i / 48000.0); } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorHarness h;
        apply (h, c.settings);
        const auto mod = modulationFor (1.0, h.get ("sc_threshold"), h.get ("sc_amount"));
        const auto [settings, factor] = c.equivalent (mod, dbToGain (h.get ("noise_level")));

        const auto actual = render (c.settings, signal, c.to, Bus::mono);
        const auto reference = render (settings, signal, c.to, Bus::mono);

        EXPECT_GT (largestDifference (actual, render (filters, signal, c.to, Bus::mono), c.from, c.to), 1.0e-3f)
            << "the setting is not heard";
        EXPECT_LT (largestDifference (actual, reference, c.from, c.to, factor), 1.0e-5f);
    }
}

namespace
{
// Meter readings of a detector fed `sidechain` on a mono bus, one per block.
std::vector<float> meterReadings (double rate, int blockSize, int numBlocks, const Settings& settings,
                                  std::function<float (int)> sidechain)
{
    ProcessorHarness h (rate, blockSize, 2, Bus::mono);
    apply (h, { { "sc_active", 1.0f }, { "sc_source", 1.0f }, { "sc_amount", 100.0f }, { "sc_threshold", -60.0f } });
    apply (h, settings);
    h.prepare();

    Signal signal;
    signal.sidechain = std::move (sidechain);
    std::vector<float> readings;

    for (int block = 0; block < numBlocks; ++block)
    {
        runFrames (h, signal, block * blockSize, blockSize);
        readings.push_back ((float) detectorLevel (h.processor.scMeterValue.load(), h.get ("sc_threshold")));
    }

    return readings;
}

std::function<float (int)> sine (double hz, double rate, float amplitude, int stopAt = -1)
{
    return [=] (int i) { return stopAt >= 0 && i >= stopAt ? 0.0f : amplitude * (float) std::sin (twoPi * hz * i / rate); };
}
} // namespace

TEST (ChainWiring, PeakFollowsTheMeanLevelAndRmsTheMeanSquare)
{
    // With attack and release alike the envelope is a plain average of the
    // level: |y| in Peak mode, y^2 in RMS mode (its root is read). A sine of
    // amplitude A gives 2A/pi and A/sqrt 2.
    struct Case
    {
        float mode;
        double expected;
    };

    for (const auto& c : { Case { 0.0f, 2.0 * 0.5 / pi }, Case { 1.0f, 0.5 / std::sqrt (2.0) } })
    {
        SCOPED_TRACE (c.mode);
        const auto readings = meterReadings (48000.0, 4800, 20, { { "sc_mode", c.mode }, { "sc_attack", 200.0f }, { "sc_release", 200.0f } },
                                             sine (1000.0, 48000.0, 0.5f));
        EXPECT_NEAR (readings.back(), c.expected, 2.0e-3);
    }
}

TEST (ChainWiring, AttackAndReleaseFollowTheirMillisecondsAtEachRate)
{
    // Blocks one time constant long. Attack and release alike: the average
    // reaches 1 - 1/e of its settled level after one block. Release alone,
    // after a loud part: the envelope falls by 1/e per block of silence.
    struct Case
    {
        const char* what;
        double rate;
        float attackMs, releaseMs;
        bool releaseOnly;
    };

    const Case cases[] = {
        { "attack and release 20 ms", 48000.0, 20.0f, 20.0f, false },
        { "attack and release 20 ms", 96000.0, 20.0f, 20.0f, false },
        { "release 50 ms", 48000.0, 0.1f, 50.0f, true },
        { "release 50 ms", 96000.0, 0.1f, 50.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.what << " at " << c.rate);
        const auto blockMs = c.releaseOnly ? c.releaseMs : c.attackMs;
        const auto block = (int) std::lround (blockMs * 0.001 * c.rate);
        const Settings settings = { { "sc_attack", c.attackMs }, { "sc_release", c.releaseMs } };

        if (c.releaseOnly)
        {
            // Four blocks of a sine ending on a zero crossing, then silence;
            // the filters' tail has died away after two blocks.
            const auto r = meterReadings (c.rate, block, 7, settings, sine (1000.0, c.rate, 0.5f, 4 * block));
            EXPECT_NEAR (r[6] / r[5], std::exp (-1.0), 5.0e-3);
            EXPECT_NEAR (r[5] / r[4], std::exp (-1.0), 5.0e-3);
        }
        else
        {
            const auto r = meterReadings (c.rate, block, 15, settings, sine (1000.0, c.rate, 0.5f));
            EXPECT_NEAR (r[0] / r.back(), 1.0 - std::exp (-1.0), 1.0e-2);
            EXPECT_NEAR (r[1] / r.back(), 1.0 - std::exp (-2.0), 1.0e-2);
        }
    }
}

TEST (ChainWiring, HighAndLowPassBandLimitTheDetector)
{
    // The averaged level (see above) of a sine of amplitude 0.8 is 2/pi times
    // its amplitude after the two Butterworth filters.
    struct Case
    {
        const char* what;
        float hpHz, lpHz;
        double hz;
    };

    const Case cases[] = {
        { "both open", 20.0f, 20000.0f, 1000.0 },
        { "high-pass at 1 kHz, 100 Hz input", 1000.0f, 20000.0f, 100.0 },
        { "low-pass at 500 Hz, 4.1 kHz input", 20.0f, 500.0f, 4100.0 },
        { "high-pass above the low-pass: both still run", 2000.0f, 500.0f, 1000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto readings = meterReadings (48000.0, 4800, 30,
                                             { { "sc_attack", 200.0f }, { "sc_release", 200.0f },
                                               { "sc_hp_freq", c.hpHz }, { "sc_lp_freq", c.lpHz } },
                                             sine (c.hz, 48000.0, 0.8f));

        ProcessorHarness probe;
        apply (probe, { { "sc_hp_freq", c.hpHz }, { "sc_lp_freq", c.lpHz } });
        const auto gain = butterworth (c.hz, probe.get ("sc_hp_freq"), 48000.0, true)
                          * butterworth (c.hz, probe.get ("sc_lp_freq"), 48000.0, false);
        const auto expected = 2.0 / pi * 0.8 * gain;
        EXPECT_NEAR (readings.back(), expected, 0.02 * expected);
    }
}
