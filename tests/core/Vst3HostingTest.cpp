// Loads the built Tolvar.vst3 through JUCE's own VST3 hosting, as a host would:
// scan, instantiate, inspect, process and save and restore the state.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/core/ParameterTable.h"

#include <cmath>

namespace
{
// Scans the bundle path given at build time with JUCE's VST3 format. It returns null unless
// exactly one type is found. The description is copied out because the OwnedArray deletes its
// elements on return.
std::unique_ptr<juce::PluginDescription> describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, TOLVAR_VST3_BUNDLE);
    if (types.size() != 1)
        return nullptr;
    return std::make_unique<juce::PluginDescription> (*types[0]);
}

// Creates the instance at 44100 Hz and 512 samples. A non-empty error is recorded but the instance
// is still returned, possibly null, so each caller ASSERTs on it.
std::unique_ptr<juce::AudioPluginInstance> instantiate()
{
    const auto description = describe();
    if (description == nullptr)
        return nullptr;

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, 44100.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// Rebuilds the row's mapping between plain values and the 0..1 values a host sees, from its start,
// end, interval and skew.
juce::NormalisableRange<float> rangeOf (const ParameterTable::Row& row)
{
    return { row.start, row.end, row.interval, row.skew };
}

// A value on the parameter's own grid, away from its default.
float legalOtherValue (const ParameterTable::Row& row)
{
    // Aims for the opposite half of the range from the default: 0.8 if the normalised default is
    // below 0.5, else 0.2.
    const auto range = rangeOf (row);
    const auto target = range.convertTo0to1 (row.defaultValue) < 0.5f ? 0.8f : 0.2f;
    // Maps the target to a plain value, snaps it to the interval and maps it back, so the value
    // sits on the grid and saving cannot round it. For example, a 0..3 choice with default 0 aims
    // at 0.8, which is plain 2.4, snapped to 2, giving about 0.6667.
    return range.convertTo0to1 (range.snapToLegalValue (range.convertFrom0to1 (target)));
}

void processBlocks (juce::AudioPluginInstance& instance, int count)
{
    // One buffer serves as both input and output, so it needs as many channels as the larger side
    // has.
    juce::AudioBuffer<float> buffer (juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
    {
        // Cleared each time so every block feeds silence, whatever the last one wrote.
        buffer.clear();
        instance.processBlock (buffer, midi);
    }
}
} // namespace

TEST (Vst3Hosting, ScanDescribesOneEffect)
{
    const auto description = describe();
    ASSERT_NE (description, nullptr);
    EXPECT_EQ (description->name, "Tolvar");
    EXPECT_EQ (description->manufacturerName, "Hollowbright");
    EXPECT_EQ (description->version, "1.0.0");
    EXPECT_EQ (description->category, "Fx");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);
    // Compares as juce::File so that different spellings of the same path still match.
    EXPECT_EQ (juce::File (description->fileOrIdentifier), juce::File (TOLVAR_VST3_BUNDLE));
}

TEST (Vst3Hosting, InstanceShowsBusesAndParametersPlusBypass)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Tolvar");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    // The scan reports no channels; the instance does.
    ASSERT_EQ (instance->getBusCount (true), 2);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);

    const auto& params = instance->getParameters();
    // The 78 parameters are one per table row, followed by the bypass at index 77. That is the
    // table's 77 rows plus one, which the round-trip test relies on as well.
    ASSERT_EQ (params.size(), 78);

    for (size_t i = 0; i < ParameterTable::rows.size(); ++i)
    {
        const auto& row = ParameterTable::rows[i];
        SCOPED_TRACE (row.id);
        // HostedAudioProcessorParameter is needed for getParameterID. A parameter of another type
        // makes the cast null and stops this row.
        auto* param = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[(int) i]);
        ASSERT_NE (param, nullptr);

        EXPECT_EQ (param->getName (100), row.name);
        EXPECT_TRUE (param->isAutomatable());
        // The table gives the default as a plain value; the row's range turns it into the
        // normalised value the host reports.
        EXPECT_NEAR (param->getDefaultValue(), rangeOf (row).convertTo0to1 (row.defaultValue), 1e-6f);
        EXPECT_NEAR (param->getValue(), param->getDefaultValue(), 1e-6f);

        // Hosts key automation on the numeric form of the string ID.
        EXPECT_EQ (param->getParameterID(),
                   juce::String (juce::VST3ClientExtensions::convertJuceParameterId (row.id, true)));

        if (row.kind == ParameterTable::Kind::choice)
        {
            // The choices come as one "|"-separated string. Choice k must read back at k/(n−1), so
            // four choices sit at 0, 1/3, 2/3 and 1.
            const auto choices = juce::StringArray::fromTokens (row.choices, "|", {});
            EXPECT_TRUE (param->isDiscrete());
            EXPECT_EQ (param->getNumSteps(), choices.size());
            for (int k = 0; k < choices.size(); ++k)
                EXPECT_EQ (param->getText ((float) k / (float) (choices.size() - 1), 100), choices[k]);
        }
        else if (row.kind == ParameterTable::Kind::boolean)
        {
            EXPECT_EQ (param->getNumSteps(), 2);
        }
    }

    // The bypass must be the very object at the end of the parameter list, not just an equal copy.
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, params[77]);
    EXPECT_EQ (bypass->getName (100), "Bypass");
}

