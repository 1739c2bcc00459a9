/*
 * Checks the processor's parameters against ParameterTable and pins down how hosts set and read
 * them. Each test builds a fresh TolvarAudioProcessor, looks parameters up by ID through its
 * apvts, and sorts them into the table's three kinds by dynamic_cast. The tests cover identity and
 * ranges row by row, the count of each kind, normalised defaults, snapping to a grid, skew, whole
 * values for bools and choices, and how typed text becomes a normalised value. setReal acts as a
 * host does: it sends a normalised value, then reads back the real value the processing sees.
 */
#include <gtest/gtest.h>

#include "core/TolvarAudioProcessor.h"
#include "tests/core/ParameterTable.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
// Throwing instead of returning null turns a misspelt ID into a test failure that names the ID,
// instead of a null dereference.
juce::RangedAudioParameter& parameter (TolvarAudioProcessor& processor, const char* id)
{
    auto* param = processor.apvts.getParameter (id);
    if (param == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *param;
}

// Sets a real value the way a host does: as a normalised value.
float setReal (TolvarAudioProcessor& processor, const char* id, float real)
{
    // The real value passes through convertTo0to1 exactly as host automation would. The value read
    // back has therefore already been snapped and clamped by the range.
    auto& param = parameter (processor, id);
    param.setValueNotifyingHost (param.convertTo0to1 (real));
    return processor.apvts.getRawParameterValue (id)->load();
}

// The checks run float, bool, then choice. Any other parameter class throws, which fails every
// test that sorts parameters.
ParameterTable::Kind kindOf (const juce::AudioProcessorParameter& param)
{
    if (dynamic_cast<const juce::AudioParameterFloat*> (&param) != nullptr)
        return ParameterTable::Kind::floating;
    if (dynamic_cast<const juce::AudioParameterBool*> (&param) != nullptr)
        return ParameterTable::Kind::boolean;
    if (dynamic_cast<const juce::AudioParameterChoice*> (&param) != nullptr)
        return ParameterTable::Kind::choice;
    throw std::runtime_error ("unexpected parameter class");
}
} // namespace

TEST (ParameterLayout, MatchesTheParameterTableRowByRow)
{
    TolvarAudioProcessor processor;
    const auto& params = processor.getParameters();
    // ASSERT stops the test here, so the indexed loop below never runs past the shorter of the two
    // lists.
    ASSERT_EQ (params.size(), (int) ParameterTable::rows.size());

    for (size_t i = 0; i < ParameterTable::rows.size(); ++i)
    {
        const auto& row = ParameterTable::rows[i];
        SCOPED_TRACE (row.id);

        // Every table row must be a ranged parameter. A null cast ends that row's checks before
        // any dereference.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (param, nullptr);
        // The index must equal the row, so the table's order is the order hosts see.
        EXPECT_EQ (param->getParameterIndex(), (int) i);
        EXPECT_EQ (param->getParameterID(), row.id);
        EXPECT_EQ (param->getName (100), row.name);
        EXPECT_EQ (param->getVersionHint(), 1);
        ASSERT_EQ (kindOf (*param), row.kind);

        // Bit-exact: interval and skew constants are the nearest floats.
        const auto& range = param->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_EQ (range.interval, row.interval);
        EXPECT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);

        // No attributes: hosts see JUCE's plain defaults.
        EXPECT_TRUE (param->getLabel().isEmpty());
        EXPECT_EQ (param->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_FALSE (param->isOrientationInverted());

        // FLOAT_EQ allows a few ULPs, because normalising the table's real default can round.
        EXPECT_FLOAT_EQ (param->getDefaultValue(), range.convertTo0to1 (row.defaultValue));

        switch (row.kind)
        {
            case ParameterTable::Kind::floating:
                // A float's real default is compared exactly with the table value.
                EXPECT_EQ (dynamic_cast<juce::AudioParameterFloat&> (*param).get(), row.defaultValue);
                break;
            case ParameterTable::Kind::boolean:
                // Every bool must start off; the row's defaultValue is not consulted for this
                // kind.
                EXPECT_FALSE (dynamic_cast<juce::AudioParameterBool&> (*param).get());
                break;
            case ParameterTable::Kind::choice:
            {
                auto& choice = dynamic_cast<juce::AudioParameterChoice&> (*param);
                // The choice texts are joined with "|" so they compare against the table's single
                // string.
                EXPECT_EQ (choice.choices.joinIntoString ("|"), row.choices);
                // For a choice, the table's defaultValue holds the start index as a float.
                EXPECT_EQ (choice.getIndex(), (int) row.defaultValue);
                break;
            }
        }

        // The chain reads the real value, which JUCE derives from the
        // normalised default: within float rounding of the table's value.
        auto* raw = processor.apvts.getRawParameterValue (row.id);
        ASSERT_NE (raw, nullptr);
        // The tolerance scales with the range's width; for example, a span of 24 allows 2.4e-5.
        EXPECT_NEAR (raw->load(), row.defaultValue, 1e-6f * (row.end - row.start));
    }
}

