// TolvarAudioProcessor's audio-thread half: processBlock and its stages.
//
// Nothing here allocates, locks or waits. Parameters are read through the
// pointers cached by the constructor, except the twelve modulation depths, which
// are looked up by ID with the ID built on the stack.
#include "core/TolvarAudioProcessor.h"

#include "dsp/GatePatternTable.h"

#include <cmath>

namespace
{
bool isOn (const std::atomic<float>* param) noexcept { return param->load() > 0.5f; }

int choiceIndex (const std::atomic<float>* param) noexcept { return static_cast<int> (param->load()); }

float dbToGain (float db) noexcept { return juce::Decibels::decibelsToGain (db); }

constexpr int scSourceExternal = 1;
constexpr int scSourceTestSignal = 2;
constexpr int scTargetDrive = 0;
constexpr int scTargetCutoff = 1;
constexpr int scTargetGain = 2;

constexpr int noisePreDist = 0;
constexpr int noisePreFilter = 1;
constexpr int noisePostFilter = 2;
} // namespace

//==============================================================================
void TolvarAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Prepared at a rate the chain cannot run at (getSampleRate() still holds it).
    if (rateUnusable)
    {
        buffer.clear();
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numHostOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    // The chain runs on the channels it was prepared for. Outputs without an
    // input start silent, and so do any beyond the prepared ones.
    const int numOutputs = juce::jmin (numHostOutputs, dryBuffer.getNumChannels());
    for (int ch = juce::jmin (getTotalNumInputChannels(), numOutputs); ch < numHostOutputs; ++ch)
        buffer.clear (ch, 0, numSamples);

    const int sliceLength = dryBuffer.getNumSamples();
    if (numSamples > 0 && sliceLength == 0)
    {
        // Not prepared: there is nowhere to keep the dry signal.
        buffer.clear();
        return;
    }

    blockValues.numSamples = numSamples;
    blockValues.numOutputs = numOutputs;

    readSaturationAndFilterSettings();
    readModulationMatrix();
    configureSidechain();
    readLevelAndEffectSettings();
    readPlayHead();
    updateGateClock (getSampleRate());

    dryBuffer.clear();
    const auto sidechainInput = findSidechainInput (buffer);
    sidechainPeak = 0.0f;

    // A block longer than the prepared size runs in slices of that size: only the
    // dry copy is per slice, every other value belongs to the whole block.
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const int length = juce::jmin (sliceLength, numSamples - start);
        copyDryInput (buffer, start, length);

        for (int i = start; i < start + length; ++i)
            processFrame (channels, i, i - start, sidechainInput);
    }

    advanceGateClock (numSamples, blockValues.isPlaying);
}

void TolvarAudioProcessor::processFrame (float* const* channels, int frame, int dryIndex,
                                         const SidechainInput& sidechainInput)
{
    auto values = nextFrameValues();
    generateNoise (values);
    values.sidechainMod = computeSidechainModulation (frame, dryIndex, values.noiseSample, sidechainInput);
    values.gateGain = computeGateGain (frame);

    const bool sidechainOn = sidechain.active;
    values.cutoffScale = sidechainOn && sidechain.target == scTargetCutoff ? std::exp2 (2.0f * values.sidechainMod) : 1.0f;

    auto gain = values.gain;
    if (sidechainOn && sidechain.target == scTargetGain)
        gain = gain + values.sidechainMod;
    values.outputGain = gain > 0.0f ? gain : 0.0f;

    const int numOutputs = blockValues.numOutputs;

    for (int ch = 0; ch < numOutputs; ++ch)
        channels[ch][frame] = processChannel (ch, dryBuffer.getSample (ch, dryIndex), values);

    if (numOutputs >= 2)
    {
        auto& left = channels[0][frame];
        auto& right = channels[1][frame];

        if (blockValues.delayActive)
            applyDelay (left, right, values);

        if (blockValues.limiterActive)
            applyLimiter (left, right, values);
    }

    if (numOutputs > 0)
        pushWaveformSample (channels[0][frame]);

    if (frame == blockValues.numSamples - 1)
        publishMeters (values.sidechainMod);
}

