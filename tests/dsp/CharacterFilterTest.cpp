#include <gtest/gtest.h>

#include "dsp/CharacterFilter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// The block size is fixed at 512 because processing is per sample here. Tests that pass one
// channel only ever process channel 0.
juce::dsp::ProcessSpec specAt (double sampleRate, juce::uint32 channels = 2)
{
    return { sampleRate, 512, channels };
}

// Deterministic test signal: a chirp-ish mix with a few loud peaks.
std::vector<float> testSignal (int length)
{
    // The sine's phase grows quadratically, so its frequency rises along the signal: 0.01 rad per
    // sample at i = 0 and about 0.03 at i = 1000.
    std::vector<float> s ((size_t) length);
    // The fixed seed makes every call with the same length return the same samples, which the
    // bitwise comparisons of two separate runs depend on.
    juce::Random random (1234);

    for (int i = 0; i < length; ++i)
        s[(size_t) i] = 0.8f * std::sin (0.01f * (float) i * (1.0f + 0.001f * (float) i))
                        + 0.4f * (2.0f * random.nextFloat() - 1.0f);

    return s;
}

bool sameBits (float a, float b)
{
    // memcmp is stricter than ==: a NaN matches only an identical NaN, and +0 differs from -0.
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

struct Settings
{
    int type;
    int mode;
    float cutoff;
    float resonance;
    float preGain;
    float postDrive;
};

void apply (CharacterFilter& f, const Settings& s)
{
    // type, preGain and postDrive are plain fields, while mode, cutoff and resonance go through
    // setters, so their clamping and model retuning are applied.
    f.type = s.type;
    f.preGain = s.preGain;
    f.postDrive = s.postDrive;
    f.setMode (s.mode);
    f.setCutoff (s.cutoff);
    f.setResonance (s.resonance);
}

// Runs a stereo signal through the filter; the right channel is the left, inverted.
std::vector<float> run (CharacterFilter& f, const std::vector<float>& in)
{
    std::vector<float> out;
    // Two outputs are produced per input sample, left then right.
    out.reserve (in.size() * 2);

    for (auto x : in)
    {
        out.push_back (f.processSample (0, x));
        // The inverted right channel makes a per-channel state mix-up visible, because the
        // channels no longer carry the same samples.
        out.push_back (f.processSample (1, -x));
    }

    return out;
}

std::vector<float> runFresh (const Settings& s, const std::vector<float>& in, double sampleRate = 48000.0)
{
    CharacterFilter f;
    // Preparing first lets the setters clamp against this rate, since the stable SVF cutoff limit
    // depends on it.
    f.prepare (specAt (sampleRate));
    apply (f, s);
    // Resetting after the settings starts both models on their targets, so the ladder does not
    // glide from its defaults.
    f.reset();
    return run (f, in);
}

void expectSameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    // ASSERT stops at the first mismatch, and the size check guards the indexing below.
    ASSERT_EQ (a.size(), b.size());

    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE (sameBits (a[i], b[i])) << "at " << i << ": " << a[i] << " vs " << b[i];
}
} // namespace

TEST (CharacterFilter, AcidAndDigitalAreExactlyClean)
{
    const auto in = testSignal (2000);

    // Mode 3 is included, so the notch handling must also match between the types.
    for (int mode = 0; mode <= 3; ++mode)
    {
        SCOPED_TRACE (mode);
        const auto clean = runFresh ({ 0, mode, 1200.0f, 0.6f, 3.0f, 0.4f }, in);
        // Types 2 and 3 must produce exactly the bits of type 0 in every mode.
        expectSameBits (runFresh ({ 2, mode, 1200.0f, 0.6f, 3.0f, 0.4f }, in), clean);
        expectSameBits (runFresh ({ 3, mode, 1200.0f, 0.6f, 3.0f, 0.4f }, in), clean);
    }
}

