#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "dab/UPadProcessor.h"

// One complete MOT object (header mode, as the slideshow sends it).
struct TMotObject {
    std::uint16_t TransportId = 0;
    std::string ContentName; // ContentName parameter, UTF-8 as sent (charset byte dropped)
    std::uint8_t ContentType = 0;
    std::uint16_t ContentSubType = 0;
    std::vector<std::uint8_t> Body;

    // Slideshow images: type 2 with subtype 1 (JPEG) or 3 (PNG), and the body starting like one.
    [[nodiscard]] bool IsJpeg() const;
    [[nodiscard]] bool IsPng() const;
};

// Reassembles MOT objects from the MSC data groups of X-PAD application type 12 (types 3:
// header, 4: body) into whole objects.
//
// Bad input is dropped within fixed limits: a declared body beyond kMaxBodySize, segments that
// do not fit the declared size or come after the last one, more than kMaxSegments segments,
// and anything that would take the buffered bytes of all objects in progress beyond
// kMaxBuffered (the oldest object in progress is dropped first).
//
// Threads: DataGroup runs on the tuner's thread (the PAD processor's Parse); the callback runs
// there too and must be quick.
class TMotDecoder final : public ICustomDecoder {
public:
    static constexpr std::size_t kMaxBodySize = 512 * 1024;
    static constexpr std::size_t kMaxBuffered = 1024 * 1024;
    static constexpr std::size_t kMaxSegments = 1024;
    static constexpr std::size_t kMaxObjects = 4;

    using TOnObject = std::function<void(TMotObject object)>;
    explicit TMotDecoder(TOnObject onObject) : FOnObject(std::move(onObject)) {}

    void Reset(TPADProcessor& processor) override;
    void Release() override;
    void DataGroup(std::uint8_t appType, std::span<const std::uint8_t> group) override;

    // Bytes held by objects in progress.
    [[nodiscard]] std::size_t Buffered() const;

private:
    struct TParts {
        std::map<std::uint16_t, std::vector<std::uint8_t>> Segments;
        int Last = -1; // number of the last segment, -1 while unknown
        [[nodiscard]] std::size_t Bytes() const;
        // The joined segments once all from 0 to Last are in; empty before.
        [[nodiscard]] bool Complete() const;
        [[nodiscard]] std::vector<std::uint8_t> Join() const;
    };
    struct TObjectInProgress {
        TParts Header;
        TParts Body;
        std::uint64_t Age = 0;
    };

    void AddSegment(std::uint16_t transportId, bool isHeader, bool last, std::uint16_t number,
                    std::span<const std::uint8_t> data);
    void TryComplete(std::uint16_t transportId);
    void Drop(std::uint16_t transportId);
    void KeepWithinLimits(std::uint16_t keep);

    TOnObject FOnObject;
    mutable std::mutex FLock;
    std::map<std::uint16_t, TObjectInProgress> FObjects;
    std::uint64_t FCounter = 0;
};

// Parses an MOT header (core and extension); false when it is damaged.
[[nodiscard]] bool ParseMotHeader(std::span<const std::uint8_t> header, TMotObject& object,
                                  std::uint32_t& bodySize);