float TolvarAudioProcessor::processChannel (int channel, float dry, const FrameValues& frame)
{
    const int noiseRouting = frame.noiseActive ? choiceIndex (noiseRoutingParam) : -1;

    // A non-finite input still resets the chain through the dry path below; the
    // wet stages get silence, as JUCE's ladder filter indexes a table with it.
    auto s = std::isfinite (dry) ? dry : 0.0f;
    if (noiseRouting == noisePreDist)
        s = s + frame.noiseSample;

    float drive = 1.0f;
    auto y = applySCurve (s, frame.sidechainMod, drive);

    if (autoGainOn)
        y = applyAutoGain (y, s, drive);

    if (noiseRouting == noisePreFilter)
        y = frame.noiseSample + y;

    filterSection.cutoffA = filterACutoffParam->load() * frame.cutoffScale;
    filterSection.cutoffB = filterBCutoffParam->load() * frame.cutoffScale;
    y = filterSection.processSample (channel, y, frame.filterFm);

    if (blockValues.decayActive)
        y = applyInfoDecay (y, channel, frame);

    if (noiseRouting == noisePostFilter)
        y = y + frame.noiseSample;

    auto out = dry * (1.0f - frame.mix) + y * frame.mix;

    if (gateClock.gateRuns)
        out = out * frame.gateGain;

    out = out * frame.outputGain;

    guardNonFinite (out);
    return out;
}

//==============================================================================
// Block start

void TolvarAudioProcessor::readSaturationAndFilterSettings()
{
    exhaustionOn = isOn (exhaustionParam);
    thresholdSmoother.setTargetValue (dbToGain (thresholdParam->load()));
    autoGainOn = isOn (autogainParam);

    auto& filterA = filterSection.filterA;
    filterSection.cutoffA = filterACutoffParam->load();
    filterSection.resA = filterAResonanceParam->load();
    filterA.preGain = filterADriveParam->load();
    filterSection.driveA = filterAGritParam->load();
    filterA.type = choiceIndex (filterATypeParam);
    filterA.setMode (choiceIndex (filterAModeParam));

    auto& filterB = filterSection.filterB;
    filterSection.cutoffB = filterBCutoffParam->load();
    filterSection.resB = filterBResonanceParam->load();
    filterB.preGain = filterBDriveParam->load();
    filterSection.driveB = filterBGritParam->load();
    filterB.type = choiceIndex (filterBTypeParam);
    filterB.setMode (choiceIndex (filterBModeParam));

    filterSection.routing = choiceIndex (routingParam);

    const auto setLfo = [] (Lfo& lfo, const std::atomic<float>* freq, const std::atomic<float>* wave)
    {
        lfo.setFrequency (freq->load());

        // Re-initialising the oscillator only on a real change keeps its phase running.
        if (const auto waveform = choiceIndex (wave); waveform != lfo.waveform)
        {
            lfo.waveform = waveform;
            lfo.setWaveform();
        }
    };

    setLfo (filterSection.lfo1, lfo1FreqParam, lfo1WaveParam);
    setLfo (filterSection.lfo2, lfo2FreqParam, lfo2WaveParam);
}

void TolvarAudioProcessor::readModulationMatrix()
{
    // "mod_lfoL_targetT", built in place: a juce::StringRef over it is looked up
    // without creating a juce::String.
    char id[] = "mod_lfo1_target1";
    constexpr size_t lfoDigit = 7;
    constexpr size_t targetDigit = sizeof (id) - 2;

    for (int lfo = 1; lfo <= 2; ++lfo)
    {
        for (int target = 1; target <= 6; ++target)
        {
            id[lfoDigit] = static_cast<char> ('0' + lfo);
            id[targetDigit] = static_cast<char> ('0' + target);

            if (const auto* depth = apvts.getRawParameterValue (juce::StringRef (id)))
                filterSection.modDepth[(lfo - 1) * 6 + (target - 1)] = depth->load();
        }
    }
}

