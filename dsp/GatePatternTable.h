#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// One trance-gate pattern: bit i of the mask opens step i (step 0 is the lowest bit).
struct GatePattern
{
    juce::String name;
    std::uint16_t mask;
};

// The eight gate patterns, in the order of the "tg_pattern" choices. The table is
// built before main() runs, so the audio thread only ever reads it.
class GatePatternTable
{
public:
    static constexpr int numPatterns = 8;
    static constexpr int numSteps = 16;

    static const GatePattern& getPattern (int index) noexcept;

    // The mask of pattern `index`, or 0 (every step closed) outside the table.
    static std::uint16_t getMask (int index) noexcept;

    GatePatternTable() = delete;
};
