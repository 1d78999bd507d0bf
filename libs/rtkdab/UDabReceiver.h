#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>

#include "rtkdab/UFrameDecoder.h"
#include "rtkdab/UOfdmDemodulator.h"

struct TReceiverStats {
    TOfdmStatus Ofdm;
    TDecoderStats Decoder;
};

// A DAB receiver from baseband samples to ETI-NI frames: the OFDM demodulator feeding the frame
// decoder. Its ETI frames go where the frames of an ETI recording go.
//
// Threads: Push and Reset on one thread (the handler runs inside Push); SetSubChannels and
// Stats from any.
class TDabReceiver {
public:
    using TEtiHandler = TFrameDecoder::TEtiHandler;
    explicit TDabReceiver(TEtiHandler handler);

    void Push(std::span<const TIqSample> samples);
    void Reset();
    void SetSubChannels(std::optional<std::set<std::uint8_t>> wanted);
    [[nodiscard]] TReceiverStats Stats() const;

private:
    TFrameDecoder FDecoder;
    TOfdmDemodulator FDemodulator;
    std::mutex FWantedLock;
    std::optional<std::optional<std::set<std::uint8_t>>> FWanted; // taken over by Push
};
