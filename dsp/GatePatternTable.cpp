/*
 * Holds the fixed list of named gate masks and hands them out by index.
 */
#include "dsp/GatePatternTable.h"

#include <array>

namespace
{
const std::array<GatePattern, GatePatternTable::numPatterns> patterns { {
    { "Straight 16th", 0xAAAA },
    { "Offbeat 16th", 0x5555 },
    { "Classic 1", 0xEEEE },
    { "Classic 2", 0x9999 },
    { "Four-On-Floor", 0xF0F0 },
    { "Galop", 0xD7D7 },
    { "Space Gate", 0x8888 },
    { "Euclidean 5", 0x8912 },
} };
} // namespace

const GatePattern& GatePatternTable::getPattern (int index) noexcept
{
    jassert (juce::isPositiveAndBelow (index, numPatterns));
    // Debug builds stop on a bad index; release builds clamp it, so -1 gives the first pattern and
    // 8 the last, unlike getMask, which gives 0 for both.
    return patterns[(size_t) juce::jlimit (0, numPatterns - 1, index)];
}

std::uint16_t GatePatternTable::getMask (int index) noexcept
{
    return juce::isPositiveAndBelow (index, numPatterns) ? patterns[(size_t) index].mask
                                                         : std::uint16_t { 0 };
}
