#include "rtkdab/UDabReceiver.h"

#include <utility>

TDabReceiver::TDabReceiver(TEtiHandler handler)
    : FDecoder(std::move(handler)),
      FDemodulator([this](const TFrameBits& bits) { FDecoder.Decode(bits); }) {}

void TDabReceiver::Push(std::span<const TIqSample> samples) {
    {
        std::lock_guard lock(FWantedLock);
        if (FWanted) {
            FDecoder.SetSubChannels(std::move(*FWanted));
            FWanted.reset();
        }
    }
    FDemodulator.Push(samples);
}

void TDabReceiver::Reset() {
    FDemodulator.Reset();
    FDecoder.Reset();
}

void TDabReceiver::SetSubChannels(std::optional<std::set<std::uint8_t>> wanted) {
    std::lock_guard lock(FWantedLock);
    FWanted = std::move(wanted);
}

TReceiverStats TDabReceiver::Stats() const {
    return {FDemodulator.Status(), FDecoder.Stats()};
}