TEST (Vst3Hosting, ProcessesAudio)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);

    // Prepares at 48000 Hz and 256 samples, which differs from the creation settings, so this
    // preparation is the one used.
    instance->prepareToPlay (48000.0, 256);
    ASSERT_EQ (instance->getTotalNumOutputChannels(), 2);

    juce::AudioBuffer<float> buffer (juce::jmax (instance->getTotalNumInputChannels(), 2), 256);
    juce::MidiBuffer midi;
    double phase = 0.0;
    // About 0.0576 radians per sample. phase is never reset, so the sine runs on unbroken across
    // blocks.
    const double step = juce::MathConstants<double>::twoPi * 440.0 / 48000.0;

    float lastPeak = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        buffer.clear();
        for (int i = 0; i < buffer.getNumSamples(); ++i, phase += step)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.5f * (float) std::sin (phase));

        instance->processBlock (buffer, midi);

        // ASSERT stops at the first non-finite sample and reports the block it was in.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << block;
        // Only the last of the 40 blocks counts: 40 × 256 = 10240 samples, about 213 ms in. The
        // peak is the larger absolute value over both channels.
        lastPeak = juce::jmax (buffer.getMagnitude (0, 0, 256), buffer.getMagnitude (1, 0, 256));
    }

    // Past the start-up ramp the signal comes through.
    EXPECT_GT (lastPeak, 0.05f);
    // Paired with the prepareToPlay above.
    instance->releaseResources();
}

TEST (Vst3Hosting, StateRoundTripRestoresEveryValue)
{
    auto source = instantiate();
    ASSERT_NE (source, nullptr);
    source->prepareToPlay (44100.0, 512);

    // One target per table row, then 1.0 for the bypass, in the same order as getParameters().
    std::vector<float> expected;
    for (const auto& row : ParameterTable::rows)
        expected.push_back (legalOtherValue (row));
    expected.push_back (1.0f); // bypass on

    const auto& params = source->getParameters();
    ASSERT_EQ (params.size(), (int) expected.size());
    // The values are normalised and go through the same call a host's automation uses.
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost (expected[(size_t) i]);
    // Two silent blocks run between setting the values and saving the state.
    processBlocks (*source, 2);

    juce::MemoryBlock block;
    source->getStateInformation (block);

    // The plug-in's own block travels inside the host's framing, followed by
    // the wrapper's private data.
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (hostXml, nullptr);
    auto* component = hostXml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock componentState;
    ASSERT_TRUE (componentState.fromBase64Encoding (component->getAllSubText()));
    const std::string componentBytes (static_cast<const char*> (componentState.getData()), componentState.getSize());
    // rfind at position 0 succeeds only if the bytes begin with the marker.
    EXPECT_EQ (componentBytes.rfind ("VC2!", 0), 0u);
    EXPECT_NE (componentBytes.find ("?> <PARAMETERS><PARAM id="), std::string::npos);
    const std::string privateData = "JUCEPrivateData";
    // Checked first so that the substr below starts at a valid position; otherwise the subtraction
    // would underflow and substr would throw.
    ASSERT_GT (componentBytes.size(), privateData.size());
    EXPECT_EQ (componentBytes.substr (componentBytes.size() - privateData.size()), privateData);

    auto restored = instantiate();
    ASSERT_NE (restored, nullptr);
    // The restored instance is never prepared; its values are read right after loading.
    restored->setStateInformation (block.getData(), (int) block.getSize());

    const auto& restoredParams = restored->getParameters();
    ASSERT_EQ (restoredParams.size(), params.size());
    for (int i = 0; i < restoredParams.size(); ++i)
    {
        SCOPED_TRACE (restoredParams[i]->getName (100));
        // Each value must match both the target and what the source still reports, each within
        // 1e-5.
        EXPECT_NEAR (restoredParams[i]->getValue(), expected[(size_t) i], 1e-5f);
        EXPECT_NEAR (restoredParams[i]->getValue(), params[i]->getValue(), 1e-5f);
    }
    source->releaseResources();
}
