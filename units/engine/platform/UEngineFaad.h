#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/platform/UEngineInternal.h"
#include "engine/platform/UResampler.h"

// ADTS-framed AAC whose access units hold 960 samples (DAB+): AAC-LC, HE-AAC (SBR) and
// HE-AAC v2 (PS), decoded by libfaad2. ADTS cannot signal the 960-sample frame length or SBR,
// so the AudioSpecificConfig is built here: a 16 or 24 kHz core means SBR (the only DAB+
// combinations), and a mono core element in a two-channel frame means parametric stereo.
[[nodiscard]] std::unique_ptr<IEngineDecoder> OpenFaadDecoder(TByteReader reader,
                                                              std::uint32_t outRate);

// The AudioSpecificConfig for one ADTS frame (header and raw data block). Nothing when the
// bytes are not an ADTS frame.
[[nodiscard]] std::optional<std::uint32_t> BuildDab960Config(std::span<const std::uint8_t> frame,
                                                             std::span<std::uint8_t, 4> asc);

// Whether the bytes start with (or soon contain) an ADTS sync rather than MPEG audio.
[[nodiscard]] bool StartsWithAdts(std::span<const std::uint8_t> head);

// One ADTS frame header: the fields the decoder needs, sizes in bytes.
struct TAdtsHeader {
    std::uint32_t SampleRateIndex = 0;
    std::uint32_t ChannelConfig = 0;
    std::size_t HeaderSize = 7;
    std::size_t FrameSize = 0;
};

// libfaad2 decoder of ADTS frames with 960-sample access units. Threads as IEngineDecoder;
// it reads only through its reader and never blocks longer than the reader does. The decoder
// is reconfigured whenever a frame's rate or channel configuration changes; frames it cannot
// configure for or decode are dropped.
class TFaadDecoder final : public IEngineDecoder {
public:
    TFaadDecoder(TByteReader reader, std::uint32_t outRate);
    ~TFaadDecoder() override;
    TFaadDecoder(const TFaadDecoder&) = delete;
    TFaadDecoder& operator=(const TFaadDecoder&) = delete;

    // Decodes up to the first audio; false when the bytes hold none.
    [[nodiscard]] bool Open();

    [[nodiscard]] bool Decode(std::vector<float>& out) override;
    [[nodiscard]] TDecodedFormat Format() const override { return FFormat; }
    [[nodiscard]] std::optional<std::string> TakeTitle() override { return std::nullopt; }
    [[nodiscard]] std::uint64_t BytesConsumed() const override { return FConsumed.load(); }
    [[nodiscard]] std::uint32_t BitRate() const override { return 0; }

private:
    // Makes at least `count` bytes available at FStart; false at the end of the data.
    bool Fill(std::size_t count);
    // Decodes the next ADTS frame; false at the end of the data.
    bool DecodeOne(std::vector<float>& out);
    bool Configure(std::span<const std::uint8_t> frame, const TAdtsHeader& header);

    TByteReader FReader;
    std::uint32_t FOutRate;
    void* FHandle = nullptr; // NeAACDecHandle
    std::uint32_t FConfigIndex = 99;
    std::uint32_t FConfigChans = 99;
    std::vector<std::uint8_t> FBuffer;
    std::size_t FStart = 0;
    // Read by position queries on other threads.
    std::atomic<std::uint64_t> FConsumed{0};
    std::vector<float> FPreroll;
    std::unique_ptr<TResampler> FResampler;
    TDecodedFormat FFormat{0, 0, kCTypeAac, 0};
};
