/*
 * Builds the plug-in's audio processor: a stereo main input and output, an optional stereo
 * sidechain input, and a parameter tree whose layout comes from createParameterLayout. The
 * constructor caches each parameter's raw atomic value by ID for fast reads. prepareToPlay chooses
 * a usable sample rate, prepares every section of the chain at that rate and then calls reset,
 * which the audio thread may call again on its own. State is saved with copyXmlToBinary and loaded
 * through ParameterState, which checks the block before the tree is replaced. pushWaveformSample
 * feeds a lock-free FIFO that prepareToPlay empties.
 */
#include "core/TolvarAudioProcessor.h"

#include "core/OutsideText.h"
#include "core/ParameterState.h"
#include "core/TolvarLog.h"
#include "editor/TolvarAudioProcessorEditor.h"

namespace
{
// Every ramp of the chain is 50 ms long.
constexpr double rampSeconds = 0.05;

// The rates the chain runs at: its delay lines, filters and LFOs are sound over these.
constexpr double lowestRate = 8000.0;
// Together with lowestRate, this is the only range prepareToPlay accepts; both ends are included,
// so 8000 and 384000 are used as given.
constexpr double highestRate = 384000.0;

// Outside them the chain is prepared at this rate instead, so that its buffers
// and states are sane while it stays silent.
constexpr double standInRate = 44100.0;

// Sets the ramp length for the rate, then puts both the current and the target value at the
// parameter's present value, so the first block after preparing does not ramp from a stale value.
// param must not be null.
void seed (juce::SmoothedValue<float>& smoother, double rate, const std::atomic<float>* param)
{
    smoother.reset (rate, rampSeconds);
    smoother.setCurrentAndTargetValue (param->load());
}
} // namespace