void TolvarAudioProcessor::configureSidechain()
{
    sidechain.active = isOn (scActiveParam);
    sidechain.source = choiceIndex (scSourceParam);
    sidechain.target = choiceIndex (scTargetParam);

    const auto sr = static_cast<float> (sidechain.sampleRate);
    const auto coefficient = [sr] (float ms) { return ms > 0.0f ? std::exp (-1.0f / (sr * ms * 0.001f)) : 0.0f; };
    sidechain.attackCoeff = coefficient (scAttackParam->load());
    sidechain.releaseCoeff = coefficient (scReleaseParam->load());

    sidechain.rmsMode = choiceIndex (scModeParam) == 1;
    sidechain.thresholdLin = dbToGain (scThresholdParam->load());
    sidechain.amount = scAmountParam->load() * 0.01f;

    // The filters are retuned only in blocks in which a frequency moved (a NaN
    // never compares equal, so it counts as a move).
    const auto hpFreq = scHpFreqParam->load();
    const auto lpFreq = scLpFreqParam->load();

    if (! juce::exactlyEqual (hpFreq, sidechain.hpFreq) || ! juce::exactlyEqual (lpFreq, sidechain.lpFreq))
    {
        sidechain.hpFreq = hpFreq;
        sidechain.lpFreq = lpFreq;
        sidechain.updateFilters();
    }
}

void TolvarAudioProcessor::readLevelAndEffectSettings()
{
    gainSmoother.setTargetValue (gainParam->load());
    mixSmoother.setTargetValue (mixParam->load());

    blockValues.decayActive = isOn (qeActiveParam);
    decayDepthSmoother.setTargetValue (isOn (qeLinkParam) && isOn (exhaustionParam) ? 4.0f : qeDepthParam->load());
    decayMixSmoother.setTargetValue (qeMixParam->load());
    blockValues.decayHoldLength = static_cast<int> (qeDownsampleParam->load());

    blockValues.delayActive = isOn (delayActiveParam);
    blockValues.delayPingPong = isOn (delayPingpongParam);
    blockValues.delaySync = isOn (delaySyncParam);
    delayTimeSmoother.setTargetValue (delayTimeParam->load());
    delayFeedbackSmoother.setTargetValue (delayFeedbackParam->load());
    delayMixSmoother.setTargetValue (delayMixParam->load());
    blockValues.delayDivision = choiceIndex (delayTempoParam);

    blockValues.limiterActive = isOn (limiterActiveParam);
    blockValues.limiterMode = choiceIndex (limiterModeParam);
    limiterDriveSmoother.setTargetValue (limiterDriveParam->load());
    limiterCeilingSmoother.setTargetValue (limiterCeilingParam->load());
    limiterReleaseSmoother.setTargetValue (limiterReleaseParam->load());
    limiterMixSmoother.setTargetValue (limiterMixParam->load());
}

void TolvarAudioProcessor::readPlayHead()
{
    blockValues.bpm = 120.0;
    blockValues.isPlaying = false;
    blockValues.hostTimeInSamples = 0.0;

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            if (const auto bpm = position->getBpm())
                blockValues.bpm = *bpm;

            if (const auto time = position->getTimeInSamples())
                blockValues.hostTimeInSamples = static_cast<double> (*time);

            blockValues.isPlaying = position->getIsPlaying();
        }
    }
}

