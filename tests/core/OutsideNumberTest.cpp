#include <gtest/gtest.h>

#include "core/OutsideText.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
std::string zeros (size_t count) { return std::string (count, '0'); }
} // namespace

// The bounded text must read, in JUCE, as the C library reads the whole text.
TEST (OutsideNumber, BoundedExponentsReadAsStrtodReadsTheText)
{
    const std::string cases[] = {
        "1e99999999999",
        "1e-99999999999",
        "-16e39999961853027",
        "0.5E-99999999999",
        " 2.5e123456789012",
        "5e-1000000000",
        "-5e+1000000000",
        "1e2147483648",
        "1e-2147483649",
        "1e+00000000000000000000003",
        "123e-0000000000000000000002",
        // Many digits before the point make up for part of a negative exponent.
        "1" + zeros (10000) + "e-10000",
        "1" + zeros (20000) + "e-1000000000",
        "12345678901234567890123e-1000000000",
        "1" + zeros (400) + ".5e-99999999999",
        // Digits after the point count as JUCE reads an exponent after them.
        ".5e4294967297",
        "-.5e4294967297",
        ".5e-4294967297",
        "0.1e99999999999", // finite with an exponent of 309
    };

    for (const auto& text : cases)
    {
        SCOPED_TRACE (text.substr (0, 40));
        const auto bounded = OutsideText::withBoundedExponent (juce::String (text));
        EXPECT_EQ (bounded.getDoubleValue(), std::strtod (text.c_str(), nullptr));
    }
}

TEST (OutsideNumber, TextJuceReadsSafelyComesBackAsItIs)
{
    for (const auto* text : { "0.75", "1e4000", "1e-999999999", "-3E+123456789", "abc", "e99999999999", "1.2.3e999999999", "nan", "" })
        EXPECT_EQ (OutsideText::withBoundedExponent (text), text);

    for (const auto* text : { "2147483647", "-2147483648", " +000000000000000000012", "12e99999999999", "x99999999999", "" })
        EXPECT_EQ (OutsideText::withBoundedInteger (text), text);
}

TEST (OutsideNumber, IntegersPastAnIntReadAsItsNearestEnd)
{
    struct Case
    {
        const char* text;
        const char* bounded;
    };

    const Case cases[] = {
        { "2147483648", "2147483647" },
        { "-2147483649", "-2147483648" },
        { " +99999999999999999999999x", " +2147483647x" },
        { "-4294967296", "-2147483648" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (OutsideText::withBoundedInteger (c.text), c.bounded);
}

// A host's typed text: JUCE's default reading, bounded, and no NaN.
TEST (OutsideNumber, TypedTextReadsAsJuceReadsItOrAsNoNumber)
{
    EXPECT_EQ (OutsideText::readTypedFloat ("1e99999999999"), INFINITY);
    EXPECT_EQ (OutsideText::readTypedFloat ("-1e99999999999"), -INFINITY);
    EXPECT_EQ (OutsideText::readTypedFloat ("1e-99999999999"), 0.0f);
    EXPECT_EQ (OutsideText::readTypedFloat ("nan"), 0.0f);
    EXPECT_EQ (OutsideText::readTypedFloat ("-NaN"), 0.0f);

    for (const auto* text : { "0.25", " -12.5 dB", "1e3", "3,5", "inf", "-INF", "abc", "" })
        EXPECT_EQ (OutsideText::readTypedFloat (text), juce::String (text).getFloatValue()) << text;

    struct Case
    {
        const char* text;
        bool on;
    };

    const Case cases[] = {
        { "On", true }, { "YES", true }, { "true", true }, { "off", false }, { "No", false }, { "FALSE", false },
        { "1", true }, { "-1", true }, { "0", false }, { "abc", false }, { "", false },
        { "1e99999999999", true }, { "0e99999999999", false },
        // atoi would give 0 for 2^32 with glibc and has no defined result at all.
        { "4294967296", true }, { "-99999999999999999999", true }, { "0000000000000000000000", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (OutsideText::readTypedBool (c.text), c.on) << c.text;
}
