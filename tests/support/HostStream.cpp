/*
 * Serves as the host's side of a plug-in state stream, kept in the public bytes string with a
 * cursor. Writes grow bytes from the cursor, reads copy at most maxPiece bytes per call from it,
 * and seek moves the cursor. queryInterface offers ISizeableStream only when sizeable is set. A
 * test fills bytes before a load or reads them back after a save.
 */
#include "tests/support/HostStream.h"

#include "tests/support/HostInterfaces.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

HostStream::HostStream (std::string initialBytes, int32 piece, bool offersSize)
    : bytes (std::move (initialBytes)), maxPiece (piece), sizeable (offersSize)
{
}

tresult PLUGIN_API HostStream::queryInterface (const TUID asked, void** object)
{
    if (sizeable)
        return HostInterfaces::query (asked, object, { { IBStream_iid, static_cast<IBStream*> (this) },
                                                     { ISizeableStream_iid, static_cast<ISizeableStream*> (this) },
                                                     { FUnknown_iid, static_cast<IBStream*> (this) } });

    return HostInterfaces::query (asked, object, { { IBStream_iid, static_cast<IBStream*> (this) },
                                                 { FUnknown_iid, static_cast<IBStream*> (this) } });
}

tresult PLUGIN_API HostStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytes < 0)
        return kInvalidArgument;

    // Three limits apply: what was asked, maxPiece, and what lies after the cursor; a cursor past
    // the end leaves 0, e.g. asking 10 at position 12 of 8 bytes copies nothing.
    const auto count = std::min ({ (size_t) numBytes, (size_t) maxPiece, bytes.size() - std::min (position, bytes.size()) });
    if (count > 0)
        std::memcpy (buffer, bytes.data() + position, count);
    position += count;

    if (numBytesRead != nullptr)
        *numBytesRead = claimedRead != nullptr ? claimedRead (numBytes) : (int32) count;
    return kResultOk;
}

tresult PLUGIN_API HostStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;

    // Writing past the end grows the string, zero-filling any gap left by an earlier seek.
    bytes.resize (std::max (bytes.size(), position + (size_t) numBytes));
    std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
    position += (size_t) numBytes;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API HostStream::seek (int64 pos, int32 mode, int64* result)
{
    // Any mode other than kIBSeekCur or kIBSeekEnd counts from the start; a seek past the end is
    // accepted.
    const auto base = mode == kIBSeekCur ? (int64) position : mode == kIBSeekEnd ? (int64) bytes.size() : 0;
    if (base + pos < 0)
        return kInvalidArgument;

    position = (size_t) (base + pos);
    if (result != nullptr)
        *result = (int64) position;
    return kResultOk;
}

tresult PLUGIN_API HostStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = (int64) position;
    return kResultOk;
}

tresult PLUGIN_API HostStream::getStreamSize (int64& size)
{
    size = (int64) bytes.size();
    return kResultOk;
}

tresult PLUGIN_API HostStream::setStreamSize (int64 size)
{
    if (size < 0)
        return kInvalidArgument;
    bytes.resize ((size_t) size);
    return kResultOk;
}