void TolvarAudioProcessor::updateGateClock (double rate)
{
    if (blockValues.isPlaying)
        gatePosition = blockValues.hostTimeInSamples;

    auto& gate = gateClock;
    const int tgRate = choiceIndex (tgRateParam);
    const double stepsPerBeat = tgRate == 1 ? 2.0 : (tgRate == 2 ? 1.0 : 4.0);

    const auto patternLengthAt = [&] (double bpm) { return GatePatternTable::numSteps * (60.0 / (stepsPerBeat * bpm) * rate); };

    // A tempo that is no number, or so slow that the pattern would never end,
    // counts as no tempo at all. A tempo of 0 or less keeps the gate out.
    auto bpm = blockValues.bpm;
    if (! std::isfinite (bpm) || (bpm > 0.0 && ! std::isfinite (patternLengthAt (bpm))))
        bpm = 120.0;

    gate.stepLength = 60.0 / (stepsPerBeat * bpm) * rate;
    gate.patternLength = GatePatternTable::numSteps * gate.stepLength;
    gate.gateMask = GatePatternTable::getMask (choiceIndex (tgPatternParam));

    gate.holdEnd = tgHoldParam->load() * 0.01 * gate.stepLength;
    gate.attackLength = juce::jmin (0.5 * gate.stepLength, tgStartParam->load() * 0.001 * rate);
    const auto releaseLength = juce::jmin (0.5 * gate.stepLength, tgEndParam->load() * 0.001 * rate);
    gate.fallStart = gate.holdEnd - releaseLength;

    if (gate.attackLength > gate.fallStart)
        gate.attackLength = gate.fallStart = 0.5 * gate.holdEnd;

    gate.gateFloor = 1.0f - tgDepthParam->load() * 0.01f;
    gate.gateMix = tgMixParam->load();

    // A tempo of 0 gives an endless step: the gate then stays out of the way.
    gate.gateRuns = isOn (tgActiveParam) && gate.stepLength > 0.0 && std::isfinite (gate.patternLength);
}

TolvarAudioProcessor::SidechainInput TolvarAudioProcessor::findSidechainInput (juce::AudioBuffer<float>& buffer) const
{
    const auto* bus = getBus (true, 1);
    if (bus == nullptr || ! bus->isEnabled())
        return {};

    // Only the channels the host's buffer really carries are read.
    const int offset = getChannelIndexInProcessBlockBuffer (true, 1, 0);
    const int numChannels = juce::jlimit (0, juce::jmax (0, buffer.getNumChannels() - offset), bus->getNumberOfChannels());

    SidechainInput input;
    input.present = true;
    input.numChannels = numChannels;
    input.left = numChannels > 0 ? buffer.getReadPointer (offset) : nullptr;
    input.right = numChannels > 1 ? buffer.getReadPointer (offset + 1) : nullptr;
    return input;
}

void TolvarAudioProcessor::copyDryInput (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    // The main input bus starts at channel 0 of the host's buffer.
    const int numChannels = juce::jmin (getMainBusNumInputChannels(), buffer.getNumChannels(), dryBuffer.getNumChannels());

    for (int ch = 0; ch < numChannels; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, startSample, numSamples);
}

//==============================================================================
// Per sample frame

TolvarAudioProcessor::FrameValues TolvarAudioProcessor::nextFrameValues()
{
    FrameValues frame;
    frame.gain = gainSmoother.getNextValue();
    frame.mix = mixSmoother.getNextValue();
    frame.decayDepth = decayDepthSmoother.getNextValue();
    frame.decayMix = decayMixSmoother.getNextValue();
    frame.delayTime = delayTimeSmoother.getNextValue();
    frame.delayFeedback = delayFeedbackSmoother.getNextValue();
    frame.delayMix = delayMixSmoother.getNextValue();
    frame.limiterDrive = limiterDriveSmoother.getNextValue();
    frame.limiterCeiling = limiterCeilingSmoother.getNextValue();
    frame.limiterRelease = limiterReleaseSmoother.getNextValue();
    frame.limiterMix = limiterMixSmoother.getNextValue();

    // Both channels round to the same depth: the step count is worked out once.
    if (blockValues.decayActive && frame.decayDepth < 15.5f)
        frame.decayScale = std::exp2 (juce::jmax (frame.decayDepth, 2.0f) - 1.0f);

    return frame;
}