// The sidechain bus's last argument is false, so it starts disabled until a host enables it.
TolvarAudioProcessor::TolvarAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      apvts (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
{
    TolvarLog::restart();
    juce::Logger::writeToLog ("--- Tolvar Processor Initialized ---");

    // getRawParameterValue gives null for an ID that is not in the layout, so every ID below must
    // match one in createParameterLayout exactly. The pointers stay valid as long as apvts does.
    auto param = [this] (const char* id) { return apvts.getRawParameterValue (id); };

    gainParam = param ("gain");
    driveParam = param ("drive");
    exhaustionParam = param ("exhaustion");
    thresholdParam = param ("threshold");
    autogainParam = param ("autogain");
    mixParam = param ("mix");
    filterACutoffParam = param ("filter_a_cutoff");
    filterAResonanceParam = param ("filter_a_resonance");
    filterADriveParam = param ("filter_a_drive");
    filterAGritParam = param ("filter_a_grit");
    filterATypeParam = param ("filter_a_type");
    filterAModeParam = param ("filter_a_mode");
    filterBCutoffParam = param ("filter_b_cutoff");
    filterBResonanceParam = param ("filter_b_resonance");
    filterBDriveParam = param ("filter_b_drive");
    filterBGritParam = param ("filter_b_grit");
    filterBTypeParam = param ("filter_b_type");
    filterBModeParam = param ("filter_b_mode");
    routingParam = param ("routing");
    lfo1FreqParam = param ("lfo1_freq");
    lfo1WaveParam = param ("lfo1_wave");
    lfo2FreqParam = param ("lfo2_freq");
    lfo2WaveParam = param ("lfo2_wave");
    scActiveParam = param ("sc_active");
    scSourceParam = param ("sc_source");
    scThresholdParam = param ("sc_threshold");
    scAttackParam = param ("sc_attack");
    scReleaseParam = param ("sc_release");
    scModeParam = param ("sc_mode");
    scAmountParam = param ("sc_amount");
    scTargetParam = param ("sc_target");
    scHpFreqParam = param ("sc_hp_freq");
    scLpFreqParam = param ("sc_lp_freq");
    noiseActiveParam = param ("noise_active");
    noiseTypeParam = param ("noise_type");
    noiseFreqParam = param ("noise_freq");
    noiseLevelParam = param ("noise_level");
    noiseRoutingParam = param ("noise_routing");
    noiseFmModParam = param ("noise_fm_mod");
    tgActiveParam = param ("tg_active");
    tgMixParam = param ("tg_mix");
    tgPatternParam = param ("tg_pattern");
    tgRateParam = param ("tg_rate");
    tgStartParam = param ("tg_start");
    tgHoldParam = param ("tg_hold");
    tgEndParam = param ("tg_end");
    tgDepthParam = param ("tg_depth");

    qeActiveParam = param ("qe_active");
    qeDepthParam = param ("qe_depth");
    qeDownsampleParam = param ("qe_downsample");
    qeMixParam = param ("qe_mix");
    qeLinkParam = param ("qe_link");

    delayActiveParam = param ("delay_active");
    delayTimeParam = param ("delay_time");
    delayFeedbackParam = param ("delay_feedback");
    delayMixParam = param ("delay_mix");
    delayPingpongParam = param ("delay_pingpong");
    delaySyncParam = param ("delay_sync");
    delayTempoParam = param ("delay_tempo");

    limiterActiveParam = param ("limiter_active");
    limiterModeParam = param ("limiter_mode");
    limiterDriveParam = param ("limiter_drive");
    limiterCeilingParam = param ("limiter_ceiling");
    limiterReleaseParam = param ("limiter_release");
    limiterMixParam = param ("limiter_mix");
}

// The log outlives the processor: other instances and the editor keep writing to it.
TolvarAudioProcessor::~TolvarAudioProcessor() = default;

// Every parameter uses version hint 1 in its ParameterID. The order of the push_back calls is the
// order of the processor's parameter list.
juce::AudioProcessorValueTreeState::ParameterLayout TolvarAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    // A host's typed text is read as JUCE reads it by default, but bounded
    // first: JUCE's own reading overflows on exponents and integers that do
    // not fit an int. A choice matches its texts and reads no number.
    const auto floatText = juce::AudioParameterFloatAttributes().withValueFromStringFunction (&OutsideText::readTypedFloat);
    // Floats and bools share one attributes object each, so every float and bool parameter in the
    // layout reads typed text through OutsideText.
    const auto boolText = juce::AudioParameterBoolAttributes().withValueFromStringFunction (&OutsideText::readTypedBool);

    // Takes a whole NormalisableRange, so its interval and skew apply as given. An interval of 0
    // makes the parameter continuous, and a skew below 1 gives more of the control's travel to the
    // low end. For example, filter cutoff {20, 20000, 0, 0.3} spends most of its travel below a
    // few kHz.
    auto addRange = [&params, &floatText] (const char* id, const char* name, juce::NormalisableRange<float> range, float def)
    {
        params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, def, floatText));
    };
    // JUCE's minimum, maximum and default form: steps of 0.01.
    auto addFloat = [&addRange] (const char* id, const char* name, float min, float max, float def)
    {
        // Interval 0.01 with the default skew of 1, so the mapping is linear.
        addRange (id, name, { min, max, 0.01f }, def);
    };
    auto addBool = [&params, &boolText] (const char* id, const char* name)
    {
        // Every bool parameter defaults to false.
        params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, false, boolText));
    };
    auto addChoice = [&params] (const char* id, const char* name, juce::StringArray choices, int def)
    {
        // def is an index into choices; for example, sc_target's 2 selects "Gain".
        params.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, def));
    };

    const juce::StringArray filterTypes { "Clean", "Vintage", "Acid", "Digital" };
    const juce::StringArray filterModes { "Lowpass", "Highpass", "Bandpass", "Notch" };
    const juce::StringArray lfoWaves { "Sine", "Triangle", "Saw", "Square", "Random" };

    addFloat ("gain", "Gain", 0.0f, 2.0f, 1.0f);
    addFloat ("drive", "Drive", 1.0f, 20.0f, 1.0f);
    addBool ("exhaustion", "Exhaustion");
    // A skew of 2, above 1, gives more travel to the upper end of the range, near 0.
    addRange ("threshold", "Threshold", { -24.0f, 0.0f, 0.1f, 2.0f }, 0.0f);
    addBool ("autogain", "Auto Gain");
    addFloat ("mix", "Dry/Wet Mix", 0.0f, 1.0f, 1.0f);

    addRange ("filter_a_cutoff", "Filter A Cutoff", { 20.0f, 20000.0f, 0.0f, 0.3f }, 20000.0f);
    addFloat ("filter_a_resonance", "Filter A Resonance", 0.0f, 1.0f, 0.1f);
    addFloat ("filter_a_drive", "Filter A Drive", 1.0f, 10.0f, 1.0f);
    addFloat ("filter_a_grit", "Filter A Grit", 0.0f, 1.0f, 0.0f);
    addChoice ("filter_a_type", "Filter A Type", filterTypes, 0);
    addChoice ("filter_a_mode", "Filter A Mode", filterModes, 0);

    addRange ("filter_b_cutoff", "Filter B Cutoff", { 20.0f, 20000.0f, 0.0f, 0.3f }, 20000.0f);
    addFloat ("filter_b_resonance", "Filter B Resonance", 0.0f, 1.0f, 0.1f);
    addFloat ("filter_b_drive", "Filter B Drive", 1.0f, 10.0f, 1.0f);
    addFloat ("filter_b_grit", "Filter B Grit", 0.0f, 1.0f, 0.0f);
    addChoice ("filter_b_type", "Filter B Type", filterTypes, 0);
    addChoice ("filter_b_mode", "Filter B Mode", filterModes, 0);

    addChoice ("routing", "Routing", { "Serial", "Parallel" }, 0);

    addRange ("lfo1_freq", "LFO 1 Freq", { 0.1f, 20.0f, 0.0f, 0.4f }, 1.0f);
    addChoice ("lfo1_wave", "LFO 1 Wave", lfoWaves, 0);
    addRange ("lfo2_freq", "LFO 2 Freq", { 0.1f, 20.0f, 0.0f, 0.4f }, 1.0f);
    addChoice ("lfo2_wave", "LFO 2 Wave", lfoWaves, 0);

    // Adds twelve depths, mod_lfo1_target1 through mod_lfo2_target6, each from -1 to 1 in 0.01
    // steps with a default of 0. They are added directly because their IDs are built at run time,
    // and the constructor caches none of them.
    for (int lfo = 1; lfo <= 2; ++lfo)
        for (int target = 1; target <= 6; ++target)
            params.push_back (std::make_unique<juce::AudioParameterFloat> (
                juce::ParameterID { "mod_lfo" + juce::String (lfo) + "_target" + juce::String (target), 1 },
                "LFO " + juce::String (lfo) + " to Target " + juce::String (target),
                juce::NormalisableRange<float> { -1.0f, 1.0f, 0.01f }, 0.0f, floatText));

    addBool ("sc_active", "SC Active");
    addChoice ("sc_source", "SC Source", { "Internal", "External", "Test Signal" }, 0);
    addFloat ("sc_threshold", "SC Threshold", -60.0f, 0.0f, -24.0f);
    addFloat ("sc_attack", "SC Attack", 0.1f, 500.0f, 10.0f);
    addFloat ("sc_release", "SC Release", 1.0f, 2000.0f, 100.0f);
    addChoice ("sc_mode", "SC Mode", { "Peak", "RMS" }, 0);
    addFloat ("sc_amount", "SC Amount", -100.0f, 100.0f, 0.0f);
    // Index 2 is "Gain", not the first choice.
    addChoice ("sc_target", "SC Target", { "Drive", "Cutoff", "Gain" }, 2);
    addRange ("sc_hp_freq", "SC HPF", { 20.0f, 2000.0f, 0.0f, 0.3f }, 20.0f);
    addRange ("sc_lp_freq", "SC LPF", { 500.0f, 20000.0f, 0.0f, 0.3f }, 20000.0f);

    addBool ("noise_active", "Noise Active");
    addChoice ("noise_type", "Noise Type",
               { "White Noise", "Pink Noise", "Sine Tone", "Triangle Wave", "Sawtooth Wave", "Square Wave" }, 0);
    addRange ("noise_freq", "Noise Freq", { 20.0f, 20000.0f, 0.0f, 0.3f }, 440.0f);
    addFloat ("noise_level", "Noise Level", -60.0f, 0.0f, -20.0f);
    addChoice ("noise_routing", "Noise Routing", { "Pre-Dist", "Pre-Filter", "Post-Filter" }, 0);
    addFloat ("noise_fm_mod", "Filter FM Mod", 0.0f, 1.0f, 0.0f);

    addBool ("tg_active", "Gate Active");
    addFloat ("tg_mix", "Gate Mix", 0.0f, 1.0f, 1.0f);
    addChoice ("tg_pattern", "Gate Pattern",
               { "Straight 16th", "Offbeat 16th", "Classic 1", "Classic 2",
                 "Four-On-Floor", "Galop", "Space Gate", "Euclidean 5" }, 0);
    addChoice ("tg_rate", "Gate Rate", { "1/16", "1/8", "1/4" }, 0);
    addFloat ("tg_start", "Gate Start", 0.0f, 100.0f, 5.0f);
    addFloat ("tg_hold", "Gate Hold", 10.0f, 100.0f, 50.0f);
    addFloat ("tg_end", "Gate End", 0.0f, 200.0f, 10.0f);
    addFloat ("tg_depth", "Gate Depth", 0.0f, 100.0f, 100.0f);

    addBool ("qe_active", "Info Decay Active");
    addRange ("qe_depth", "Decayed Resolution", { 2.0f, 16.0f, 0.0f, 0.5f }, 16.0f);
    addFloat ("qe_downsample", "Time Resolution", 1.0f, 32.0f, 1.0f);
    addFloat ("qe_mix", "Decay Mix", 0.0f, 1.0f, 1.0f);
    addBool ("qe_link", "Exhaustion Link");

    addBool ("delay_active", "Delay Active");
    addRange ("delay_time", "Delay Time", { 1.0f, 2000.0f, 0.0f, 0.25f }, 300.0f);
    // Unlike the mix values, feedback tops out at 0.95, not 1.
    addFloat ("delay_feedback", "Delay Feedback", 0.0f, 0.95f, 0.3f);
    addFloat ("delay_mix", "Delay Mix", 0.0f, 1.0f, 0.3f);
    addBool ("delay_pingpong", "Ping-Pong");
    addBool ("delay_sync", "Delay Sync");
    addChoice ("delay_tempo", "Delay Tempo Sync", { "1/16", "1/8", "1/4", "1/2" }, 2);

    addBool ("limiter_active", "Limiter Active");
    addChoice ("limiter_mode", "Limiter Mode", { "Clean", "LMC" }, 0);
    addFloat ("limiter_drive", "Limiter Drive", 0.0f, 24.0f, 0.0f);
    addFloat ("limiter_ceiling", "Limit Ceiling", -12.0f, 0.0f, -0.1f);
    addFloat ("limiter_release", "Limit Release", 10.0f, 1000.0f, 100.0f);
    addFloat ("limiter_mix", "Limiter Mix", 0.0f, 1.0f, 1.0f);

    // The range constructor moves each unique_ptr into the layout, leaving params holding nulls.
    return { params.begin(), params.end() };
}