TEST (ParameterLayout, CountsFloatsBoolsAndChoices)
{
    TolvarAudioProcessor processor;
    // counts is indexed by the integer value of each Kind.
    int counts[3] = {};
    for (auto* param : processor.getParameters())
        ++counts[(int) kindOf (*param)];

    // 50 + 11 + 16 = 77. Together with the size assertion in the row-by-row test, this fixes the
    // table's length.
    EXPECT_EQ (counts[(int) ParameterTable::Kind::floating], 50);
    EXPECT_EQ (counts[(int) ParameterTable::Kind::boolean], 11);
    EXPECT_EQ (counts[(int) ParameterTable::Kind::choice], 16);
}

TEST (ParameterLayout, NormalisedDefaultsAreWhatHostsReceive)
{
    struct Case
    {
        const char* id;
        float normalised;
        float tolerance;
    };

    // A tolerance of 0 marks defaults that normalise exactly. The four-digit values come from
    // skewed ranges and are quoted rounded, hence 5e-5. A choice travels as index / (k − 1), and
    // 2/3 has no exact float, hence 1e-7.
    const Case cases[] = {
        { "gain", 0.5f, 0.0f },
        { "drive", 0.0f, 0.0f },
        { "threshold", 1.0f, 0.0f },
        { "filter_a_cutoff", 1.0f, 0.0f },
        { "filter_b_cutoff", 1.0f, 0.0f },
        { "sc_lp_freq", 1.0f, 0.0f },
        { "qe_depth", 1.0f, 0.0f },
        { "mix", 1.0f, 0.0f },
        { "tg_depth", 1.0f, 0.0f },
        { "sc_hp_freq", 0.0f, 0.0f },
        { "noise_freq", 0.3139f, 5e-5f },
        { "lfo1_freq", 0.2898f, 5e-5f },
        { "lfo2_freq", 0.2898f, 5e-5f },
        { "delay_time", 0.6219f, 5e-5f },
        { "delay_feedback", 0.3158f, 5e-5f },
        { "limiter_ceiling", 0.9917f, 5e-5f },
        { "mod_lfo1_target1", 0.5f, 0.0f },
        { "mod_lfo2_target6", 0.5f, 0.0f },
        { "sc_amount", 0.5f, 0.0f },
        { "sc_target", 1.0f, 0.0f },
        { "delay_tempo", 2.0f / 3.0f, 1e-7f },
        { "filter_a_type", 0.0f, 0.0f },
        { "tg_pattern", 0.0f, 0.0f },
        { "exhaustion", 0.0f, 0.0f },
        { "limiter_active", 0.0f, 0.0f },
    };

    TolvarAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& param = parameter (processor, c.id);
        // Checking getValue as well shows the fresh processor really starts at its default.
        EXPECT_NEAR (param.getDefaultValue(), c.normalised, c.tolerance);
        EXPECT_NEAR (param.getValue(), c.normalised, c.tolerance);
    }
}

TEST (ParameterLayout, SteppedFloatsSnapToTheirGridFromTheStart)
{
    struct Case
    {
        const char* id;
        float requested;
        float held;
    };

    // The rows imply grids and ends. Gain rounds to 0.01 (1.234 → 1.23, 1.236 → 1.24). Threshold
    // rounds to 0.1, so −0.04 → 0. delay_feedback is clamped to 0..0.95, and qe_depth to 2..16.
    const Case cases[] = {
        { "gain", 1.234f, 1.23f },
        { "gain", 1.236f, 1.24f },
        { "sc_attack", 0.1f, 0.1f },
        { "sc_attack", 0.114f, 0.11f },
        { "sc_attack", 0.117f, 0.12f },
        { "threshold", -12.34f, -12.3f },
        { "threshold", -0.04f, 0.0f },
        { "tg_hold", 33.333f, 33.33f },
        { "delay_feedback", 2.0f, 0.95f },
        { "delay_feedback", -1.0f, 0.0f },
        { "qe_depth", 0.0f, 2.0f },
        { "qe_depth", 40.0f, 16.0f },
    };

    TolvarAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.requested));
        // FLOAT_EQ is used because grid values such as 1.23 have no exact binary form.
        EXPECT_FLOAT_EQ (setReal (processor, c.id, c.requested), c.held);
    }
}

TEST (ParameterLayout, SkewShapesTheNormalisedValue)
{
    TolvarAudioProcessor processor;

    // Skew 2 on -24..0 dB: -12 dB sits at a quarter of the travel.
    EXPECT_FLOAT_EQ (parameter (processor, "threshold").convertTo0to1 (-12.0f), 0.25f);

    // A continuous float keeps any value in its range.
    EXPECT_NEAR (setReal (processor, "filter_a_cutoff", 1000.0f), 1000.0f, 1e-3f);
    // A real value of 1000 lands at about 0.4048 of the travel, so the skew is confirmed from the
    // normalised side too.
    EXPECT_NEAR (parameter (processor, "filter_a_cutoff").getValue(), 0.4048f, 5e-5f);
    EXPECT_NEAR (setReal (processor, "delay_time", 1234.5f), 1234.5f, 1e-3f);

    // r = start + (end - start) * n^(1 / skew)
    auto& lfo = parameter (processor, "lfo1_freq");
    // Worked: 0.5^(1/0.4) = 0.5^2.5 ≈ 0.1768, times 19.9 ≈ 3.518, plus 0.1 ≈ 3.618.
    EXPECT_NEAR (lfo.convertFrom0to1 (0.5f), 0.1f + 19.9f * std::pow (0.5f, 1.0f / 0.4f), 1e-4f);
}

