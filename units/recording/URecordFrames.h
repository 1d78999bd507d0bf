#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "streams/UBaseStream.h"

// Where the audio frames of a recording's byte stream begin, so files are cut between frames.
// MPEG audio frames are found by their sync word and a header check, AAC by its ADTS header; a
// start is taken only when the header of the next frame follows it exactly, and lost sync is
// found again the same way. Other types are not tracked (their cuts stay where they fall).
// Offsets count every byte fed since creation. Not thread-safe: its owner serialises the calls.
class TFrameTracker {
public:
    // Feeds the next bytes of the stream, of the given type (a change of type starts over).
    void Feed(std::string_view bytes, TAudioType type);
    // True while the type has frames and the tracker is locked on them.
    [[nodiscard]] bool Locked() const { return FLocked; }
    // The first frame start at or after offset among the starts still kept (the latest
    // kMaxStarts, and the one after the last whole header seen); nullopt when unknown.
    [[nodiscard]] std::optional<std::uint64_t> AtOrAfter(std::uint64_t offset) const;
    // The last frame start at or before offset among those kept; nullopt when unknown.
    [[nodiscard]] std::optional<std::uint64_t> AtOrBefore(std::uint64_t offset) const;
    [[nodiscard]] std::uint64_t Fed() const { return FFed; }
    // The highest bit rate in bytes per second that a confirmed frame header announced; 0
    // before the first one.
    [[nodiscard]] std::uint32_t MaxBytesPerSec() const { return FMaxBytesPerSec; }

    // Frame starts kept: minutes of audio at any usual frame size.
    static constexpr std::size_t kMaxStarts = 65536;

private:
    void Scan();
    struct THeader {
        std::int32_t Size = 0;
        std::uint32_t Rate = 0;
        std::uint32_t Channels = 0;
        std::uint32_t BytesPerSec = 0;
    };
    [[nodiscard]] bool Header(std::size_t at, THeader& header) const;

    TAudioType FType = TAudioType::atUnknown;
    std::string FScan; // bytes from FScanBase on, not yet resolved
    std::uint64_t FScanBase = 0;
    std::uint64_t FFed = 0;
    std::uint64_t FCoverFrom = 0; // the starts kept are complete from here on
    bool FLocked = false;
    std::uint64_t FNext = 0; // the next frame start while locked
    std::uint32_t FRate = 0;
    std::uint32_t FChannels = 0;
    std::uint32_t FMaxBytesPerSec = 0;
    std::deque<std::uint64_t> FStarts;
};