const juce::String TolvarAudioProcessor::getName() const { return "Tolvar"; }

// waveformFifo is reset first, so samples pushed before this call are discarded.
void TolvarAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    waveformFifo.reset();

    // A host may send 0, NaN or 1e12: at such a rate the oscillators never end
    // their phase wrap and the ramps' lengths overflow.
    rateUnusable = ! (newSampleRate >= lowestRate && newSampleRate <= highestRate);
    // The negated form also catches NaN: both comparisons are false for it, so rateUnusable is set
    // and 44100 is used. A rate of 1e12 fails the upper test in the same way. From here on,
    // sampleRate is the rate the whole chain runs at.
    sampleRate = rateUnusable ? standInRate : newSampleRate;

    // Built from the chosen rate, not the host's, so every section below is prepared at the same
    // rate as the smoothers.
    const juce::dsp::ProcessSpec spec { sampleRate,
                                        static_cast<juce::uint32> (samplesPerBlock),
                                        static_cast<juce::uint32> (getTotalNumOutputChannels()) };

    driveSmoother.reset (sampleRate, rampSeconds);
    thresholdSmoother.reset (sampleRate, rampSeconds);

    autoGainEnvelope = 0.0f;
    // A one-pole coefficient with a 100 ms time constant. At 44100 Hz it is exp(-1 / 4410), about
    // 0.99977.
    autoGainCoeff = static_cast<float> (std::exp (-1.0 / (0.1 * sampleRate)));

    filterSection.prepare (spec);
    sidechain.prepare (sampleRate, samplesPerBlock);
    noise.prepare (sampleRate);

    // Kept whole should a host's block size be too large to allocate.
    dryBuffer.setSize (getTotalNumOutputChannels(), samplesPerBlock, true);

    gainSmoother.reset (sampleRate, rampSeconds);
    mixSmoother.reset (sampleRate, rampSeconds);

    gatePosition = 0.0;
    // -1 marks that no gate step has played yet. It is stored atomically, so another thread can
    // read it.
    currentGateStep.store (-1);

    decayHeld[0] = decayHeld[1] = 0.0f;
    decayCounter[0] = decayCounter[1] = 0;
    // Unlike the smoothers that are only reset, which keep their last target as their current
    // value, these four start at the parameter's present value.
    seed (decayDepthSmoother, sampleRate, qeDepthParam);
    seed (decayMixSmoother, sampleRate, qeMixParam);

    delay.prepare (spec);
    delayTimeSmoother.reset (sampleRate, rampSeconds);
    delayFeedbackSmoother.reset (sampleRate, rampSeconds);
    delayMixSmoother.reset (sampleRate, rampSeconds);

    limiter.prepare (spec);
    seed (limiterDriveSmoother, sampleRate, limiterDriveParam);
    seed (limiterCeilingSmoother, sampleRate, limiterCeilingParam);
    seed (limiterReleaseSmoother, sampleRate, limiterReleaseParam);
    seed (limiterMixSmoother, sampleRate, limiterMixParam);

    // Runs after every prepare call, so each section is cleared once its buffers exist for the new
    // rate and size.
    reset();
}

