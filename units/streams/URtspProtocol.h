#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The text of RTSP/1.0 as a Windows Media radio server speaks it, and the ASF-over-RTP payload
// format: requests, replies, the SDP description and the reassembly of ASF data packets. Pure
// code over bytes and text, any thread; the sockets are in platform/URTSPSend and
// platform/URTSPClient. Everything here reads hostile input: sizes are bounded below.

// Limits on what a server may send before the reply or packet is refused.
inline constexpr std::size_t kRtspMaxLine = 8192;            // bytes of one status/header line
inline constexpr std::size_t kRtspMaxHeaderLines = 256;      // header lines of one reply
inline constexpr std::int64_t kRtspMaxBody = 1024 * 1024;    // bytes of a reply body
inline constexpr int kRtspMaxInterimReplies = 8;             // "100" replies before the real one
inline constexpr std::uint32_t kAsfDefaultPacketSize = 1600; // "maxps" when none is given
inline constexpr std::uint32_t kAsfMaxPacketSize = 65000;    // larger "maxps" values are refused

// What a session keeps from the replies it read; persists across requests.
struct TRtspSessionState {
    std::int32_t CSeq = 0;
    std::string PublicOptions;
    std::int32_t RTSPTimeOut = 60; // seconds
    std::string Server;
    std::string Session;
    std::string StreamID;
    std::string Transport;
};

// "RTSP/1.0 200 OK": code 200, text "OK". A code that is not a number gives 0.
void DecodeStatus(std::string_view line, std::uint32_t& code, std::string& text);

// The lines of a request: the request line (method in capitals, the URL as given, "RTSP/1.0"),
// "CSeq" (when cSeq > 0), "Session" (when not empty), "User-Agent" (when not empty),
// "Content-Length" (when bodySize > 0), then the caller's headers and an empty line.
[[nodiscard]] std::vector<std::string>
BuildRtspRequest(std::string_view method, std::string_view url, std::int32_t cSeq,
                 std::string_view session, std::string_view userAgent, std::size_t bodySize,
                 const std::vector<std::string>& callerHeaders);

// Joins folded header lines: a line that, with its tabs made blanks, starts with a blank, '"',
// ':' or '=' is trimmed and appended to the line before it after one blank.
[[nodiscard]] std::vector<std::string> FoldHeaderLines(const std::vector<std::string>& lines);
// Applies the recognised headers (CSeq, Session with its ";timeout=", Public, Content-Length,
// com.ses.streamID, Transport, Server) to state. Returns the announced body length: 0 when none
// is announced, -1 when the value is not a number.
[[nodiscard]] std::int64_t ApplyReplyHeaders(const std::vector<std::string>& lines,
                                             TRtspSessionState& state);

// What the File Properties Object of an ASF header tells: the size of every data packet (its
// minimum and maximum packet sizes, which a stream of fixed-size packets gives alike) and the
// maximum bit rate of all its streams, bit/s. Zero for what the header does not hold or holds
// damaged (sizes that differ, or are 0 or above kAsfMaxPacketSize).
struct TAsfFileProperties {
    std::uint32_t PacketSize = 0;
    std::uint32_t MaxBitRate = 0;
};
[[nodiscard]] TAsfFileProperties ReadAsfFileProperties(std::span<const std::uint8_t> header);

// What the SDP description of an ASF presentation tells. The packet size is the ASF header's
// when it has one (the decoder parses the stream by it, so a "maxps" that differs is a lie),
// else "maxps".
struct TAsfDescription {
    bool HasAudio = false;
    bool HasVideo = false;
    std::uint32_t MaxPacketSize = kAsfDefaultPacketSize;
    std::uint32_t MaxBitRate = 0;        // bit/s from the ASF header; 0 when unknown
    std::vector<std::uint8_t> AsfHeader; // empty when absent or not valid Base64
};
[[nodiscard]] TAsfDescription ParseAsfDescription(std::string_view sdp);

