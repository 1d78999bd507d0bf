#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// Receives what an assembler completes: one Layer II frame or one super frame.
using TUnitSink = std::function<void(std::span<const std::uint8_t> unit)>;

// Cuts the byte stream of a DAB sub-channel into whole MPEG Layer II frames (a 24 kHz frame
// spans two ETI frames). Bytes that do not start a valid header are skipped.
class TLayer2Assembler {
public:
    void Push(std::span<const std::uint8_t> data, const TUnitSink& sink);
    void Reset() { FBuffer.clear(); }

private:
    std::vector<std::uint8_t> FBuffer;
};

// Reed-Solomon (120, 110) over GF(256), as DAB+ protects its super frames.
class TRsDecoder {
public:
    TRsDecoder();
    ~TRsDecoder();
    TRsDecoder(const TRsDecoder&) = delete;
    TRsDecoder& operator=(const TRsDecoder&) = delete;
    // Corrects one 120-byte code word in place; the number of corrected bytes, or -1 when it
    // cannot be corrected.
    [[nodiscard]] int Decode(std::span<std::uint8_t, 120> codeWord);

private:
    void* FRs = nullptr;
};

// Finds DAB+ super frames in a sub-channel: five logical frames of 24 x s bytes form 120 x s
// bytes of s interleaved RS code words. Sync comes from the firecode, checked before and,
// when it fails, after correction; out of sync, the window moves on by one logical frame.
// Delivers the 110 x s bytes without parity; a super frame with an uncorrectable code word
// is dropped.
class TSuperframeAssembler {
public:
    explicit TSuperframeAssembler(std::size_t bytesPerFrame);
    void Push(std::span<const std::uint8_t> data, const TUnitSink& sink);
    void Reset() { FFrames = 0; }

    [[nodiscard]] std::uint64_t Delivered() const { return FDelivered; }
    [[nodiscard]] std::uint64_t CorrectedBytes() const { return FCorrected; }
    [[nodiscard]] std::uint64_t Uncorrectable() const { return FUncorrectable; }
    [[nodiscard]] std::uint64_t SyncLosses() const { return FSyncLosses; }

    // Corrects all code words of a 120 x s block in place; false when one is uncorrectable.
    [[nodiscard]] bool Correct(std::span<std::uint8_t> block, std::size_t s);

private:
    std::size_t FBytesPerFrame;
    std::size_t FS;
    std::vector<std::uint8_t> FWindow;
    std::vector<std::uint8_t> FWork;
    std::size_t FFrames = 0;
    bool FInSync = false;
    TRsDecoder FRs;
    std::uint64_t FDelivered = 0;
    std::uint64_t FCorrected = 0;
    std::uint64_t FUncorrectable = 0;
    std::uint64_t FSyncLosses = 0;
};