// Nothing is freed here; the buffers stay sized until the next prepareToPlay.
void TolvarAudioProcessor::releaseResources() {}

// Runs on the audio thread too (after a non-finite sample): no allocation here.
void TolvarAudioProcessor::reset()
{
    driveSmoother.reset (sampleRate, rampSeconds);
    thresholdSmoother.reset (sampleRate, rampSeconds);
    autoGainEnvelope = 0.0f;
    filterSection.reset();
    sidechain.reset();
    noise.reset();
    gatePosition = 0.0;
    // Returns the gate to its state before the first step, as prepareToPlay does.
    currentGateStep.store (-1);
    decayHeld[0] = decayHeld[1] = 0.0f;
    decayCounter[0] = decayCounter[1] = 0;
    delay.reset();
    limiter.reset();
}

double TolvarAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TolvarAudioProcessor::acceptsMidi() const { return false; }
bool TolvarAudioProcessor::producesMidi() const { return false; }
bool TolvarAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TolvarAudioProcessor::createEditor()
{
    // Logged as 1 or 0, so the log shows the thread on which a host builds the editor.
    const bool onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    juce::Logger::writeToLog ("Host called createEditor(). Message Thread: " + juce::String (onMessageThread ? "1" : "0"));
    // The caller takes ownership of the new editor.
    return new TolvarAudioProcessorEditor (*this);
}