TEST (CharacterFilter, StagesAreTanhAroundJuceModels)
{
    const auto in = testSignal (1000);

    // Clean: tanh ((1 + postDrive) * svf (tanh (x * preGain))), the drive stages
    // saturating even at unity settings.
    for (const auto& s : { Settings { 0, 0, 800.0f, 0.3f, 1.0f, 0.0f },
                           Settings { 0, 1, 800.0f, 0.3f, 4.0f, 0.5f },
                           Settings { 0, 2, 3000.0f, 1.0f, 2.0f, 1.0f } })
    {
        SCOPED_TRACE (testing::Message() << "mode " << s.mode);
        juce::dsp::StateVariableTPTFilter<float> svf;
        svf.prepare (specAt (48000.0));
        // Modes 0, 1 and 2 map to lowpass, highpass and bandpass. The notch mode is not used in
        // this loop.
        svf.setType (s.mode == 0 ? juce::dsp::StateVariableTPTFilterType::lowpass
                                 : (s.mode == 1 ? juce::dsp::StateVariableTPTFilterType::highpass
                                                : juce::dsp::StateVariableTPTFilterType::bandpass));
        svf.setCutoffFrequency (s.cutoff);
        // Resonance 0..1 maps onto SVF resonance 0.707..10; for example 0.3 gives 0.3 * 9.293 +
        // 0.707 = 3.4949.
        svf.setResonance (s.resonance * 9.293f + 0.707f);

        std::vector<float> expected;

        for (auto x : in)
        {
            // Channels are processed in the same order as run(), so the expected samples line up
            // index for index.
            expected.push_back (std::tanh ((s.postDrive + 1.0f) * svf.processSample (0, std::tanh (x * s.preGain))));
            expected.push_back (std::tanh ((s.postDrive + 1.0f) * svf.processSample (1, std::tanh (-x * s.preGain))));
        }

        expectSameBits (runFresh (s, in), expected);
    }

    // Vintage: the ladder's own block loop over the same input, cutoff step included.
    {
        juce::dsp::LadderFilter<float> ladder;
        ladder.prepare (specAt (48000.0));
        ladder.setMode (juce::dsp::LadderFilterMode::HPF12);
        ladder.setCutoffFrequencyHz (400.0f);
        ladder.setResonance (0.7f);
        ladder.reset();

        CharacterFilter f;
        f.prepare (specAt (48000.0));
        apply (f, { 1, 1, 400.0f, 0.7f, 2.0f, 0.25f });
        f.reset();

        std::vector<float> expected, actual;
        // A one-frame buffer makes the ladder's block loop, including its cutoff smoothing,
        // advance one sample per call, just as processSample does.
        juce::AudioBuffer<float> frame (2, 1);

        for (size_t i = 0; i < in.size(); ++i)
        {
            // The cutoff jumps from 400 to 5000 Hz at frame 300, so both must glide toward it
            // identically.
            if (i == 300)
            {
                ladder.setCutoffFrequencyHz (5000.0f);
                f.setCutoff (5000.0f);
            }

            frame.setSample (0, 0, std::tanh (in[i] * 2.0f));
            frame.setSample (1, 0, std::tanh (-in[i] * 2.0f));
            juce::dsp::AudioBlock<float> block (frame);
            ladder.process (juce::dsp::ProcessContextReplacing<float> (block));
            expected.push_back (std::tanh (1.25f * frame.getSample (0, 0)));
            expected.push_back (std::tanh (1.25f * frame.getSample (1, 0)));
            actual.push_back (f.processSample (0, in[i]));
            actual.push_back (f.processSample (1, -in[i]));
        }

        expectSameBits (actual, expected);
    }
}