// The presentation address of a station address: the scheme (mms, mmsh, http...) becomes
// "rtsp" and everything from the first "?" on goes.
[[nodiscard]] std::string RtspPresentationUrl(std::string_view url);
// Longest session time-out taken from a server: a larger one would only let a dead session
// linger, and in ms it would overflow the timer.
inline constexpr std::int32_t kMaxRtspTimeOutSeconds = 3600;
// The keep-alive interval for a session time-out: 90 % of it, in ms (at least 900 ms, at most
// 90 % of an hour).
[[nodiscard]] constexpr std::uint32_t KeepAliveIntervalMs(std::int32_t timeoutSeconds) {
    if (timeoutSeconds <= 0) {
        return 54000U;
    }
    return static_cast<std::uint32_t>(std::min(timeoutSeconds, kMaxRtspTimeOutSeconds)) * 900U;
}

// Length of the ASF payload-format header that starts with flags: 4, plus 4 for each of the
// flags 0x20, 0x10 and 0x08.
[[nodiscard]] constexpr std::size_t AsfPayloadHeaderLength(std::uint8_t flags) {
    return 4 + ((flags & 0x20) != 0 ? 4 : 0) + ((flags & 0x10) != 0 ? 4 : 0) +
           ((flags & 0x08) != 0 ? 4 : 0);
}

// Rebuilds ASF data packets from RTP datagrams of payload type 96: fragments are joined until
// a datagram with the marker, then the packet (padded with zeros to the packet size when
// shorter: servers leave out a packet's padding) is delivered. Datagrams of other payload types
// are delivered as they come. A datagram too short for its headers is dropped; fragments beyond
// the packet size drop the packet being built, which breaks the announced size. Memory stays
// within one packet size. One thread at a time.
class TRtpAsfReassembler {
public:
    using TDeliver = std::function<void(std::span<const std::uint8_t>)>;

    explicit TRtpAsfReassembler(std::uint32_t packetSize);
    void Feed(std::span<const std::uint8_t> datagram, const TDeliver& deliver);
    [[nodiscard]] std::size_t Pending() const { return FPending.size(); }
    [[nodiscard]] std::size_t Dropped() const { return FDropped; }

private:
    std::uint32_t FPacketSize;
    std::vector<std::uint8_t> FPending;
    bool FOverflowed = false; // the packet being built overflowed: skip to its marker
    std::size_t FDropped = 0;
};

// What a station's RTP stream may pass on: a burst, then kRtpRateFactor times the stream's
// announced bit rate (kRtpUnknownBitRate when it announces none, at most kRtpMaxBitRate), so a
// flood or packets padded beyond their worth never fill the disk. Bytes beyond are dropped and
// counted. One thread at a time.
inline constexpr std::uint64_t kRtpBurstBytes = 1024 * 1024;
inline constexpr std::uint64_t kRtpRateFactor = 2;
inline constexpr std::uint32_t kRtpUnknownBitRate = 320000;
inline constexpr std::uint32_t kRtpMaxBitRate = 4000000;

class TRtpRateBound {
public:
    explicit TRtpRateBound(std::uint32_t bitRate = 0)
        : FBytesPerSecond(static_cast<std::uint64_t>(bitRate == 0
                                                         ? kRtpUnknownBitRate
                                                         : std::min(bitRate, kRtpMaxBitRate)) /
                          8 * kRtpRateFactor) {}
    // True when bytes more fit elapsedMs after the start (and they count from then on).
    [[nodiscard]] bool Take(std::size_t bytes, std::int64_t elapsedMs) {
        const std::uint64_t allowed =
            kRtpBurstBytes + FBytesPerSecond *
                                 static_cast<std::uint64_t>(std::max<std::int64_t>(elapsedMs, 0)) /
                                 1000;
        if (FPassed + bytes > allowed) {
            FDropped += bytes;
            return false;
        }
        FPassed += bytes;
        return true;
    }
    [[nodiscard]] std::uint64_t Dropped() const { return FDropped; }

private:
    std::uint64_t FBytesPerSecond;
    std::uint64_t FPassed = 0;
    std::uint64_t FDropped = 0;
};