TEST (ParameterLayout, BoolsAndChoicesHoldWholeValues)
{
    TolvarAudioProcessor processor;
    // Returns the apvts pointer for the ID, so each check reads the current real value.
    auto raw = [&processor] (const char* id) { return processor.apvts.getRawParameterValue (id); };

    // A bool turns on above the middle of its travel: 0.6 holds 1 and 0.4 holds 0.
    parameter (processor, "delay_sync").setValueNotifyingHost (0.6f);
    EXPECT_EQ (raw ("delay_sync")->load(), 1.0f);
    parameter (processor, "delay_sync").setValueNotifyingHost (0.4f);
    EXPECT_EQ (raw ("delay_sync")->load(), 0.0f);

    // A choice of k entries travels as index / (k - 1).
    parameter (processor, "noise_type").setValueNotifyingHost (3.0f / 5.0f);
    // 3/5 maps to index 3, so noise_type has six entries.
    EXPECT_EQ (raw ("noise_type")->load(), 3.0f);
    parameter (processor, "noise_type").setValueNotifyingHost (0.69f);
    // 0.69 × 5 = 3.45, which rounds to the nearest index, 3.
    EXPECT_EQ (raw ("noise_type")->load(), 3.0f);
}

// A host's typed text (VST3's getParamValueByString) for each kind of parameter.
TEST (ParameterLayout, TypedTextGivesTheValueItMeans)
{
    // Texts JUCE's own reading gets wrong, on every parameter.
    struct Typed
    {
        const char* text;
        float real;  // what it means to a float parameter, before the range
        bool on;     // and to a bool one
    };

    // Each row states what the text means to a float and to a bool. The expected normalised value
    // is then derived per kind below.
    const Typed typed[] = {
        { "nan", 0.0f, false },                   // as text that is no number
        { "1e99999999999", INFINITY, true },      // an infinity takes the end of the range
        { "-1e99999999999", -INFINITY, true },
        { "1e-99999999999", 0.0f, true },
        { "4294967296", 4294967296.0f, true },    // past an int
    };

    TolvarAudioProcessor processor;
    for (auto* param : processor.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*param);
        SCOPED_TRACE (ranged.getParameterID());
        const auto kind = kindOf (ranged);

        for (const auto& t : typed)
        {
            // A choice reads no number: none of these is one of its texts.
            const auto expected = kind == ParameterTable::Kind::floating ? ranged.convertTo0to1 (t.real)
                                : kind == ParameterTable::Kind::boolean  ? (t.on ? 1.0f : 0.0f)
                                                                         : 0.0f;
            // An exact comparison, so clamping an infinity must land precisely on 0 or 1.
            EXPECT_EQ (ranged.getValueForText (t.text), expected) << t.text;
        }
    }

    struct Case
    {
        const char* id;
        const char* text;
        float normalised;
    };

    // "abc" reads as no number, and "Acid" is one of filter_a_type's texts.
    const Case cases[] = {
        { "filter_a_cutoff", "2e99999999999", 1.0f },   // continuous, skew 0.3
        { "drive", "abc", 0.0f },
        { "sc_active", "off", 0.0f },
        { "filter_a_type", "Acid", 2.0f / 3.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.text);
        EXPECT_FLOAT_EQ (parameter (processor, c.id).getValueForText (c.text), c.normalised);
    }
}

// Well-formed text reads exactly as through JUCE's own default function.
TEST (ParameterLayout, TypedNumbersReadAsJuceDefaultsReadThem)
{
    TolvarAudioProcessor processor;
    // The list mixes numbers, blanks, infinities and bool words, so floats and bools are each
    // compared on text they do and do not read.
    const char* texts[] = { "0.5", "1.234", "-12.34", " 7 ", "1e3", "-1e-3", "20000", "inf", "-inf", "", "on", "Yes", "2", "-1" };

    for (auto* param : processor.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*param);
        SCOPED_TRACE (ranged.getParameterID());

        // A plain JUCE parameter with the same range and no custom text function is the reference.
        // Choices are skipped because they keep JUCE's own function.
        std::unique_ptr<juce::RangedAudioParameter> plain;
        if (auto* asFloat = dynamic_cast<juce::AudioParameterFloat*> (param))
            plain = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "plain", 1 }, "Plain", asFloat->getNormalisableRange(), 0.0f);
        else if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
            plain = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "plain", 1 }, "Plain", false);
        else
            continue; // a choice keeps JUCE's own function

        for (const auto* text : texts)
            EXPECT_EQ (ranged.getValueForText (text), plain->getValueForText (text)) << text;
    }
}
