#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

// Reads a file that a user or another program may have put in our folders,
// where a name can lead to a pipe, a device or a huge sparse file. JUCE's
// own reading opens a pipe and waits for a writer, and reads a device or a
// large file to its end, all of it into memory.
struct BoundedFile
{
    // The whole content of a regular file (links followed) of at most
    // maxBytes bytes. Nothing for anything else: a file that is missing, not
    // regular or larger, or that holds more than it said by the time it is
    // read. Never opens an entry that is not a regular file when looked at,
    // never waits on one that became something else before the open, and
    // never reads more than maxBytes + 1 bytes.
    static std::optional<juce::MemoryBlock> read (const juce::File& file, size_t maxBytes);
};
