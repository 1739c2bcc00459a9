#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>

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

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Audio thread only; a sample pushed while the ring is full is dropped.
    void pushWaveformSample (float sample);

    static constexpr int waveformFifoSize = 8192;

    juce::AudioProcessorValueTreeState apvts;
    juce::AbstractFifo waveformFifo { waveformFifoSize };
    float waveformBuffer[waveformFifoSize];
    std::atomic<float> scMeterValue { 0.0f };
    std::atomic<float> scPeakValue { 0.0f };
    std::atomic<float> limiterGainReduction { 1.0f };

private:
    double sampleRate = 44100.0;

    juce::SmoothedValue<float> driveSmoother { 1.0f };
    juce::SmoothedValue<float> thresholdSmoother { 1.0f };
    bool exhaustionOn = false;
    bool autoGainOn = false;
    float autoGainEnvelope = 0.0f;
    float autoGainCoeff = 0.9997f;

    FilterSection filterSection;
    SidechainDetector sidechain;
    NoiseGenerator noise;

    double gatePosition = 0.0;

public:
    std::atomic<int> currentGateStep { -1 };

private:
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float> gainSmoother { 0.0f };
    juce::SmoothedValue<float> mixSmoother { 0.0f };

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

    float decayHeld[2] = { 0.0f, 0.0f };
    std::uint32_t decayCounter[2] = { 0, 0 };
    juce::SmoothedValue<float> decayDepthSmoother { 0.0f };
    juce::SmoothedValue<float> decayMixSmoother { 0.0f };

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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvarAudioProcessor)
};