bool TolvarAudioProcessor::hasEditor() const { return true; }

// A single program with no name; setting or renaming a program does nothing.
int TolvarAudioProcessor::getNumPrograms() { return 1; }
int TolvarAudioProcessor::getCurrentProgram() { return 0; }
void TolvarAudioProcessor::setCurrentProgram (int) {}
const juce::String TolvarAudioProcessor::getProgramName (int) { return {}; }
void TolvarAudioProcessor::changeProgramName (int, const juce::String&) {}

void TolvarAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // createXml can give null, in which case destData is left as it was. Otherwise the XML is
    // written in the framing that ParameterState::parseBlock reads back.
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

// Any failure, from the framing, the text checks or the write-back bound, leaves the current
// parameter values unchanged.
void TolvarAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The frame as getXmlFromBinary reads it, with the text checked before
    // JUCE's parser sees it.
    const auto xml = ParameterState::readBlock (data, sizeInBytes, apvts);
    // A block whose root tag is not the tree's type, "PARAMETERS", is ignored as well.
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    // The rebuilt tree has a child for every parameter, so each parameter is set, either to its
    // stored value or to its default.
    apvts.replaceState (ParameterState::fromXml (*xml, apvts));
}

// Allows a mono or stereo main output with a main input of the same set, and an optional sidechain
// that is disabled, mono or stereo. For example, a mono input feeding a stereo output is refused.
bool TolvarAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOut = layouts.getMainOutputChannelSet();
    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.getMainInputChannelSet() != mainOut)
        return false;

    // The layout has a second input bus only when the host includes the sidechain, so a layout
    // without one passes.
    if (layouts.inputBuses.size() > 1)
    {
        const auto sidechainSet = layouts.getChannelSet (true, 1);
        if (! sidechainSet.isDisabled()
            && sidechainSet != juce::AudioChannelSet::mono()
            && sidechainSet != juce::AudioChannelSet::stereo())
            return false;
    }

    return true;
}

// Writes one sample and never waits; when the FIFO is full the sample is dropped rather than
// overwriting unread data.
void TolvarAudioProcessor::pushWaveformSample (float sample)
{
    if (waveformFifo.getFreeSpace() < 1)
        return;

    int start1, size1, start2, size2;
    // Reserving one item puts it in either the first or the second region. finishedWrite then
    // commits exactly the reserved count.
    waveformFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 == 1)
        waveformBuffer[start1] = sample;
    else if (size2 == 1)
        waveformBuffer[start2] = sample;
    waveformFifo.finishedWrite (size1 + size2);
}

// JUCE's plug-in wrappers call this to create each instance and take ownership of the returned
// processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TolvarAudioProcessor();
}