TEST (CharacterFilter, MovingSettingsAndTypeSwitchesFollowTheJuceModels)
{
    // Both models take every cutoff and resonance, whichever is heard, so the
    // model a type switch brings in is on the latest settings. The reference
    // hands JUCE's two models every setting in every frame and runs the ladder
    // through its own block loop, one frame at a time.
    const auto in = testSignal (4000);
    CharacterFilter f;
    f.prepare (specAt (48000.0));
    apply (f, { 0, 0, 1000.0f, 0.3f, 2.0f, 0.2f });
    f.reset();

    juce::dsp::StateVariableTPTFilter<float> svf;
    juce::dsp::LadderFilter<float> ladder;
    svf.prepare (specAt (48000.0));
    ladder.prepare (specAt (48000.0));

    // Both reference models are retuned every frame whichever is heard, mirroring how f hands
    // every setting to both models.
    const auto tune = [&] (float cutoff, float resonance)
    {
        svf.setCutoffFrequency (cutoff);
        svf.setResonance (resonance * 9.293f + 0.707f);
        ladder.setCutoffFrequencyHz (cutoff);
        ladder.setResonance (resonance);
    };

    // The first tune comes before reset, matching f, which was reset after apply.
    tune (1000.0f, 0.3f);
    svf.reset();
    ladder.reset();
    juce::AudioBuffer<float> frame (2, 1);

    for (size_t i = 0; i < in.size(); ++i)
    {
        // The type changes every 300 frames, while the settings hold for 50
        // frames either side; in between they glide, so each switch brings in
        // a model whose settings moved while the other was heard.
        const auto u = (i + 100) % 300;
        // For u from 50 to 149, t holds the value it had at u = 50. For example, i = 299 gives u =
        // 99 and t = 250, and the switch at i = 300 gives u = 100 and t = 250 again.
        const auto t = (float) (u >= 50 && u < 150 ? i - (u - 50) : i);
        // The cutoff spans 300..4300 Hz and the resonance spans 0.1..0.9.
        const auto cutoff = 300.0f + 2000.0f * (1.0f + std::sin (0.003f * t));
        const auto resonance = 0.5f + 0.4f * std::sin (0.001f * t);
        // The type cycles 0, 1, 2, 3 every 300 frames. Types 2 and 3 take the SVF branch below.
        f.type = (int) (i / 300) % 4;
        f.setCutoff (cutoff);
        f.setResonance (resonance);
        tune (cutoff, resonance);

        const float a[2] = { std::tanh (in[i] * 2.0f), std::tanh (-in[i] * 2.0f) };
        float b[2];

        // Only the heard model processes a sample, so the other keeps its state but has already
        // taken the new settings.
        if (f.type == 1)
        {
            frame.setSample (0, 0, a[0]);
            frame.setSample (1, 0, a[1]);
            juce::dsp::AudioBlock<float> block (frame);
            ladder.process (juce::dsp::ProcessContextReplacing<float> (block));
            b[0] = frame.getSample (0, 0);
            b[1] = frame.getSample (1, 0);
        }
        else
        {
            b[0] = svf.processSample (0, a[0]);
            b[1] = svf.processSample (1, a[1]);
        }

        const auto left = f.processSample (0, in[i]);
        const auto right = f.processSample (1, -in[i]);
        // 0.2 is postDrive, so (0.2 + 1) matches the post stage applied to f.
        ASSERT_TRUE (sameBits (left, std::tanh ((0.2f + 1.0f) * b[0]))) << "frame " << i << ", type " << f.type;
        ASSERT_TRUE (sameBits (right, std::tanh ((0.2f + 1.0f) * b[1]))) << "frame " << i << ", type " << f.type;
    }
}

TEST (CharacterFilter, FullScaleInputIsSoftenedAtUnitySettings)
{
    CharacterFilter f;
    f.prepare (specAt (48000.0, 1));
    // The cutoff is at its top, resonance 0 maps to 0.707, preGain is 1 and postDrive is 0. Even
    // so, tanh(1) is about 0.762, and tanh of that is about 0.642, which is why the peak lands
    // between the two bounds.
    apply (f, { 0, 0, 20000.0f, 0.0f, 1.0f, 0.0f });

    float peak = 0.0f;

    for (int i = 0; i < 4800; ++i)
        peak = std::max (peak, std::abs (f.processSample (0, (i / 100) % 2 == 0 ? 1.0f : -1.0f)));

    EXPECT_LT (peak, 0.9f);
    EXPECT_GT (peak, 0.5f);
}

TEST (CharacterFilter, NotchIsTheSvfLowpassAndLeavesTheLadderMode)
{
    const auto in = testSignal (1500);

    // Notch on the SVF types is its lowpass.
    expectSameBits (runFresh ({ 0, 3, 900.0f, 0.5f, 2.0f, 0.2f }, in),
                    runFresh ({ 0, 0, 900.0f, 0.5f, 2.0f, 0.2f }, in));

    // The ladder is LPF12 after construction, so Notch there is LPF12 too.
    expectSameBits (runFresh ({ 1, 3, 900.0f, 0.5f, 2.0f, 0.2f }, in),
                    runFresh ({ 1, 0, 900.0f, 0.5f, 2.0f, 0.2f }, in));

    // After Highpass, Notch keeps the ladder on HPF12.
    CharacterFilter f;
    f.prepare (specAt (48000.0));
    apply (f, { 1, 1, 900.0f, 0.5f, 2.0f, 0.2f });
    // Switching to mode 3 after highpass must not change the ladder's mode, so the output equals a
    // plain highpass run.
    f.setMode (3);
    f.reset();
    expectSameBits (run (f, in), runFresh ({ 1, 1, 900.0f, 0.5f, 2.0f, 0.2f }, in));
}

