/*
 * Declares the plug-in's audio processor: the parameter tree, the DSP sections it owns (two
 * filters in FilterSection, sidechain detector, noise, stereo delay, lookahead limiter) and the
 * state it shares with other threads. processBlock runs in tiers: block-start readers fill
 * BlockValues and GateClock and read parameters; then, for each sample frame, nextFrameValues
 * builds one FrameValues that every channel reads in processChannel, and the delay and limiter act
 * on the channel pair; finally advanceGateClock moves the gate on. Meter values and the gate step
 * are atomics, and waveform samples go through a lock-free FIFO, so another thread can read them
 * while audio runs.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <limits>

#include "dsp/FilterSection.h"
#include "dsp/LookaheadLimiter.h"
#include "dsp/NoiseGenerator.h"
#include "dsp/SidechainDetector.h"
#include "dsp/StereoDelay.h"

class TolvarAudioProcessor : public juce::AudioProcessor
{
public:
    TolvarAudioProcessor();
    ~TolvarAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Static, so the layout can be built without an instance of the processor.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Audio thread only; a sample pushed while the ring is full is dropped.
    void pushWaveformSample (float sample);

    // One size serves both the FIFO and waveformBuffer, because the FIFO's read and write
    // positions index that array. JUCE's AbstractFifo keeps one slot free, so at most 8191 samples
    // can wait at once.
    static constexpr int waveformFifoSize = 8192;

    // Members are built in declaration order, so the tree exists before any of the parameter
    // pointers declared further down.
    juce::AudioProcessorValueTreeState apvts;
    juce::AbstractFifo waveformFifo { waveformFifoSize };
    // Written by pushWaveformSample at the write positions waveformFifo hands out. A reader must
    // take samples through the same FIFO so that it never reads a slot still being written.
    float waveformBuffer[waveformFifoSize];
    // The three meter values are atomics, so the audio thread can store them while another thread
    // loads them without a lock.
    std::atomic<float> scMeterValue { 0.0f };
    std::atomic<float> scPeakValue { 0.0f };
    std::atomic<float> limiterGainReduction { 1.0f };

private:
    // Holds this default until prepareToPlay gives the host's rate.
    double sampleRate = 44100.0;
    // The host's rate is one the chain cannot run at: processBlock gives silence.
    bool rateUnusable = false;

    juce::SmoothedValue<float> driveSmoother { 1.0f };
    juce::SmoothedValue<float> thresholdSmoother { 1.0f };
    bool exhaustionOn = false;
    bool autoGainOn = false;
    float autoGainEnvelope = 0.0f;
    float autoGainCoeff = 0.9997f;

    FilterSection filterSection;
    SidechainDetector sidechain;
    NoiseGenerator noise;

    // A double, like the sample lengths in GateClock, because a gate step need not last a whole
    // number of samples.
    double gatePosition = 0.0;

public:
    // Public, like the meters, so other threads can read which gate step is current. It starts at
    // -1 before any step has been stored.
    std::atomic<int> currentGateStep { -1 };

private:
    // copyDryInput fills this from the block's input before the chain overwrites the host buffer.
    // processFrame then reads it at dryIndex, so the dry signal is still there for mixing.
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float> gainSmoother { 0.0f };
    juce::SmoothedValue<float> mixSmoother { 0.0f };

    // Parameter values that the audio thread reads without locking. Each is null as declared and
    // must be bound before processBlock dereferences it.
    std::atomic<float>* gainParam = nullptr;
    std::atomic<float>* driveParam = nullptr;
    std::atomic<float>* exhaustionParam = nullptr;
    std::atomic<float>* thresholdParam = nullptr;
    std::atomic<float>* autogainParam = nullptr;
    std::atomic<float>* mixParam = nullptr;
    std::atomic<float>* filterACutoffParam = nullptr;
    std::atomic<float>* filterAResonanceParam = nullptr;
    std::atomic<float>* filterADriveParam = nullptr;
    std::atomic<float>* filterAGritParam = nullptr;
    std::atomic<float>* filterATypeParam = nullptr;
    std::atomic<float>* filterAModeParam = nullptr;
    std::atomic<float>* filterBCutoffParam = nullptr;
    std::atomic<float>* filterBResonanceParam = nullptr;
    std::atomic<float>* filterBDriveParam = nullptr;
    std::atomic<float>* filterBGritParam = nullptr;
    std::atomic<float>* filterBTypeParam = nullptr;
    std::atomic<float>* filterBModeParam = nullptr;
    std::atomic<float>* routingParam = nullptr;
    std::atomic<float>* lfo1FreqParam = nullptr;
    std::atomic<float>* lfo1WaveParam = nullptr;
    std::atomic<float>* lfo2FreqParam = nullptr;
    std::atomic<float>* lfo2WaveParam = nullptr;
    std::atomic<float>* scActiveParam = nullptr;
    std::atomic<float>* scSourceParam = nullptr;
    std::atomic<float>* scThresholdParam = nullptr;
    std::atomic<float>* scAttackParam = nullptr;
    std::atomic<float>* scReleaseParam = nullptr;
    std::atomic<float>* scModeParam = nullptr;
    std::atomic<float>* scAmountParam = nullptr;
    std::atomic<float>* scTargetParam = nullptr;
    std::atomic<float>* scHpFreqParam = nullptr;
    std::atomic<float>* scLpFreqParam = nullptr;
    std::atomic<float>* noiseActiveParam = nullptr;
    std::atomic<float>* noiseTypeParam = nullptr;
    std::atomic<float>* noiseFreqParam = nullptr;
    std::atomic<float>* noiseLevelParam = nullptr;
    std::atomic<float>* noiseRoutingParam = nullptr;
    std::atomic<float>* noiseFmModParam = nullptr;
    std::atomic<float>* tgActiveParam = nullptr;
    std::atomic<float>* tgMixParam = nullptr;
    std::atomic<float>* tgPatternParam = nullptr;
    std::atomic<float>* tgRateParam = nullptr;
    std::atomic<float>* tgStartParam = nullptr;
    std::atomic<float>* tgHoldParam = nullptr;
    std::atomic<float>* tgEndParam = nullptr;
    std::atomic<float>* tgDepthParam = nullptr;

    // One held value and one counter per channel, indexed by the channel passed to applyInfoDecay.
    // Only channels 0 and 1 have a slot.
    float decayHeld[2] = { 0.0f, 0.0f };
    std::uint32_t decayCounter[2] = { 0, 0 };
    juce::SmoothedValue<float> decayDepthSmoother { 0.0f };
    juce::SmoothedValue<float> decayMixSmoother { 0.0f };

    // Settings for the info-decay stage that applyInfoDecay works with.
    std::atomic<float>* qeActiveParam = nullptr;
    std::atomic<float>* qeDepthParam = nullptr;
    std::atomic<float>* qeDownsampleParam = nullptr;
    std::atomic<float>* qeMixParam = nullptr;
    std::atomic<float>* qeLinkParam = nullptr;

    StereoDelay delay;
    juce::SmoothedValue<float> delayTimeSmoother { 0.0f };
    juce::SmoothedValue<float> delayFeedbackSmoother { 0.0f };
    juce::SmoothedValue<float> delayMixSmoother { 0.0f };

    std::atomic<float>* delayActiveParam = nullptr;
    std::atomic<float>* delayTimeParam = nullptr;
    std::atomic<float>* delayFeedbackParam = nullptr;
    std::atomic<float>* delayMixParam = nullptr;
    std::atomic<float>* delayPingpongParam = nullptr;
    std::atomic<float>* delaySyncParam = nullptr;
    std::atomic<float>* delayTempoParam = nullptr;

    LookaheadLimiter limiter;
    juce::SmoothedValue<float> limiterDriveSmoother { 0.0f };
    juce::SmoothedValue<float> limiterCeilingSmoother { 0.0f };
    juce::SmoothedValue<float> limiterReleaseSmoother { 0.0f };
    juce::SmoothedValue<float> limiterMixSmoother { 0.0f };

    std::atomic<float>* limiterActiveParam = nullptr;
    std::atomic<float>* limiterModeParam = nullptr;
    std::atomic<float>* limiterDriveParam = nullptr;
    std::atomic<float>* limiterCeilingParam = nullptr;
    std::atomic<float>* limiterReleaseParam = nullptr;
    std::atomic<float>* limiterMixParam = nullptr;

    //==============================================================================
    // processBlock's stages and the values it fixes per block and per frame. The
    // stages live in dsp/TolvarAudioProcessorChain.cpp, their only caller.

    // Fixed at block start.
    struct BlockValues
    {
        // Used as the tempo until readPlayHead reads one from the host.
        double bpm = 120.0;
        bool isPlaying = false;
        double hostTimeInSamples = 0.0;
        bool decayActive = false;
        // Starts at 1 rather than 0, so a hold that is counted in samples never has zero length.
        int decayHoldLength = 1;
        bool delayActive = false;
        bool delayPingPong = false;
        bool delaySync = false;
        int delayDivision = 2;
        bool limiterActive = false;
        int limiterMode = 0;
        int numSamples = 0;
        int numOutputs = 0;
    };

    // The trance gate's clock and envelope shape for the block, in samples.
    struct GateClock
    {
        double stepLength = 0.0;
        double patternLength = 0.0;
        // A 16-bit mask that updateGateClock computes for the block.
        std::uint16_t gateMask = 0;
        double attackLength = 0.0;
        double holdEnd = 0.0;
        double fallStart = 0.0;
        float gateFloor = 0.0f;
        float gateMix = 1.0f;
        bool gateRuns = false;
    };

    // Computed once per sample frame and shared by its channels.
    struct FrameValues
    {
        float gain = 0.0f;
        float mix = 0.0f;
        float decayDepth = 16.0f;
        float decayMix = 0.0f;
        float delayTime = 0.0f;
        float delayFeedback = 0.0f;
        float delayMix = 0.0f;
        float limiterDrive = 0.0f;
        float limiterCeiling = 0.0f;
        float limiterRelease = 0.0f;
        float limiterMix = 0.0f;

        bool noiseActive = false;
        float noiseSample = 0.0f;
        float filterFm = 0.0f;
        float sidechainMod = 0.0f;
        float gateGain = 1.0f;

        // Computed per frame so every channel of that frame rounds to the same steps.
        float decayScale = 0.0f;    // bit-depth steps per unit; 0 = no rounding
        float cutoffScale = 1.0f;   // sidechain factor on both filter cutoffs
        float outputGain = 0.0f;    // output gain factor after the sidechain
    };

    // The host's sidechain bus for the block, when it is enabled.
    struct SidechainInput
    {
        // Left and right are read only when present is true. numChannels says how many channels
        // the bus actually has.
        const float* left = nullptr;
        const float* right = nullptr;
        int numChannels = 0;
        bool present = false;
    };

    // Block start
    void readSaturationAndFilterSettings();
    void readModulationMatrix();
    void configureSidechain();
    void readLevelAndEffectSettings();
    void readPlayHead();
    // Takes the sample rate as an argument and turns the gate's timing into sample lengths in
    // gateClock.
    void updateGateClock (double rate);
    SidechainInput findSidechainInput (juce::AudioBuffer<float>& buffer) const;
    void copyDryInput (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    // Per sample frame
    inline void processFrame (float* const* channels, int frame, int dryIndex, const SidechainInput& sidechainInput);
    inline FrameValues nextFrameValues();
    inline void generateNoise (FrameValues& frame);
    inline float computeSidechainModulation (int frame, int dryIndex, float noiseSample,
                                             const SidechainInput& sidechainInput);
    inline float computeGateGain (int frame);

    // Per channel and frame
    inline float processChannel (int channel, float dry, const FrameValues& frame);
    // driveUsed returns the drive that was actually applied, so applyAutoGain can make up level
    // for that same value.
    inline float applySCurve (float s, float sidechainMod, float& driveUsed);
    inline float applyAutoGain (float y, float s, float drive);
    inline float applyInfoDecay (float y, int channel, const FrameValues& frame);

    // On the channel pair
    inline void applyDelay (float& left, float& right, const FrameValues& frame);
    inline void applyLimiter (float& left, float& right, const FrameValues& frame);

    // Guards a single sample, and the overload below guards the channel pair, so a non-finite
    // value cannot reach the next stage or the host.
    inline void guardNonFinite (float& sample);
    inline void guardNonFinite (float& left, float& right);
    // Stores the frame's sidechain value into the atomics that other threads read.
    void publishMeters (float sidechainMod);

    // Block end
    void advanceGateClock (int numSamples, bool isPlaying);

    BlockValues blockValues;
    GateClock gateClock;
    // Carries the sidechain peak from one call to the next, feeding scPeakValue.
    float sidechainPeak = 0.0f;

    // noise_level changes rarely within a block: keep its gain until it moves.
    float noiseLevelDb = std::numeric_limits<float>::quiet_NaN();
    // noiseLevelDb starts as NaN, which compares equal to nothing. The first noise_level read
    // therefore cannot match it and sets this gain, instead of the 0 used here.
    float noiseLevelGain = 0.0f;

    // Deletes copying, since the processor owns DSP state and atomics, and adds JUCE's leak
    // counter for the class.
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvarAudioProcessor)
};
