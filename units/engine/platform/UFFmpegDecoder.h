#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/UEngineInternal.h"
#include "engine/platform/UEngineInterrupt.h"
#include "engine/platform/UFFmpegHandles.h"
#include "engine/platform/UResampler.h"

// Limits of one open (probe, stream info and the first decoded frame), so that an endless body
// that is not audio fails instead of holding the opener and its memory. The bytes apply to the
// custom-reader path (web streams); the time applies to every open.
inline constexpr std::uint64_t kOpenBudgetBytes = 2 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kOpenBudgetTime{8000};
// Longest title handed on, in bytes (cut at a UTF-8 character boundary).
inline constexpr std::size_t kMaxTitleBytes = 1024;

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
[[nodiscard]] std::string CapTitle(std::string text, std::size_t limit = kMaxTitleBytes);

struct TDecoderOptions {
    std::uint32_t OutRate = 44100;
    std::string FormatHint;          // FFmpeg demuxer name ("mp3", "aac", "ogg"…); empty = probe
    std::string Name;                // address or path, used for probing and relative HLS segments
    TInterrupt* Interrupt = nullptr; // the channel's; must outlive the decoder
    std::chrono::milliseconds Timeout{2000};
};

// Demuxes the bytes of `reader` (never seeks). Nothing when no audio can be found.
[[nodiscard]] std::unique_ptr<IEngineDecoder> OpenFFmpegDecoder(TByteReader reader,
                                                                const TDecoderOptions& options);
// Lets FFmpeg open the address itself (local files, HLS, mmsh://, rtsp://). `size` receives
// the input's size in bytes, -1 when unknown.
[[nodiscard]] std::unique_ptr<IEngineDecoder>
OpenFFmpegUrl(const std::string& url, const TDecoderOptions& options, std::int64_t& size);

// FFmpeg demuxer and decoder of one audio stream, resampled to the output rate. Threads as
// IEngineDecoder; the demuxer's blocking calls are cut short by the options' TInterrupt.
class TFFmpegDecoder final : public IEngineDecoder {
public:
    explicit TFFmpegDecoder(const TDecoderOptions& options) : FOptions(options) {}

    // Custom input: the demuxer reads through ReadPacket. Decodes the first frames.
    [[nodiscard]] bool OpenReader(TByteReader reader);
    // FFmpeg's own protocols. Decodes the first frames.
    [[nodiscard]] bool OpenUrl(const std::string& url);
    // Size of the opened input in bytes, -1 when unknown.
    [[nodiscard]] std::int64_t Size() const;

    [[nodiscard]] bool Decode(std::vector<float>& out) override;
    [[nodiscard]] TDecodedFormat Format() const override { return FFormatInfo; }
    [[nodiscard]] std::optional<std::string> TakeTitle() override;
    [[nodiscard]] std::uint64_t BytesConsumed() const override { return FConsumed.load(); }
    [[nodiscard]] std::uint32_t BitRate() const override;

private:
    // AVIOContext read callback; `opaque` is the decoder.
    static int ReadPacket(void* opaque, std::uint8_t* buffer, int size);
    // AVIOInterruptCB of the format context: the channel's interrupt, and the open's time budget.
    static int InterruptCallback(void* opaque);
    // True while opening and past the open's budget.
    [[nodiscard]] bool OpenBudgetSpent() const;
    // The time-out applies to FFmpeg's own protocols only: a custom reader keeps its own.
    void ArmTimeout();
    void Disarm();
    // Takes ownership of ctx, also when it fails (FFmpeg frees it on a failed open).
    [[nodiscard]] bool OpenInput(AVFormatContext* ctx, const char* name);
    void CheckMetadata();
    // Appends every frame the codec has ready; true even when a frame was damaged.
    bool ReceiveFrames(std::vector<float>& out);

    TDecoderOptions FOptions;
    TByteReader FReader;
    TAvioCustomPtr FIo; // declared before FFormat: freed after it
    TFormatPtr FFormat;
    TCodecPtr FCodec;
    TPacketPtr FPacket;
    TFramePtr FFrame;
    std::unique_ptr<TResampler> FResampler;
    int FStreamIndex = -1;
    TDecodedFormat FFormatInfo;
    std::vector<float> FPreroll; // the frames decoded while opening
    bool FEnded = false;
    std::atomic<bool> FOpening{false};
    std::int64_t FOpenDeadlineMs = 0; // NowMs() clock; set before FOpening

    std::uint64_t FBadPackets = 0;
    std::atomic<std::uint64_t> FConsumed{0};
    std::mutex FTitleLock; // FNewTitle: set by the decode thread, taken by any thread
    std::optional<std::string> FNewTitle;
};
