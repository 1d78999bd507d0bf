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
};

// Checks sync, FC, STC, the EOH and MST CRCs and every length against the 6144-byte frame;
// nullopt for a corrupt or cut frame.
[[nodiscard]] std::optional<TEtiFrame> ParseEtiFrame(std::span<const std::uint8_t> frame);

// Finds ETI frames in a byte stream that may start anywhere and may carry damaged frames:
// a frame whose checks fail is skipped by searching the next frame sync after its start.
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
