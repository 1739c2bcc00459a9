#pragma once

#include "pluginterfaces/base/ibstream.h"

#include <string>

// The stream a host hands over for a state. What the plug-in writes is kept;
// reads are answered in pieces of at most maxPiece bytes, and the stream's
// size is on offer (ISizeableStream) or not, as hosts differ in both.
// claimedRead, when set, is the count each read answers with, from what was
// asked, whatever it copied: a host that gets the count wrong.
class HostStream final : public Steinberg::IBStream,
                         public Steinberg::ISizeableStream
{
public:
    explicit HostStream (std::string bytes = {}, Steinberg::int32 maxPiece = 0x7fffffff, bool sizeable = true);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID asked, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override;

    std::string bytes;
    Steinberg::int32 (*claimedRead) (Steinberg::int32 asked) = nullptr;

private:
    size_t position = 0;
    Steinberg::int32 maxPiece;
    bool sizeable;
};
