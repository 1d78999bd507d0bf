#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/UAudioEngine.h"

// Inputs and decoders of the engine: a byte FIFO between network and decoder, the network
// reader (HTTP/ICY through FFmpeg's protocols), and the FFmpeg demuxer/decoder.

// Bounded byte queue; one writer, one reader. Abort wakes both sides for good.
class TByteFifo {
public:
    explicit TByteFifo(std::size_t capacity) : FCapacity(capacity) {}

    // Blocks while full; false once aborted. Non-blocking writes grow past the capacity up to
    // kHardLimit and then drop (a pushing tuner thread must never wait on us).
    bool Write(std::span<const std::uint8_t> data, bool block);
    // Waits up to `wait` for data. >0 bytes read; 0 on time-out; -1 at the end or when aborted.
    std::int32_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait);
    void SetEof();
    void Abort();
    void SetCapacity(std::size_t capacity);
    [[nodiscard]] std::size_t Size() const;
    [[nodiscard]] std::size_t Capacity() const;
    [[nodiscard]] std::uint64_t TotalWritten() const;

    static constexpr std::size_t kHardLimit = 8 * 1024 * 1024;

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::uint8_t> FRing;
    std::size_t FHead = 0; // index of the oldest byte
    std::size_t FSize = 0;
    std::size_t FCapacity;
    std::uint64_t FTotal = 0;
    bool FEof = false;
    bool FAborted = false;
};

// Calls the caller's Read (StreamCreateFileUser) on a thread of its own, so that a Read that
// blocks holds neither the opener nor the decode thread past their waits. Reads are at most
// kPiece bytes; bytes a Read brings after its waiter gave up are kept for the next call.
class TUserReadPump {
public:
    using TRead = std::function<std::int32_t(std::span<std::uint8_t>)>;
    static constexpr std::size_t kPiece = 2048;

    TUserReadPump(TRead read, std::chrono::milliseconds linger);
    // Aborts, then waits up to `linger` for a running Read to return (the caller's Close is
    // meant to end it); past that the thread is let go and ends whenever that Read returns.
    ~TUserReadPump();
    TUserReadPump(const TUserReadPump&) = delete;
    TUserReadPump& operator=(const TUserReadPump&) = delete;

    // Any thread. Waits up to `wait`: >0 bytes, 0 = none yet (time-out, or Read gave 0),
    // -1 = Read failed or the pump was aborted.
    std::int32_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait);
    void Abort();

private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
    std::chrono::milliseconds FLinger;
    std::thread FThread;
};

// A blocking byte reader: >0 bytes, 0 = end of data, <0 = error or aborted.
using TByteReader = std::function<std::int32_t(std::span<std::uint8_t>)>;

// Cancellation shared by every blocking FFmpeg call of one channel. Interrupt() is FFmpeg's
// interrupt callback: true once aborted or when the current operation's deadline has passed.
struct TInterrupt {
    std::atomic<bool> Aborted{false};
    std::atomic<std::int64_t> DeadlineMs{0}; // steady clock ms; 0 = none
    void Arm(std::chrono::milliseconds timeout);
    void Disarm() { DeadlineMs = 0; }
    [[nodiscard]] bool Interrupted() const;
    static int Callback(void* self);
};

struct TDecodedFormat {
    std::uint32_t Rate = 0;  // source sample rate
    std::uint32_t Chans = 0; // channels delivered (1 or 2)
    std::uint32_t CType = kCTypeUnknown;
    std::uint32_t OrigRes = 0;
};

class IEngineDecoder {
public:
    virtual ~IEngineDecoder() = default;
    // Decodes a little more: appends interleaved float frames at the output rate with
    // Format().Chans channels. False at the end of the stream (or a fatal error).
    [[nodiscard]] virtual bool Decode(std::vector<float>& out) = 0;
    [[nodiscard]] virtual TDecodedFormat Format() const = 0;
    // "Artist - Title" (or the title) when a new title comment arrived since the last call.
    [[nodiscard]] virtual std::optional<std::string> TakeTitle() = 0;
    // Encoded bytes consumed so far.
    [[nodiscard]] virtual std::uint64_t BytesConsumed() const = 0;
    // Nominal bit rate in bits/s, 0 when unknown.
    [[nodiscard]] virtual std::uint32_t BitRate() const = 0;
};

struct TDecoderOptions {
    std::uint32_t OutRate = 44100;
    std::string FormatHint; // FFmpeg demuxer name ("mp3", "aac", "ogg"…); empty = probe
    std::string Name;       // address or path, used for probing and relative HLS segments
    TInterrupt* Interrupt = nullptr;
    std::chrono::milliseconds Timeout{2000};
};

// Demuxes the bytes of `reader` (never seeks). Nothing when no audio can be found.
[[nodiscard]] std::unique_ptr<IEngineDecoder> OpenFFmpegDecoder(TByteReader reader,
                                                                const TDecoderOptions& options);
// Lets FFmpeg open the address itself (local files, HLS, mmsh://, rtsp://).
[[nodiscard]] std::unique_ptr<IEngineDecoder>
OpenFFmpegUrl(const std::string& url, const TDecoderOptions& options, std::int64_t& size);

// Float interleaved resampling to a fixed rate and 1 or 2 channels.
class TResampler {
public:
    TResampler(std::uint32_t outRate, std::uint32_t outChans);
    ~TResampler();
    TResampler(const TResampler&) = delete;
    TResampler& operator=(const TResampler&) = delete;
    // planes: one pointer per plane (interleaved formats: one). format: an AVSampleFormat.
    bool Convert(const std::uint8_t* const* planes, int frames, int format, std::uint32_t rate,
                 std::uint32_t chans, std::vector<float>& out);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// An HTTP(S)/ICY connection read through FFmpeg's protocols: redirects, certificate checks,
// icy-metaint blocks removed (the titles are reported), time-out on every read.
class TNetConnection {
public:
    ~TNetConnection();
    TNetConnection(const TNetConnection&) = delete;
    TNetConnection& operator=(const TNetConnection&) = delete;

    [[nodiscard]] static std::unique_ptr<TNetConnection>
    Open(const std::string& url, TInterrupt& interrupt, std::chrono::milliseconds timeout);

    // Blocks up to the time-out. >0 bytes, 0 = end of stream, <0 = failure or abort.
    std::int32_t Read(std::span<std::uint8_t> buffer);
    // The last ICY metadata block ("StreamTitle='…';"), when it changed since the last call.
    [[nodiscard]] std::optional<std::string> TakeMetadata();
    [[nodiscard]] std::string MimeType() const;
    [[nodiscard]] std::string IcyHeaders() const;
    [[nodiscard]] std::string Location() const; // the address after redirects

private:
    TNetConnection() = default;
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Entries of an .m3u/.pls playlist text (absolute http/https/mms/rtsp addresses only).
[[nodiscard]] std::vector<std::string> ParsePlaylist(std::string_view text);
// Whether the bytes look like a playlist text rather than audio.
[[nodiscard]] bool LooksLikePlaylist(std::string_view mime, std::string_view url,
                                     std::span<const std::uint8_t> head);
[[nodiscard]] bool LooksLikeHls(std::string_view mime, std::string_view url,
                                std::span<const std::uint8_t> head);
// FFmpeg demuxer for a content type, "" when unknown.
[[nodiscard]] std::string FormatForMime(std::string_view mime);
