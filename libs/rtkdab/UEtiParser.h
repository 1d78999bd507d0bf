#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

inline constexpr std::size_t kEtiFrameSize = 6144;

struct TEtiSubChannel {
    std::uint8_t SubChId = 0;
    std::uint16_t StartAddress = 0; // CU
    std::uint8_t Tpl = 0;
    std::uint16_t Stl = 0; // 64-bit words per frame
    std::span<const std::uint8_t> Data;
};

// One ETI-NI frame taken apart; the spans point into the frame buffer.
struct TEtiFrame {
    std::uint8_t Fct = 0;
    std::uint8_t Fp = 0;
    std::uint8_t Mid = 0;
    std::span<const std::uint8_t> Fic; // the FIBs, 32 bytes each
    std::vector<TEtiSubChannel> SubChannels;
    // False when the main stream (FIC and sub-channels) failed its CRC. Its data are still
    // handed on: each FIB has its own CRC, DAB+ super frames are Reed-Solomon corrected and
    // Layer II frames carry their own check, so a few bit errors on a weak signal cost only
    // what those checks cannot repair.
    bool MainStreamCrcOk = true;
};

// Checks sync, FC, STC, the header (EOH) CRC and every length against the 6144-byte frame;
// nullopt for a frame whose header is corrupt or that is cut. The main-stream CRC is reported in
// MainStreamCrcOk.
[[nodiscard]] std::optional<TEtiFrame> ParseEtiFrame(std::span<const std::uint8_t> frame);

// Finds ETI frames in a byte stream that may start anywhere and may carry damaged frames:
// frames are found by their sync word and header CRC; a frame whose header fails is skipped by
// searching the next frame sync after its start. A frame with a bad main-stream CRC is taken
// only when the next frame's sync follows it exactly (so a cut frame is never read into the
// next one); it waits for those bytes.
class TEtiStreamSync {
public:
    void Push(std::span<const std::uint8_t> bytes);
    // The next good frame, or nullopt when more bytes are needed. The frame stays valid until
    // the next call to Push or Next.
    [[nodiscard]] std::optional<TEtiFrame> Next();
    void Reset();
    [[nodiscard]] std::uint64_t Skipped() const { return FSkipped; }

private:
    std::vector<std::uint8_t> FBuffer;
    std::size_t FStart = 0;
    std::vector<std::uint8_t> FFrame;
    std::uint64_t FSkipped = 0;
};
