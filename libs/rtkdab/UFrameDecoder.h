#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include "rtkdab/UDabFrame.h"

struct TDecoderStats {
    std::uint64_t Cifs = 0;
    std::uint64_t Fibs = 0;
    std::uint64_t FibCrcErrors = 0;
};

// Turns the soft bits of transmission frames into ETI-NI frames (6144 bytes, one per CIF): the
// FIC is Viterbi decoded, descrambled and checked FIB by FIB; the sub-channels that the FIBs
// describe (FIG 0/1) and that are wanted are time de-interleaved, depunctured (EEP or UEP),
// Viterbi decoded and descrambled. A sub-channel's data come 15 CIFs after the FIBs of the same
// CIF, as time interleaving delays them; the ETI frame pairs the newest FIBs with the newest
// complete sub-channel data.
//
// Threads: Decode, SetSubChannels and Reset on one thread (the handler runs inside Decode);
// Stats from any.
class TFrameDecoder {
public:
    using TEtiHandler = std::function<void(std::span<const std::uint8_t> etiFrame)>;
    explicit TFrameDecoder(TEtiHandler handler);
    ~TFrameDecoder();
    TFrameDecoder(const TFrameDecoder&) = delete;
    TFrameDecoder& operator=(const TFrameDecoder&) = delete;

    void Decode(const TFrameBits& bits);
    // nullopt decodes every sub-channel; an empty set only the FIC.
    void SetSubChannels(std::optional<std::set<std::uint8_t>> wanted);
    void Reset();
    [[nodiscard]] TDecoderStats Stats() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
