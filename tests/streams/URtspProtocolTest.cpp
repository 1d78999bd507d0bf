#include "streams/URtspProtocol.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> RtpPacket(std::uint8_t payloadType, bool marker,
                                    const std::vector<std::uint8_t>& payload,
                                    std::uint8_t csrc = 0) {
    std::vector<std::uint8_t> packet(12 + 4 * csrc + payload.size(), 0);
    packet[0] = static_cast<std::uint8_t>(0x80 | csrc);
    packet[1] = static_cast<std::uint8_t>(payloadType | (marker ? 0x80 : 0));
    std::copy(payload.begin(), payload.end(), packet.begin() + 12 + 4 * csrc);
    return packet;
}

// An ASF payload of the given flags (payload-format header) followed by data bytes.
std::vector<std::uint8_t> AsfPayload(std::uint8_t flags, std::vector<std::uint8_t> data) {
    const std::size_t header = AsfPayloadHeaderLength(flags);
    std::vector<std::uint8_t> payload(header + data.size(), 0);
    payload[0] = flags;
    std::copy(data.begin(), data.end(), payload.begin() + static_cast<std::ptrdiff_t>(header));
    return payload;
}

} // namespace

TEST(RtspProtocol, StatusLines) {
    struct TCase {
        const char* Line;
        std::uint32_t Code;
        const char* Text;
    };
    const TCase cases[] = {{"RTSP/1.0 200 OK", 200, "OK"},
                           {"RTSP/1.0  454  Session Not Found ", 454, "Session Not Found"},
                           {"RTSP/1.0 100", 100, ""},
                           {"RTSP/1.0 abc OK", 0, "OK"},
                           {"garbage", 0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        std::uint32_t code = 1;
        std::string text = "x";
        DecodeStatus(c.Line, code, text);
        EXPECT_EQ(code, c.Code);
        EXPECT_EQ(text, c.Text);
    }
}

TEST(RtspProtocol, RequestCarriesOnlyTheHeadersThatApply) {
    EXPECT_EQ(BuildRtspRequest("describe", "rtsp://h/a", 1, "", "", 0, {}),
              (std::vector<std::string>{"DESCRIBE rtsp://h/a RTSP/1.0", "CSeq: 1", ""}));
    EXPECT_EQ(BuildRtspRequest("SETUP", "rtsp://h/a/audio", 2, "123", "Tunelark", 5,
                               {"Transport: RTP/AVP;unicast;client_port=52000-52001"}),
              (std::vector<std::string>{"SETUP rtsp://h/a/audio RTSP/1.0", "CSeq: 2",
                                        "Session: 123", "User-Agent: Tunelark", "Content-Length: 5",
                                        "Transport: RTP/AVP;unicast;client_port=52000-52001", ""}));
    // A line break smuggled into a value cannot start a header of its own.
    const auto lines = BuildRtspRequest("OPTIONS", "rtsp://h/\r\nEvil: 1", 3, "", "", 0, {});
    EXPECT_EQ(lines[0], "OPTIONS rtsp://h/  Evil: 1 RTSP/1.0");
}

TEST(RtspProtocol, ReplyHeadersUpdateTheSession) {
    TRtspSessionState state;
    const auto lines =
        FoldHeaderLines({"CSeq: 7", "Session: 12345678;timeout=60", "Public: DESCRIBE, SETUP,",
                         "\tTEARDOWN, PLAY", "Content-Length: 12", "com.ses.streamID: 9",
                         "Transport: RTP/AVP;unicast;server_port=5000-5001", "Server: WMServer/9.1",
                         "no colon here"});
    EXPECT_EQ(ApplyReplyHeaders(lines, state), 12);
    EXPECT_EQ(state.CSeq, 7);
    EXPECT_EQ(state.Session, "12345678");
    EXPECT_EQ(state.RTSPTimeOut, 60);
    EXPECT_EQ(state.PublicOptions, "DESCRIBE, SETUP, TEARDOWN, PLAY");
    EXPECT_EQ(state.StreamID, "9");
    EXPECT_EQ(state.Transport, "RTP/AVP;unicast;server_port=5000-5001");
    EXPECT_EQ(state.Server, "WMServer/9.1");

    // Without ";timeout=" the time-out stays; a time-out that is not a number gives 10 s.
    EXPECT_EQ(ApplyReplyHeaders({"Session: 42"}, state), 0);
    EXPECT_EQ(state.Session, "42");
    EXPECT_EQ(state.RTSPTimeOut, 60);
    EXPECT_EQ(ApplyReplyHeaders({"session: 43;TIMEOUT=x", "Content-Length: lots"}, state), -1);
    EXPECT_EQ(state.RTSPTimeOut, 10);
    EXPECT_EQ(KeepAliveIntervalMs(30), 27000U);
    EXPECT_EQ(KeepAliveIntervalMs(60), 54000U);
    // A huge time-out must not wrap around to a keep-alive every 0 ms.
    EXPECT_EQ(KeepAliveIntervalMs(1073741824), 3240000U);
    EXPECT_EQ(KeepAliveIntervalMs(INT32_MAX), 3240000U);
    EXPECT_EQ(KeepAliveIntervalMs(1), 900U);
    EXPECT_EQ(ApplyReplyHeaders({"Session: 44;timeout=1073741824"}, state), 0);
    EXPECT_EQ(KeepAliveIntervalMs(state.RTSPTimeOut), 3240000U);
}

TEST(RtspProtocol, DescriptionGivesStreamsPacketSizeAndHeader) {
    const auto description =
        ParseAsfDescription("v=0\r\na=maxps:3200\r\nm=audio 0 RTP/AVP 96\r\na=control:audio\r\n"
                            "a=pgmpu:data:application/vnd.ms.wms-hdr.asfv1;base64,TWFu\r\n");
    EXPECT_TRUE(description.HasAudio);
    EXPECT_FALSE(description.HasVideo);
    EXPECT_EQ(description.MaxPacketSize, 3200U);
    EXPECT_EQ(description.AsfHeader, (std::vector<std::uint8_t>{'M', 'a', 'n'}));

    // Lies and damage: a huge or missing packet size gives the default, bad Base64 no header.
    const auto hostile = ParseAsfDescription("a=maxps:4000000000\na=control:video\n"
                                             "a=x:asfv1;base64,!!!!\n");
    EXPECT_EQ(hostile.MaxPacketSize, kAsfDefaultPacketSize);
    EXPECT_TRUE(hostile.HasVideo);
    EXPECT_TRUE(hostile.AsfHeader.empty());
}

TEST(RtspProtocol, PresentationUrl) {
    EXPECT_EQ(RtspPresentationUrl("mms://radio.example/live?user=1"), "rtsp://radio.example/live");
    EXPECT_EQ(RtspPresentationUrl("http://radio.example:8080/a"), "rtsp://radio.example:8080/a");
    EXPECT_EQ(RtspPresentationUrl("rtsp://h/x"), "rtsp://h/x");
}

TEST(RtpAsfReassembler, JoinsFragmentsPadsToThePacketSizeAndPassesOtherTypes) {
    EXPECT_EQ(AsfPayloadHeaderLength(0x40 | 0x20 | 0x10), 12U);
    TRtpAsfReassembler reassembler(16);
    std::vector<std::vector<std::uint8_t>> delivered;
    const auto deliver = [&](std::span<const std::uint8_t> packet) {
        delivered.emplace_back(packet.begin(), packet.end());
    };
    reassembler.Feed(RtpPacket(96, false, AsfPayload(0x40, {1, 2})), deliver);
    reassembler.Feed(RtpPacket(96, false, AsfPayload(0x20, {3}), 2), deliver);
    EXPECT_TRUE(delivered.empty());
    reassembler.Feed(RtpPacket(96, true, AsfPayload(0x08 | 0x10, {4, 5})), deliver);
    ASSERT_EQ(delivered.size(), 1U);
    EXPECT_EQ(delivered[0],
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(reassembler.Pending(), 0U);

    reassembler.Feed(RtpPacket(14, false, {9, 9}), deliver);
    ASSERT_EQ(delivered.size(), 2U);
    EXPECT_EQ(delivered[1], (std::vector<std::uint8_t>{9, 9}));
}

TEST(RtpAsfReassembler, HostileDatagramsAreDroppedWithinBoundedMemory) {
    TRtpAsfReassembler reassembler(16);
    int delivered = 0;
    const auto deliver = [&](std::span<const std::uint8_t>) { ++delivered; };
    reassembler.Feed(std::vector<std::uint8_t>(11, 0x80), deliver); // shorter than RTP
    reassembler.Feed(RtpPacket(96, true, {}, 0x0F), deliver);       // CSRCs past the end
    reassembler.Feed(RtpPacket(96, true, {0x38, 0, 0}), deliver);   // header past the end
    auto tooShort = RtpPacket(96, true, {});
    tooShort[0] = 0x8F;
    reassembler.Feed(tooShort, deliver);
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(reassembler.Dropped(), 4U);

    // Fragments without a marker beyond the packet size: the packet goes, up to its marker.
    for (int i = 0; i < 10; ++i) {
        reassembler.Feed(RtpPacket(96, false, AsfPayload(0, std::vector<std::uint8_t>(10, 1))),
                         deliver);
        EXPECT_LE(reassembler.Pending(), 16U);
    }
    reassembler.Feed(RtpPacket(96, true, AsfPayload(0, {2})), deliver);
    EXPECT_EQ(delivered, 0);
    reassembler.Feed(RtpPacket(96, true, AsfPayload(0, {3})), deliver);
    EXPECT_EQ(delivered, 1);
    // A whole packet larger than the packet size breaks it: dropped, not passed on longer.
    reassembler.Feed(RtpPacket(96, true, AsfPayload(0x40, std::vector<std::uint8_t>(17, 4))),
                     deliver);
    EXPECT_EQ(delivered, 1);
}

namespace {

// An ASF header object holding a stream properties stand-in and the file properties.
std::vector<std::uint8_t> AsfHeader(std::uint32_t minPacket, std::uint32_t maxPacket,
                                    std::uint32_t bitRate) {
    const auto little = [](std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    std::vector<std::uint8_t> other(16, 0x11); // an object of another kind first
    little(other, 40, 8);
    other.resize(40, 0);
    std::vector<std::uint8_t> file = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                      0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    little(file, 104, 8);
    file.resize(92, 0);
    little(file, minPacket, 4);
    little(file, maxPacket, 4);
    little(file, bitRate, 4);
    std::vector<std::uint8_t> header = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    little(header, 30 + other.size() + file.size(), 8);
    little(header, 2, 4);
    header.push_back(1);
    header.push_back(2);
    header.insert(header.end(), other.begin(), other.end());
    header.insert(header.end(), file.begin(), file.end());
    return header;
}

std::string Base64Of(const std::vector<std::uint8_t>& bytes) {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                                (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

} // namespace

// The ASF header's own packet size wins over a "maxps" that differs: padding every packet to a
// lied-about size inflated 320 kB of packets into 6.5 MB.
TEST(RtspProtocol, TheAsfHeaderGivesThePacketSizeAndBitRate) {
    const auto header = AsfHeader(3200, 3200, 64000);
    EXPECT_EQ(ReadAsfFileProperties(header).PacketSize, 3200U);
    EXPECT_EQ(ReadAsfFileProperties(header).MaxBitRate, 64000U);
    const auto description = ParseAsfDescription(
        "a=maxps:65000\r\na=pgmpu:data:application/vnd.ms.wms-hdr.asfv1;base64," +
        Base64Of(header) + "\r\na=control:audio\r\n");
    EXPECT_EQ(description.MaxPacketSize, 3200U);
    EXPECT_EQ(description.MaxBitRate, 64000U);
    // Damaged headers tell nothing: "maxps" stands.
    auto cut = header;
    cut.resize(cut.size() - 10);
    for (const auto& damaged : {AsfHeader(100, 3200, 1), AsfHeader(0, 0, 1),
                                AsfHeader(70000, 70000, 1), cut, std::vector<std::uint8_t>(200)}) {
        EXPECT_EQ(ReadAsfFileProperties(damaged).PacketSize, 0U);
        EXPECT_EQ(ParseAsfDescription("a=maxps:1000\na=x:asfv1;base64," + Base64Of(damaged))
                      .MaxPacketSize,
                  1000U);
    }
}

TEST(RtpRateBound, PassesABurstThenTwiceTheBitRate) {
    TRtpRateBound bound(64000); // 8000 bytes a second, 16000 passed
    EXPECT_TRUE(bound.Take(kRtpBurstBytes, 0));
    EXPECT_FALSE(bound.Take(1, 0));
    EXPECT_TRUE(bound.Take(16000, 1000));
    EXPECT_FALSE(bound.Take(100, 1000));
    EXPECT_TRUE(bound.Take(16000, 2000));
    EXPECT_EQ(bound.Dropped(), 101U);
    // Unknown or absurd rates: 320 kbit/s, and never above 4 Mbit/s.
    TRtpRateBound unknown(0);
    EXPECT_TRUE(unknown.Take(kRtpBurstBytes + 80000, 1000));
    EXPECT_FALSE(unknown.Take(1, 1000));
    TRtpRateBound absurd(0xFFFFFFFF);
    EXPECT_TRUE(absurd.Take(kRtpBurstBytes + 1000000, 1000));
    EXPECT_FALSE(absurd.Take(1, 1000));
}