TEST (CharacterFilter, LadderStateIsClearedOnlyByARealModeChange)
{
    struct Case
    {
        const char* name;
        int filterType;
        std::vector<int> modes;
        bool cleared;
    };

    const Case cases[] = {
        { "same mode again", 1, { 0, 0, 0 }, false },
        { "lowpass to highpass", 1, { 1 }, true },
        { "lowpass to highpass while Clean", 0, { 1 }, true },
        { "lowpass, notch, lowpass", 1, { 3, 0 }, false },
        { "mode out of range", 1, { 7, -1 }, false },
    };

    const auto in = testSignal (600);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CharacterFilter f;
        f.prepare (specAt (48000.0));
        // Cutoff 300 with resonance 0.8 and preGain 3 leaves the ladder ringing after the input
        // ends.
        apply (f, { 1, 0, 300.0f, 0.8f, 3.0f, 0.0f });
        f.reset();
        run (f, in);

        f.type = c.filterType;

        for (auto m : c.modes)
            f.setMode (m);

        // The ladder's state rings on with zero input unless it was cleared.
        f.type = 1;
        float tail = 0.0f;

        // Because tanh(0) is 0, the zero input leaves only the ladder's stored state in these 64
        // outputs.
        for (int i = 0; i < 64; ++i)
            tail = std::max (tail, std::abs (f.processSample (0, 0.0f)));

        if (c.cleared)
            EXPECT_LT (tail, 1.0e-6f);
        else
            EXPECT_GT (tail, 1.0e-4f);
    }
}

TEST (CharacterFilter, CutoffAndResonanceAreHeldToTheirRanges)
{
    struct Case
    {
        // The fields give the requested values, the values they are clamped to, and the expected
        // SVF resonance. For example, 1.5 clamps to 1.0, which maps to 10.0, and 0.5 maps to 0.5 *
        // 9.293 + 0.707 = 5.3535.
        float cutoff, resonance, actsAsCutoff, actsAsResonance, svfResonance;
    };

    const Case cases[] = {
        { 10.0f, 1.5f, 20.0f, 1.0f, 10.0f },
        { 30000.0f, -0.2f, 20000.0f, 0.0f, 0.707f },
        { 5000.0f, 0.5f, 5000.0f, 0.5f, 5.3535f },
    };

    const auto in = testSignal (800);

    for (const auto& c : cases)
    {
        for (int type : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << c.cutoff << " Hz, r " << c.resonance << ", type " << type);
            CharacterFilter f;
            f.prepare (specAt (48000.0));
            apply (f, { type, 0, c.cutoff, c.resonance, 2.0f, 0.0f });

            // While the ladder runs the SVF is retuned when next used.
            if (type == 0)
            {
                EXPECT_FLOAT_EQ (f.svf.getCutoffFrequency(), c.actsAsCutoff);
                EXPECT_NEAR (f.svf.getResonance(), c.svfResonance, 1.0e-5f);
            }

            f.reset();
            // A filter given out-of-range values must sound exactly like a fresh one given the
            // clamped values.
            expectSameBits (run (f, in), runFresh ({ type, 0, c.actsAsCutoff, c.actsAsResonance, 2.0f, 0.0f }, in));
        }
    }
}

TEST (CharacterFilter, NonFiniteSettingsReachBothModelsAndResetRecovers)
{
    // A non-finite cutoff or resonance must not leave one model on its old
    // tuning: the output turns non-finite whatever the type, so the block
    // loop's guard silences it and resets, after which finite settings apply.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const Settings settled { 0, 0, 1000.0f, 0.3f, 2.0f, 0.0f };
    const auto in = testSignal (400);

    struct Case
    {
        const char* what;
        float cutoff, resonance;
    };

    for (const auto& c : { Case { "cutoff", nan, 0.3f }, Case { "resonance", 1000.0f, nan } })
    {
        for (int type : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << c.what << ", type " << type);
            auto s = settled;
            s.type = type;
            CharacterFilter f;
            f.prepare (specAt (48000.0));
            apply (f, s);
            f.reset();
            run (f, in);

            f.setCutoff (c.cutoff);
            f.setResonance (c.resonance);
            // One sample is enough for the non-finite setting to show in the output, on either
            // type.
            EXPECT_FALSE (std::isfinite (f.processSample (0, 0.5f)));

            f.setCutoff (s.cutoff);
            f.setResonance (s.resonance);
            // Restoring finite settings is not enough on its own; the reset clears the non-finite
            // state so that the output matches a fresh run.
            f.reset();
            expectSameBits (run (f, in), runFresh (s, in));
        }
    }
}

