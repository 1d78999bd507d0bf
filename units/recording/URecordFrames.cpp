#include "recording/URecordFrames.h"

#include <algorithm>
#include <span>

#include "streams/UShoutcastStream.h"

void TFrameTracker::Feed(std::string_view bytes, TAudioType type) {
    if (type != FType) {
        FType = type;
        FScan.clear();
        FScanBase = FFed;
        FCoverFrom = FFed;
        FLocked = false;
        FStarts.clear();
    }
    FFed += bytes.size();
    if (FType != TAudioType::atMP3 && FType != TAudioType::atAAC) {
        FScanBase = FFed;
        FCoverFrom = FFed;
        return;
    }
    FScan.append(bytes);
    Scan();
}

bool TFrameTracker::Header(std::size_t at, THeader& header) const {
    const auto* data = reinterpret_cast<const std::uint8_t*>(FScan.data());
    const std::span<const std::uint8_t> bytes(data + at, FScan.size() - at);
    TAudioInfo info;
    const bool valid =
        FType == TAudioType::atAAC ? ParseAdtsHeader(bytes, info) : ParseMp3Header(bytes, info);
    if (!valid || info.FrameSize <= 0) {
        return false;
    }
    header.Size = info.FrameSize;
    header.Rate = info.Samplerate;
    header.Channels = info.Channels;
    header.BytesPerSec = info.BytesPerSec;
    return true;
}

void TFrameTracker::Scan() {
    const std::size_t headerSize = FType == TAudioType::atAAC ? 7 : 4;
    std::size_t keep = 0; // FScan before this index is resolved
    for (;;) {
        std::size_t from = keep;
        if (FLocked) {
            const auto at = static_cast<std::size_t>(FNext - FScanBase);
            if (at + headerSize > FScan.size()) {
                keep = std::min(at, FScan.size());
                break;
            }
            THeader header;
            if (Header(at, header) && header.Rate == FRate && header.Channels == FChannels) {
                FStarts.push_back(FNext);
                FNext += static_cast<std::uint64_t>(header.Size);
                FMaxBytesPerSec = std::max(FMaxBytesPerSec, header.BytesPerSec);
                continue;
            }
            FLocked = false;
            from = at + 1;
        }
        // Searching: a header counts only when the next frame's header follows it exactly.
        bool waiting = false;
        std::size_t k = from;
        for (; k + headerSize <= FScan.size(); ++k) {
            THeader header;
            if (static_cast<std::uint8_t>(FScan[k]) != 0xFF || !Header(k, header)) {
                continue;
            }
            const std::size_t next = k + static_cast<std::size_t>(header.Size);
            if (next + headerSize > FScan.size()) {
                waiting = true;
                break;
            }
            THeader second;
            if (Header(next, second) && second.Rate == header.Rate &&
                second.Channels == header.Channels) {
                FLocked = true;
                FRate = header.Rate;
                FChannels = header.Channels;
                FNext = FScanBase + k;
                break;
            }
        }
        if (FLocked) {
            keep = k;
            continue;
        }
        // Not locked: keep what may still begin a header (or a frame awaiting its successor).
        keep = waiting
                   ? k
                   : std::max(from, FScan.size() >= headerSize ? FScan.size() - headerSize + 1 : 0);
        break;
    }
    keep = std::min(keep, FScan.size());
    FScan.erase(0, keep);
    FScanBase += keep;
    while (FStarts.size() > kMaxStarts) {
        FCoverFrom = FStarts.front() + 1;
        FStarts.pop_front();
    }
}

std::optional<std::uint64_t> TFrameTracker::AtOrAfter(std::uint64_t offset) const {
    if (offset < FCoverFrom) {
        return std::nullopt;
    }
    const auto it = std::lower_bound(FStarts.begin(), FStarts.end(), offset);
    if (it != FStarts.end()) {
        return *it;
    }
    if (FLocked && FNext >= offset) {
        return FNext;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> TFrameTracker::AtOrBefore(std::uint64_t offset) const {
    if (FLocked && FNext <= offset) {
        return FNext;
    }
    const auto it = std::upper_bound(FStarts.begin(), FStarts.end(), offset);
    if (it == FStarts.begin()) {
        return std::nullopt;
    }
    return *std::prev(it);
}
