// The DAB receiver's sync and demodulation on samples that are no DAB signal.
//
// The input bytes are 8-bit I/Q pairs as a stick delivers them, tiled to three transmission
// frames. Byte 0 (when present) makes the tiles look like frames to the null-symbol search:
// a gap of (byte0 * 16) silent samples at the start of every 196,608, so the fuzzer reaches the
// phase-reference correlation, the offset estimates and the frame decoder behind them, and
// not only the search for a null symbol. Byte 1 picks the sizes the samples arrive in.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "rtkdab/UDabReceiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const std::span<const std::uint8_t> bytes(data, size);
    const std::size_t gap = std::size_t{bytes[0]} * 16;
    const std::size_t chunk = std::size_t{bytes[1]} * 97 + 1;
    const auto iq = bytes.subspan(2);
    const std::size_t pairs = iq.size() / 2;
    if (pairs == 0) {
        return 0;
    }
    std::vector<TIqSample> samples(3 * static_cast<std::size_t>(kOfdmFrameLength));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t inFrame = i % kOfdmFrameLength;
        if (inFrame < gap) {
            continue; // stays 0: a null symbol's silence
        }
        const std::size_t k = (i % pairs) * 2;
        samples[i] = {(iq[k] - 127.5f) / 128.f, (iq[k + 1] - 127.5f) / 128.f};
    }
    std::size_t frames = 0;
    TDabReceiver receiver([&](std::span<const std::uint8_t> eti) {
        if (eti.size() != 6144) {
            __builtin_trap(); // ETI-NI frames only
        }
        ++frames;
    });
    receiver.SetSubChannels(std::nullopt);
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        const std::size_t n = std::min(chunk, samples.size() - at);
        receiver.Push(std::span<const TIqSample>(samples).subspan(at, n));
    }
    (void)receiver.Stats();
    return 0;
}