TEST (CharacterFilter, SvfFollowsACutoffStepAtOnceWhileTheLadderGlides)
{
    CharacterFilter svfFilter, ladderFilter, settledLadder;

    for (auto* f : { &svfFilter, &ladderFilter, &settledLadder })
        f->prepare (specAt (48000.0, 1));

    apply (svfFilter, { 0, 0, 200.0f, 0.0f, 1.0f, 0.0f });
    apply (ladderFilter, { 1, 0, 200.0f, 0.0f, 1.0f, 0.0f });
    apply (settledLadder, { 1, 0, 8000.0f, 0.0f, 1.0f, 0.0f });

    for (auto* f : { &svfFilter, &ladderFilter, &settledLadder })
        f->reset();

    svfFilter.setCutoff (8000.0f);
    ladderFilter.setCutoff (8000.0f);
    // The SVF takes the new cutoff at once, with no smoothing.
    EXPECT_FLOAT_EQ (svfFilter.svf.getCutoffFrequency(), 8000.0f);

    // 50 ms at 48 kHz is 2400 frames: the gliding ladder differs from a settled
    // one until then, and matches it after.
    const auto in = testSignal (2400 + 400);
    float diffDuringGlide = 0.0f, diffAfter = 0.0f;

    for (size_t i = 0; i < in.size(); ++i)
    {
        const auto d = std::abs (ladderFilter.processSample (0, in[i]) - settledLadder.processSample (0, in[i]));

        if (i < 1000)
            diffDuringGlide = std::max (diffDuringGlide, d);
        else if (i > 2800)
            diffAfter = std::max (diffAfter, d);
    }

    // The gliding ladder, starting from 200 Hz, must differ clearly from one already settled at
    // 8000 Hz.
    EXPECT_GT (diffDuringGlide, 0.05f);
    EXPECT_LT (diffAfter, 1.0e-3f);
}

TEST (CharacterFilter, SvfStaysStableWhereTheTopCutoffReachesHalfTheRate)
{
    // At each of these rates, 20000 Hz reaches or passes half the rate: 11025, 16000 and 20000 Hz.
    for (double rate : { 22050.0, 32000.0, 40000.0 })
    {
        for (int mode : { 0, 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, mode " << mode);
            CharacterFilter f;
            f.prepare (specAt (rate, 1));
            // Resonance 1 maps to SVF resonance 10, which is the most ringing case.
            apply (f, { 0, mode, 20000.0f, 1.0f, 1.0f, 0.0f });
            EXPECT_LT (f.svf.getCutoffFrequency(), (float) (rate * 0.5));
            f.reset();

            // Noise burst, then silence: a stable filter rings out to nothing.
            juce::Random random (7);
            float tail = 0.0f;

            // One second of frames: a 2000-frame noise burst, then silence, and the last 99
            // outputs must have decayed below 1e-6.
            for (int i = 0; i < (int) rate; ++i)
            {
                const auto y = f.processSample (0, i < 2000 ? 2.0f * random.nextFloat() - 1.0f : 0.0f);
                ASSERT_TRUE (std::isfinite (y));

                if (i > (int) rate - 100)
                    tail = std::max (tail, std::abs (y));
            }

            EXPECT_LT (tail, 1.0e-6f);
        }
    }
}

TEST (CharacterFilter, RepreparingAtALowerRateRebindsTheStableLimit)
{
    CharacterFilter f;
    f.prepare (specAt (48000.0, 1));
    apply (f, { 0, 0, 20000.0f, 0.5f, 1.0f, 0.0f });
    EXPECT_FLOAT_EQ (f.svf.getCutoffFrequency(), 20000.0f);

    f.prepare (specAt (32000.0, 1));
    // Re-preparing alone retunes the SVF below the new half rate, without any setCutoff call.
    EXPECT_LT (f.svf.getCutoffFrequency(), 16000.0f);

    f.setCutoff (20000.0f);
    // At 32000 Hz a request for 20000 Hz lands exactly on stableSvfCutoff(32000).
    EXPECT_FLOAT_EQ (f.svf.getCutoffFrequency(), CharacterFilter::stableSvfCutoff (32000.0));

    f.prepare (specAt (96000.0, 1));
    f.setCutoff (20000.0f);
    // At 96000 Hz the limit no longer binds, so 20000 Hz is taken as requested.
    EXPECT_FLOAT_EQ (f.svf.getCutoffFrequency(), 20000.0f);
}
