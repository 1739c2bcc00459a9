#include "core/BoundedFile.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
#if ! JUCE_WINDOWS
bool isSmallRegularFile (const struct stat& info, size_t maxBytes)
{
    return S_ISREG (info.st_mode) && info.st_size >= 0 && (juce::uint64) info.st_size <= (juce::uint64) maxBytes;
}
#endif
} // namespace

std::optional<juce::MemoryBlock> BoundedFile::read (const juce::File& file, size_t maxBytes)
{
    juce::MemoryBlock block (maxBytes + 1);
    size_t numRead = 0;

   #if JUCE_WINDOWS
    // No pipes or devices live among the user's files there.
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maxBytes)
        return std::nullopt;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;

    while (numRead < block.getSize())
    {
        const auto got = in.read (static_cast<char*> (block.getData()) + numRead, (int) (block.getSize() - numRead));
        if (got <= 0)
            break;
        numRead += (size_t) got;
    }
   #else
    const auto* path = file.getFullPathName().toRawUTF8();

    // Looked at before the open, so that no pipe or device is ever opened...
    struct stat info {};
    if (::stat (path, &info) != 0 || ! isSmallRegularFile (info, maxBytes))
        return std::nullopt;

    // ...and looked at again once open, since the entry can have been
    // replaced in between: the open neither waits for a pipe's writer nor
    // makes a terminal ours.
    const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    bool failed = ::fstat (fd, &info) != 0 || ! isSmallRegularFile (info, maxBytes);

    // A file can grow after fstat, and some (those in /proc) say they are
    // empty: one byte more than allowed is as far as it is read.
    while (! failed && numRead < block.getSize())
    {
        const auto got = ::read (fd, static_cast<char*> (block.getData()) + numRead, block.getSize() - numRead);

        if (got == 0)
            break;

        if (got < 0)
            failed = errno != EINTR;
        else
            numRead += (size_t) got;
    }

    ::close (fd);

    if (failed)
        return std::nullopt;
   #endif

    if (numRead > maxBytes)
        return std::nullopt;

    block.setSize (numRead);
    return block;
}
