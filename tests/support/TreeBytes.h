#pragma once

#include <cstdint>
#include <string>

// Bytes in the form juce::ValueTree::writeToStream writes a tree in, built by
// hand so that a count or a size may claim more than the bytes hold:
//
//   tree: type (text), property count, properties, child count, children
//   property: name (text), var
//   var: size (count: marker byte and payload), marker, payload
//
// Texts end in a NUL; counts are as juce::OutputStream::writeCompressedInt
// writes them (a byte with the number of bytes that follow, 0x80 set when
// negative, then the magnitude's bytes, least significant first).
class TreeBytes
{
public:
    // As juce_Variant.cpp numbers them.
    enum Marker : std::uint8_t
    {
        intMarker = 1,
        trueMarker = 2,
        falseMarker = 3,
        doubleMarker = 4,
        stringMarker = 5,
        int64Marker = 6,
        arrayMarker = 7,
        binaryMarker = 8,
        undefinedMarker = 9
    };

    TreeBytes& text (const std::string& value);
    TreeBytes& count (int value);
    TreeBytes& byte (std::uint8_t value);
    TreeBytes& raw (const std::string& value);
    TreeBytes& int64 (std::int64_t value); // little-endian

    // A var's size and marker, before its payload.
    TreeBytes& var (int size, Marker marker) { return count (size).byte (marker); }
    TreeBytes& boolean (bool value) { return var (1, value ? trueMarker : falseMarker); }

    // The tail JUCE's VST3 wrapper appends to the product's own state: the
    // int64 0, the private section, its size and the 15 bytes "JUCEPrivateData".
    static std::string withPrivateSection (const std::string& productState, const std::string& section);
    static std::string withPrivateSection (const std::string& productState, const std::string& section, std::int64_t claimedSize);

    // The private section JUCE writes: a tree "JUCEPrivateData" with the property Bypass.
    static std::string bypassSection (bool bypassed);

    std::string bytes;
};