void TolvarAudioProcessor::generateNoise (FrameValues& frame)
{
    frame.noiseActive = isOn (noiseActiveParam);

    // The sidechain's test signal needs the generator even while the noise itself is off.
    const bool runs = frame.noiseActive || (sidechain.active && sidechain.source == scSourceTestSignal);

    if (runs)
    {
        noise.type = juce::jlimit (0, 5, choiceIndex (noiseTypeParam));
        noise.frequency = juce::jlimit (20.0f, 20000.0f, noiseFreqParam->load());

        if (const auto db = noiseLevelParam->load(); ! juce::exactlyEqual (db, noiseLevelDb))
        {
            noiseLevelDb = db;
            noiseLevelGain = dbToGain (db);
        }

        frame.noiseSample = noise.nextSample() * noiseLevelGain;
    }
    else
    {
        frame.noiseSample = 0.0f;
    }

    frame.filterFm = noiseFmModParam->load() * frame.noiseSample;
}

float TolvarAudioProcessor::computeSidechainModulation (int frame, int dryIndex, float noiseSample,
                                                        const SidechainInput& sidechainInput)
{
    if (! sidechain.active)
        return 0.0f;

    float x = 0.0f;

    if (sidechain.source == scSourceExternal && sidechainInput.present)
    {
        if (sidechainInput.numChannels == 1)
            x = sidechainInput.left[frame];
        else if (sidechainInput.numChannels >= 2)
            x = (sidechainInput.left[frame] + sidechainInput.right[frame]) * 0.5f;
    }
    else if (sidechain.source == scSourceTestSignal)
    {
        x = noiseSample;
    }
    else
    {
        // Internal, or External while the host keeps the sidechain bus off.
        x = dryBuffer.getNumChannels() > 1 ? (dryBuffer.getSample (0, dryIndex) + dryBuffer.getSample (1, dryIndex)) * 0.5f
                                           : dryBuffer.getSample (0, dryIndex);
    }

    // A non-finite input, which the chain silences, leaves the peak meter as
    // it is: the editor can show only a number.
    if (const auto level = std::abs (x); level > sidechainPeak && std::isfinite (level))
        sidechainPeak = level;

    return sidechain.processSample (x);
}

float TolvarAudioProcessor::computeGateGain (int frame)
{
    const auto& gate = gateClock;
    if (! gate.gateRuns)
        return 1.0f;

    auto pos = std::fmod (frame + gatePosition, gate.patternLength);
    if (pos < 0.0)
        pos += gate.patternLength; // host positions before zero wrap into the pattern

    const int step = juce::jlimit (0, GatePatternTable::numSteps - 1, static_cast<int> (pos / gate.stepLength));

    // Only the audio thread writes the step; a store that would not change it is skipped.
    if (currentGateStep.load (std::memory_order_relaxed) != step)
        currentGateStep.store (step);

    const double w = pos - step * gate.stepLength;
    double envelope = 0.0;

    if ((gate.gateMask >> step) & 1)
    {
        if (gate.attackLength > w && gate.attackLength > 0.0)
            envelope = w / gate.attackLength;
        else if (gate.fallStart > w)
            envelope = 1.0;
        else if (gate.holdEnd > w && gate.holdEnd - gate.fallStart > 0.0)
            envelope = 1.0 - (w - gate.fallStart) / (gate.holdEnd - gate.fallStart);
    }

    const auto e = static_cast<float> (envelope);
    return (gate.gateFloor + (1.0f - gate.gateFloor) * e) * gate.gateMix + (1.0f - gate.gateMix);
}

//==============================================================================
// Per channel and frame

