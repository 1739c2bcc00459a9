/*
 * Appends bytes in ValueTree stream form to one string, each call returning the builder so calls
 * chain; the static helpers assemble JUCE's private-state tail from these pieces.
 */
#include "tests/support/TreeBytes.h"

TreeBytes& TreeBytes::text (const std::string& value)
{
    bytes += value;
    bytes += '\0';
    return *this;
}

TreeBytes& TreeBytes::count (int value)
{
    // Example: 300 gives the bytes 02 2C 01; -1 gives 81 01; 0 gives the single byte 00, as no
    // magnitude byte follows.
    auto magnitude = value < 0 ? 0u - (unsigned int) value : (unsigned int) value;
    std::string digits;
    for (; magnitude > 0; magnitude >>= 8)
        digits += (char) (magnitude & 0xff);

    byte ((std::uint8_t) (digits.size() | (value < 0 ? 0x80u : 0u)));
    return raw (digits);
}

TreeBytes& TreeBytes::byte (std::uint8_t value)
{
    bytes += (char) value;
    return *this;
}

TreeBytes& TreeBytes::raw (const std::string& value)
{
    bytes += value;
    return *this;
}

TreeBytes& TreeBytes::int64 (std::int64_t value)
{
    for (int i = 0; i < 8; ++i)
        byte ((std::uint8_t) ((std::uint64_t) value >> (8 * i)));
    return *this;
}

std::string TreeBytes::withPrivateSection (const std::string& productState, const std::string& section)
{
    return withPrivateSection (productState, section, (std::int64_t) section.size());
}

std::string TreeBytes::withPrivateSection (const std::string& productState, const std::string& section, std::int64_t claimedSize)
{
    // claimedSize is written as given, so it may differ from the section's real length.
    return TreeBytes().raw (productState).int64 (0).raw (section).int64 (claimedSize).raw ("JUCEPrivateData").bytes;
}

std::string TreeBytes::bypassSection (bool bypassed)
{
    return TreeBytes().text ("JUCEPrivateData").count (1).text ("Bypass").boolean (bypassed).count (0).bytes;
}
