#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "streams/UBaseStream.h"
#include "streams/UStreamConnection.h"

// An ICY/HTTP(S) station: resolves a .m3u/.m3u8/.pls address, sends the ICY request, follows up to
// two redirects, reads the reply headers, locks on the first MP3 or ADTS frame and delivers the
// audio without the metadata blocks in chunks of at most kMaxChunk bytes, keeping the title and
// URL of the latest metadata block. No reconnection inside: after a failed start or once the peer
// closes, Ended() turns true and the thread ends; the owner reconnects with a new source.

// Reply headers; only MetaInterVal drives behaviour.
struct TICYData {
    std::int32_t MetaInterVal = 0; // audio bytes between metadata blocks; 0 = none
    std::string Genre;
    std::string Station;
    std::string StationUrl;
    std::string Description;
    std::string Content; // content type, trimmed and lower-cased
};

inline constexpr std::size_t kStreamBufferSize = 65536;
inline constexpr std::int32_t kMaxChunk = 16384;
inline constexpr std::int32_t kReplyTimeoutMs = 2000;
inline constexpr std::int32_t kHeaderReadTimeoutMs = 500;
// Once streaming, a read waits up to a second for a whole chunk: a station of 128 kbit/s or less
// then wakes its thread about once a second. Stopping does not wait for it: the connection ends a
// read at once when the source's stop is requested.
inline constexpr std::int32_t kStreamReadTimeoutMs = 1000;
inline constexpr std::string_view kStreamAgent = "HbbTV 1.1.1 NSPlayer/7.0.0.1956";
inline constexpr std::string_view kProbeAgent = "Mozilla/4.0";

// The request for url: GET line, range, ICY metadata, agent and "Host:" + host, CR LF each,
// then an empty line. Also gives the host, the port (default 80, 443 for https) and whether
// TLS is used.
struct TStreamRequest {
    std::string Text;
    std::string Host;
    std::string Port;
    bool Tls = false;
};
[[nodiscard]] TStreamRequest BuildStreamRequest(std::string_view url, std::string_view agent);

// Frame headers at the start of bytes (4 for MP3 Layer III, 7 for ADTS); true and info filled
// when the header is valid.
[[nodiscard]] bool ParseMp3Header(std::span<const std::uint8_t> bytes, TAudioInfo& info);
[[nodiscard]] bool ParseAdtsHeader(std::span<const std::uint8_t> bytes, TAudioInfo& info);
// Reads the reply header block (without the blank line) into data.
void ParseIcyHeaders(std::string_view block, TICYData& data);
// The value of key in an ICY metadata text ("StreamTitle='…';"); empty when absent.
[[nodiscard]] std::string ExtractMetaValue(std::string_view text, std::string_view key);
// Status code of a reply packet: the three characters after the first blank; -1 when unreadable.
[[nodiscard]] std::int32_t ReplyStatus(std::string_view reply);
// The redirect target of a 201/3xx reply ("location:" up to CR, trimmed), resolved against the
// address it came from when it has no scheme; nullopt when the reply has none.
[[nodiscard]] std::optional<std::string> ReplyLocation(std::string_view reply,
                                                       std::string_view from);

// Stream address in a playlist (.m3u, .m3u8 or .pls address; the content decides the format):
// its first http or https entry, the only kinds this reader speaks. nullopt when the playlist
// cannot be downloaded or has no such entry.
// A stop requested on stop ends the download at once, as a failure.
[[nodiscard]] std::optional<std::string> ResolveM3U(std::string_view url,
                                                    std::stop_token stop = {});
[[nodiscard]] std::optional<std::string> ResolvePLS(std::string_view url,
                                                    std::stop_token stop = {});
// The same, from a playlist text downloaded from baseUrl (relative entries resolve against it).
[[nodiscard]] std::optional<std::string> ResolvePlaylistText(std::string_view text,
                                                             std::string_view baseUrl = {});

// The server's content type for url (up to two redirects); empty on any failure. Blocking; a
// stop requested on stop ends a connect under way.
[[nodiscard]] std::string GetContentType(std::string_view url, std::stop_token stop = {});
// True for rtsp/mms addresses, by the address alone.
[[nodiscard]] bool HasWindowsMediaScheme(std::string_view url);
// True for rtsp/mms addresses and for servers that send an "ms-asf" content type. Blocking.
[[nodiscard]] bool IsWindowsMediaSource(std::string_view url);

class TShoutcastStream final : public TBaseStream {
public:
    // The thread starts at once; without ownThread the owner calls Run on a thread of its own.
    TShoutcastStream(std::string url, TDataCallback callback, bool ownThread = true);
    ~TShoutcastStream() override;

    // Under the lock; GetStreamTitle also clears Updated.
    [[nodiscard]] std::string GetStreamTitle() override;
    [[nodiscard]] std::string GetStreamURL() override;
    [[nodiscard]] TAudioType GetAudioType() const override;
    [[nodiscard]] std::uint32_t GetBytesPerSec() const override { return AudioInfo().BytesPerSec; }
    [[nodiscard]] bool TitleKnown() const override { return FTitleKnown.load(); }

    // Snapshots, written by the worker before Connected turns true.
    [[nodiscard]] TAudioInfo AudioInfo() const;
    [[nodiscard]] TICYData ICYData() const;
    [[nodiscard]] bool Updated() const { return FUpdated.load(); }

protected:
    void Execute(std::stop_token stop) override;

private:
    [[nodiscard]] bool OpenStream(std::string url, std::stop_token stop);
    [[nodiscard]] bool ReadHeaders();
    [[nodiscard]] bool ReadMetaBlock();
    [[nodiscard]] bool FindMp3Sync();
    [[nodiscard]] bool FindAdtsSync();
    [[nodiscard]] bool FindSync(bool adts);
    void FillBuffer(std::size_t n);
    std::size_t EnsureBuffered(std::size_t n);
    void DiscardBuffered(std::size_t n);

    std::unique_ptr<IStreamConnection> FSocket;
    TICYData FICYData;
    TAudioInfo FAudioInfo;
    std::vector<std::uint8_t> FBuffer;
    std::size_t FBufPos = 0;
    // Guards FStreamTitle and FStreamURL; held during every callback, which reads them again.
    mutable std::recursive_mutex FLock;
    std::int32_t FMetaCount = -1;
    std::atomic<bool> FUpdated{false};
    std::atomic<bool> FTitleKnown{false};
    std::int32_t FReadTimeout = kHeaderReadTimeoutMs;
};