float TolvarAudioProcessor::applySCurve (float s, float sidechainMod, float& driveUsed)
{
    auto target = driveParam->load();
    if (sidechain.active && sidechain.target == scTargetDrive)
        target = target + 20.0f * sidechainMod;

    driveSmoother.setTargetValue (juce::jlimit (1.0f, 50.0f, target));
    driveUsed = driveSmoother.getNextValue();
    const auto threshold = thresholdSmoother.getNextValue();

    const auto u = s * driveUsed;

    if (exhaustionOn)
        return juce::jlimit (-threshold, threshold, u);

    const auto k = threshold + 0.001f;
    return std::tanh (u / k) * k;
}

float TolvarAudioProcessor::applyAutoGain (float y, float s, float drive)
{
    // One follower for all channels: it follows the louder one.
    autoGainEnvelope = juce::jmax (autoGainCoeff * autoGainEnvelope, std::abs (s));
    const auto e = juce::jlimit (0.01f, 1.0f, autoGainEnvelope);
    return y * ((1.0f - e) / drive + e);
}

float TolvarAudioProcessor::applyInfoDecay (float y, int channel, const FrameValues& frame)
{
    const auto mix = frame.decayMix;
    if (mix <= 0.001f)
        return y; // bypassed: the hold counters stand still

    const int slot = juce::jmin (channel, 1);
    const int holdLength = blockValues.decayHoldLength;
    auto held = y;

    if (holdLength <= 1)
    {
        decayCounter[slot] = 0;
    }
    else
    {
        if (decayCounter[slot] % static_cast<std::uint32_t> (holdLength) == 0)
            decayHeld[slot] = y;

        held = decayHeld[slot];
        ++decayCounter[slot];
    }

    if (frame.decayScale > 0.0f)
        held = std::round (held * frame.decayScale) / frame.decayScale;

    return (1.0f - mix) * y + mix * held;
}

//==============================================================================
// On the channel pair

void TolvarAudioProcessor::applyDelay (float& left, float& right, const FrameValues& frame)
{
    delay.process (left, right, frame.delayTime, frame.delayFeedback, frame.delayMix,
                   blockValues.delayPingPong, blockValues.delaySync,
                   static_cast<float> (blockValues.bpm), blockValues.delayDivision);
    guardNonFinite (left, right);
}

void TolvarAudioProcessor::applyLimiter (float& left, float& right, const FrameValues& frame)
{
    limiter.process (left, right, frame.limiterDrive, frame.limiterCeiling, frame.limiterRelease,
                     frame.limiterMix, blockValues.limiterMode);
    guardNonFinite (left, right);
}

//==============================================================================

// A NaN or infinity is silenced and clears the whole chain, so it cannot keep
// circulating in filter, envelope or delay states.
void TolvarAudioProcessor::guardNonFinite (float& sample)
{
    if (! std::isfinite (sample))
    {
        sample = 0.0f;
        TolvarAudioProcessor::reset();
    }
}

void TolvarAudioProcessor::guardNonFinite (float& left, float& right)
{
    if (! std::isfinite (left) || ! std::isfinite (right))
    {
        left = right = 0.0f;
        TolvarAudioProcessor::reset();
    }
}

void TolvarAudioProcessor::publishMeters (float sidechainMod)
{
    // A modulation amount left non-finite by a host gives no number to show.
    scMeterValue.store (std::isfinite (sidechainMod) ? sidechainMod : 0.0f);
    scPeakValue.store (sidechainPeak);

    const bool limiting = blockValues.limiterActive && blockValues.numOutputs >= 2;
    limiterGainReduction.store (limiting ? juce::jmin (limiter.getGain (0), limiter.getGain (1)) : 1.0f);
}

void TolvarAudioProcessor::advanceGateClock (int numSamples, bool isPlaying)
{
    if (! isPlaying && gateClock.gateRuns)
        gatePosition = std::fmod (gatePosition + numSamples, gateClock.patternLength);
}
