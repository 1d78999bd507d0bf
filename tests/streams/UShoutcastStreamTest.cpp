#include "streams/UShoutcastStream.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "UTlsTestServer.h"
#include "core/UPlaylist.h"
#include "streams/platform/UStreamSocket.h"
#include "support/UPlaylistCases.h"
#include "support/UTestFiles.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (const int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// Collects what a source delivers; the callback runs on the source's thread.
struct TSink {
    std::mutex Lock;
    std::string Data;
    std::vector<std::string> TitlesSeen;
    TShoutcastStream* Source = nullptr;
    int Calls = 0;
    int LargestChunk = 0;

    TDataCallback Callback() {
        return [this](const std::uint8_t* buffer, std::int32_t size) {
            std::lock_guard guard(Lock);
            Data.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
            ++Calls;
            LargestChunk = std::max(LargestChunk, size);
            if (Source != nullptr) {
                // Re-entry: the lock is held during the call, the recorder reads the title here.
                TitlesSeen.push_back(Source->GetStreamTitle());
            }
        };
    }
    std::string Snapshot() {
        std::lock_guard guard(Lock);
        return Data;
    }
};

// audio cut into metaInt pieces with a metadata block after each; titles[i] for block i (the
// last one repeats).
std::string IcyWire(const std::string& audio, std::size_t metaInt,
                    const std::vector<std::string>& titles) {
    std::string wire;
    std::size_t block = 0;
    for (std::size_t at = 0; at < audio.size(); at += metaInt) {
        wire += audio.substr(at, metaInt);
        if (at + metaInt <= audio.size()) {
            const std::string& title = titles[std::min(block, titles.size() - 1)];
            wire += title.empty() ? std::string(1, '\0') : IcyMetaBlock(title);
            ++block;
        }
    }
    return wire;
}

std::string IcyHead(std::size_t metaInt, const std::string& status = "ICY 200 OK") {
    return status +
           "\r\ncontent-type: audio/mpeg\r\nicy-name: Test Radio\r\nicy-genre: Pop\r\n"
           "icy-metaint:" +
           std::to_string(metaInt) + "\r\n\r\n";
}

// Serves bytes up to the end of the reply head in one write (one packet, as servers do), the
// rest in uneven pieces, then closes.
TTestHandler RawStream(std::string bytes) {
    return [bytes](const TTestRequest&, TTestConnection& connection) {
        const std::size_t pieces[] = {1, 700, 5000, 13, 16000, 333};
        const auto headEnd = bytes.find("\r\n\r\n");
        const std::size_t head =
            headEnd == std::string::npos ? std::min<std::size_t>(bytes.size(), 1000) : headEnd + 4;
        if (!connection.Write(std::string_view(bytes).substr(0, head)) || !connection.Wait(5ms)) {
            return;
        }
        std::size_t at = head;
        for (std::size_t i = 0; at < bytes.size(); ++i) {
            const std::size_t n = std::min(pieces[i % std::size(pieces)], bytes.size() - at);
            if (!connection.Write(std::string_view(bytes).substr(at, n))) {
                return;
            }
            at += n;
            if (i % 8 == 0 && !connection.Wait(1ms)) {
                return;
            }
        }
    };
}

std::string LongAudio() {
    std::string audio;
    for (int i = 0; i < 4; ++i) {
        audio += TestMp3Bytes();
    }
    return audio;
}

class ShoutcastStreamLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        if (TestMp3Bytes().empty()) {
            GTEST_SKIP() << "ffmpeg missing";
        }
    }
    TTestHttpServer FServer;
};

} // namespace

TEST(ShoutcastStream, BuildsTheRequestLinesExactly) {
    const TStreamRequest request =
        BuildStreamRequest("http://radio.example:8000/live?x=1", kStreamAgent);
    EXPECT_EQ(request.Text,
              "GET /live?x=1 HTTP/1.1\r\nRange: bytes=0-\r\nIcy-MetaData: 1\r\n"
              "User-Agent: HbbTV 1.1.1 NSPlayer/7.0.0.1956\r\nHost:radio.example\r\n\r\n");
    EXPECT_EQ(request.Port, "8000");
    EXPECT_FALSE(request.Tls);
    const TStreamRequest plain = BuildStreamRequest("http://radio.example", kProbeAgent);
    EXPECT_TRUE(plain.Text.starts_with("GET / HTTP/1.1\r\n"));
    EXPECT_NE(plain.Text.find("User-Agent: Mozilla/4.0\r\n"), std::string::npos);
    EXPECT_EQ(plain.Port, "80");
    const TStreamRequest secure = BuildStreamRequest("https://radio.example/a", kStreamAgent);
    EXPECT_TRUE(secure.Tls);
    EXPECT_EQ(secure.Port, "443");
}

TEST(ShoutcastStream, ParsesFrameHeaders) {
    TAudioInfo info;
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, joint stereo.
    ASSERT_TRUE(ParseMp3Header(Bytes({0xFF, 0xFB, 0x90, 0x44}), info));
    EXPECT_EQ(info.FrameSize, 417);
    EXPECT_EQ(info.BytesPerSec, 16000U);
    EXPECT_EQ(info.Samplerate, 44100U);
    EXPECT_EQ(info.SamplesPerFrame, 1152);
    EXPECT_EQ(info.Channels, 2U);
    EXPECT_EQ(info.MPEGMode, TMPEGAudioMode::amJointStereo);
    ASSERT_TRUE(ParseMp3Header(Bytes({0xFF, 0xFB, 0x92, 0xC4}), info));
    EXPECT_EQ(info.FrameSize, 418);
    EXPECT_EQ(info.Channels, 1U);
    // MPEG-2 at 64 kbit/s, 22.05 kHz: 576 samples.
    ASSERT_TRUE(ParseMp3Header(Bytes({0xFF, 0xF3, 0x80, 0x00}), info));
    EXPECT_EQ(info.MPEGVersion, TMPEGVersion::Version2);
    EXPECT_EQ(info.SamplesPerFrame, 576);
    EXPECT_EQ(info.Samplerate, 22050U);

    for (const auto& bad : {Bytes({0xFF, 0xFD, 0x90, 0x44}), // Layer II
                            Bytes({0xFF, 0xEB, 0x90, 0x44}), // reserved version
                            Bytes({0xFF, 0xFB, 0x00, 0x44}), // free format
                            Bytes({0xFF, 0xFB, 0xF0, 0x44}), // bad bit rate
                            Bytes({0xFF, 0xFB, 0x9C, 0x44}), // bad sample rate
                            Bytes({0xFE, 0xFB, 0x90, 0x44}), Bytes({0xFF, 0xFB, 0x90})}) {
        EXPECT_FALSE(ParseMp3Header(bad, info));
    }

    // ADTS, 44.1 kHz stereo, frame length 371: 15,977.6 bytes/s rounds to 15,978.
    const int len = 371;
    ASSERT_TRUE(ParseAdtsHeader(Bytes({0xFF, 0xF1, 0x50, 0x80 | ((len >> 11) & 3),
                                       (len >> 3) & 0xFF, (len & 7) << 5, 0xFC}),
                                info));
    EXPECT_EQ(info.BytesPerSec, 15978U);
    EXPECT_EQ(info.FrameSize, 371);
    EXPECT_EQ(info.Channels, 2U);
    EXPECT_EQ(info.AudioType, TAudioType::atAAC);
    // Channel configuration 0 counts as two channels.
    ASSERT_TRUE(ParseAdtsHeader(Bytes({0xFF, 0xF1, 0x50, 0x00, 0x2E, 0x60, 0xFC}), info));
    EXPECT_EQ(info.MPEGMode, TMPEGAudioMode::amDualChannel);
    EXPECT_EQ(info.Channels, 2U);
    EXPECT_FALSE(ParseAdtsHeader(Bytes({0xFF, 0xF1, 0x74, 0x80, 0x2E, 0x60, 0xFC}), info));
    EXPECT_FALSE(ParseAdtsHeader(Bytes({0xFF, 0xF1, 0x50, 0x80, 0x00, 0xE0, 0xFC}), info));
}

TEST(ShoutcastStream, ParsesReplyHeadersAndMetadata) {
    TICYData data;
    ParseIcyHeaders(
        "ICY 200 OK\r\nContent-Type:  Audio/MPEG \r\ncontent-type: text/html\r\n"
        "icy-metaint:   16000\r\nicy-name:Radio: X\r\nicy-URL:http://x\r\nicy-genre:Pop",
        data);
    EXPECT_EQ(data.Content, "audio/mpeg");
    EXPECT_EQ(data.MetaInterVal, 16000);
    EXPECT_EQ(data.Station, "Radio= X");
    EXPECT_EQ(data.StationUrl, "http=//x");
    EXPECT_EQ(data.Genre, "Pop");
    for (const char* hostile :
         {"icy-metaint:-16", "icy-metaint:12ab", "icy-metaint:99999999999", "icy-metaint:"}) {
        TICYData other;
        ParseIcyHeaders(hostile, other);
        EXPECT_EQ(other.MetaInterVal, 0) << hostile;
    }

    EXPECT_EQ(ExtractMetaValue("StreamTitle='AC/DC - Back in Black';StreamUrl='';", "StreamTitle"),
              "AC/DC - Back in Black");
    EXPECT_EQ(ExtractMetaValue("StreamTitle='a;b';", "StreamTitle"), "a;b");
    EXPECT_EQ(ExtractMetaValue("StreamTitle='x';", "StreamUrl"), "");
    EXPECT_EQ(ExtractMetaValue("StreamTitle", "StreamTitle"), "");

    EXPECT_EQ(ReplyStatus("ICY 200 OK"), 200);
    EXPECT_EQ(ReplyStatus("HTTP/1.1 302 Found"), 302);
    EXPECT_EQ(ReplyStatus("garbage"), -1);
    EXPECT_EQ(ReplyStatus("HTTP/1.1 2x0"), -1);
    EXPECT_EQ(ReplyStatus("HTTP/1.1 20"), -1);
    EXPECT_EQ(ReplyLocation("HTTP/1.1 302\r\nLOCATION:  http://b/c \r\n", "http://a/"),
              "http://b/c");
    EXPECT_EQ(ReplyLocation("HTTP/1.1 302\r\nLocation: /other\r\n", "https://a:8/x/y"),
              "https://a:8/other");
    EXPECT_FALSE(ReplyLocation("HTTP/1.1 301\r\n\r\n", "http://a/"));
}

// The resolver agrees with the shared playlist reader: its address is the first http(s) entry.
TEST(ShoutcastStream, ResolvesPlaylistTextsAsThePlaylistReaderDoes) {
    for (const TPlaylistCase& c : PlaylistCases()) {
        SCOPED_TRACE(c.Name);
        std::optional<std::string> expected;
        for (const TPlaylistEntry& entry : c.Expected) {
            if (entry.Url.starts_with("http://") || entry.Url.starts_with("https://") ||
                entry.Url.starts_with("HTTPS://")) {
                expected = entry.Url;
                break;
            }
        }
        EXPECT_EQ(ResolvePlaylistText(c.Text, c.BaseUrl), expected);
    }
    // One relative line: the stream beside the playlist.
    EXPECT_EQ(ResolvePlaylistText("live.mp3\n", "http://a/dir/x.m3u"), "http://a/dir/live.mp3");
    EXPECT_FALSE(ResolvePlaylistText("live.mp3\n"));
    EXPECT_FALSE(ResolvePlaylistText("#EXTM3U\nrtsp://a/s\nmms://a/t\n"));
}

TEST(ShoutcastStream, RecognisesWindowsMediaAddressesWithoutProbing) {
    EXPECT_TRUE(IsWindowsMediaSource("RTSP://a/b"));
    EXPECT_TRUE(IsWindowsMediaSource("mms://a/b"));
    EXPECT_TRUE(IsWindowsMediaSource("mmsh://a/b"));
    EXPECT_TRUE(IsWindowsMediaSource("mmsu://a/b"));
}

TEST_F(ShoutcastStreamLoopback, DeliversExactlyTheAudioBetweenMetadataBlocks) {
    const std::string audio = LongAudio();
    for (const std::size_t metaInt : {std::size_t{16000}, std::size_t{4097}}) {
        const std::string path = "/s" + std::to_string(metaInt);
        FServer.Handle(path, RawStream(IcyHead(metaInt) +
                                       IcyWire(audio, metaInt, {"A - One", "", "B - Two"})));
        TSink sink;
        TShoutcastStream source(FServer.Url(path), sink.Callback());
        ASSERT_TRUE(WaitUntil([&] { return source.Ended(); })) << metaInt;
        EXPECT_TRUE(source.Connected());
        const std::string got = sink.Snapshot();
        // The part before the first frame is skipped; everything after it arrives unchanged.
        ASSERT_GT(got.size(), audio.size() - 2048);
        EXPECT_TRUE(got == audio.substr(audio.size() - got.size())) << metaInt;
        EXPECT_LE(sink.LargestChunk, kMaxChunk);
        EXPECT_EQ(source.GetStreamTitle(), "B - Two");
        EXPECT_EQ(source.GetAudioType(), TAudioType::atMP3);
        // Values are kept as sent, after the colon.
        EXPECT_EQ(source.ICYData().Station, " Test Radio");
        EXPECT_EQ(source.ICYData().MetaInterVal, static_cast<std::int32_t>(metaInt));
    }
}

TEST_F(ShoutcastStreamLoopback, CallbackMayReadTheTitleWhileTheLockIsHeld) {
    const std::string audio = LongAudio();
    FServer.Handle("/s", RawStream(IcyHead(4096) + IcyWire(audio, 4096, {"X - Y"})));
    TSink sink2;
    auto source = std::make_unique<TShoutcastStream>(FServer.Url("/s"), sink2.Callback());
    {
        std::lock_guard guard(sink2.Lock);
        sink2.Source = source.get();
    }
    ASSERT_TRUE(WaitUntil([&] { return source->Ended(); }));
    std::lock_guard guard(sink2.Lock);
    ASSERT_FALSE(sink2.TitlesSeen.empty());
    EXPECT_EQ(sink2.TitlesSeen.back(), "X - Y");
}

TEST_F(ShoutcastStreamLoopback, FollowsTwoRedirectsButNotThree) {
    FServer.Handle("/s", RawStream(IcyHead(8192) + IcyWire(LongAudio(), 8192, {"t"})));
    FServer.Redirect("/r1", FServer.Url("/s"));
    FServer.Redirect("/r2", "/r1"); // relative: same server
    FServer.Redirect("/r3", FServer.Url("/r2"));
    {
        TSink sink;
        TShoutcastStream source(FServer.Url("/r2"), sink.Callback());
        ASSERT_TRUE(WaitUntil([&] { return source.Ended(); }));
        EXPECT_TRUE(source.Connected());
        EXPECT_FALSE(sink.Snapshot().empty());
    }
    {
        TSink sink;
        TShoutcastStream source(FServer.Url("/r3"), sink.Callback());
        ASSERT_TRUE(WaitUntil([&] { return source.Ended(); }));
        EXPECT_FALSE(source.Connected());
        EXPECT_TRUE(sink.Snapshot().empty());
    }
}

TEST_F(ShoutcastStreamLoopback, MovedWithoutLocationIsStreamData) {
    // No metadata: the reply's own headers are parsed and the body follows.
    const std::string audio = TestMp3Bytes();
    FServer.Handle("/m",
                   RawStream("HTTP/1.1 301 Moved\r\ncontent-type: audio/mpeg\r\n\r\n" + audio));
    TSink sink;
    TShoutcastStream source(FServer.Url("/m"), sink.Callback());
    ASSERT_TRUE(WaitUntil([&] { return source.Ended(); }));
    EXPECT_TRUE(source.Connected());
    const std::string got = sink.Snapshot();
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got == audio.substr(audio.size() - got.size()));
    EXPECT_EQ(source.GetStreamTitle(), "");
}

TEST_F(ShoutcastStreamLoopback, HostileRepliesNeverConnectOrLeakMetadata) {
    const std::string audio = LongAudio();
    struct TCase {
        const char* Name;
        std::string Bytes;
        bool Connects;
    };
    const std::vector<TCase> cases = {
        {"not found", "HTTP/1.1 404 Not Found\r\n\r\n", false},
        {"no status", "garbage", false},
        {"status 199", "HTTP/1.1 199 x\r\n\r\n" + audio, false},
        {"text, no frames", "ICY 200 OK\r\n\r\n" + std::string(40000, 'x'), false},
        {"endless header", "ICY 200 OK\r\n" + std::string(70000, 'h'), false},
        // A metadata length byte of 255 and a title full of control bytes, quotes and slashes.
        {"huge meta", IcyHead(4096) + IcyWire(audio, 4096, {std::string(4000, '\x01') + "/../'x"}),
         true},
    };
    for (const TCase& test : cases) {
        FServer.Handle(std::string("/h") + test.Name, RawStream(test.Bytes));
        TSink sink;
        TShoutcastStream source(FServer.Url(std::string("/h") + test.Name), sink.Callback());
        ASSERT_TRUE(WaitUntil([&] { return source.Ended(); })) << test.Name;
        EXPECT_EQ(source.Connected(), test.Connects) << test.Name;
        if (test.Connects) {
            const std::string got = sink.Snapshot();
            EXPECT_TRUE(got == audio.substr(audio.size() - got.size())) << test.Name;
        } else {
            EXPECT_TRUE(sink.Snapshot().empty()) << test.Name;
        }
    }
}

TEST_F(ShoutcastStreamLoopback, ZeroLengthMetadataKeepsTheTitle) {
    const std::string audio = LongAudio();
    FServer.Handle("/z", RawStream(IcyHead(4096) + IcyWire(audio, 4096, {"First - Song", ""})));
    TSink sink;
    TShoutcastStream source(FServer.Url("/z"), sink.Callback());
    ASSERT_TRUE(WaitUntil([&] { return source.Ended(); }));
    EXPECT_EQ(source.GetStreamTitle(), "First - Song");
    EXPECT_FALSE(source.Updated());
}

TEST_F(ShoutcastStreamLoopback, ResolvesAPlaylistBeforeOpening) {
    FServer.Handle("/s", RawStream(IcyHead(8192) + IcyWire(LongAudio(), 8192, {"t"})));
    TTestReply pls;
    pls.Body = "[playlist]\nnumberofentries=2\nFile1=\nFile2=" + FServer.Url("/s") + "\n";
    FServer.Reply("/list.pls", pls);
    TSink sink;
    TShoutcastStream source(FServer.Url("/list.pls"), sink.Callback());
    ASSERT_TRUE(WaitUntil([&] { return source.Ended(); }));
    EXPECT_TRUE(source.Connected());
    EXPECT_EQ(FServer.RequestCount("/s"), 1U);
}

// The recorder takes a playlist of at most kMaxPlaylistDownloadBytes: a larger one is not read.
TEST_F(ShoutcastStreamLoopback, APlaylistPastItsBoundIsNotRead) {
    TTestReply list;
    list.Body = "#EXTM3U\nhttp://a/first\n";
    FServer.Reply("/small.m3u", list);
    list.Body += std::string(kMaxPlaylistDownloadBytes, '#');
    FServer.Reply("/large.m3u", list);
    EXPECT_EQ(ResolveM3U(FServer.Url("/small.m3u")), "http://a/first");
    EXPECT_FALSE(ResolveM3U(FServer.Url("/large.m3u")));
}

// A plain list under an .m3u8 address is resolved like any other M3U.
TEST_F(ShoutcastStreamLoopback, ResolvesAPlainListUnderAnM3u8Address) {
    FServer.Handle("/s", RawStream(IcyHead(8192) + IcyWire(LongAudio(), 8192, {"t"})));
    TTestReply m3u;
    m3u.Body = "#EXTM3U x-tvg-url=\"" + FServer.Url("/guide") + "\"\n#EXTINF:-1,R\n/s\n";
    FServer.Reply("/radio.m3u8", m3u);
    TSink sink;
    TShoutcastStream source(FServer.Url("/radio.m3u8"), sink.Callback());
    ASSERT_TRUE(WaitUntil([&] { return source.Ended(); }));
    EXPECT_TRUE(source.Connected());
    EXPECT_EQ(FServer.RequestCount("/s"), 1U);
    EXPECT_EQ(FServer.RequestCount("/guide"), 0U);
}

TEST_F(ShoutcastStreamLoopback, ProbesTheContentType) {
    FServer.Handle("/asf", RawStream("HTTP/1.1 200 OK\r\nContent-Type: video/x-ms-asf\r\n\r\n"));
    FServer.Redirect("/moved", FServer.Url("/asf"));
    FServer.Handle("/mp3", RawStream(IcyHead(8192)));
    EXPECT_EQ(GetContentType(FServer.Url("/moved")), "video/x-ms-asf");
    EXPECT_TRUE(IsWindowsMediaSource(FServer.Url("/asf")));
    EXPECT_FALSE(IsWindowsMediaSource(FServer.Url("/mp3")));
    EXPECT_EQ(GetContentType(FServer.Url("/missing")), "");
}

TEST_F(ShoutcastStreamLoopback, DestroyingAStalledSourceIsQuick) {
    TTestReply stall;
    stall.DelayBeforeReply = 30s;
    FServer.Reply("/stall", stall);
    const auto start = std::chrono::steady_clock::now();
    {
        TShoutcastStream source(FServer.Url("/stall"), {});
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

// The recorder's playlist lists https addresses only, after a guide address in the header.
TEST(ShoutcastStreamTls, ResolvesAnM3uOfHttpsEntries) {
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "ffmpeg missing";
    }
    const std::string audio = LongAudio();
    TTlsTestServer server(IcyHead(8192) + IcyWire(audio, 8192, {"Secure - Song"}));
    ASSERT_TRUE(server.Valid());
    TTestHttpServer lists;
    TTestReply m3u;
    m3u.Body = "#EXTM3U x-tvg-url=\"" + lists.Url("/guide.xml") + "\"\r\n#EXTINF:-1 tvg-logo=\"" +
               lists.Url("/logo.png") +
               "\",Secure\r\nhttps://localhost:" + std::to_string(server.Port()) + "/live\r\n";
    lists.Reply("/secure.m3u", m3u);

    InstallStreamConnections({server.CaFile().string()});
    {
        TSink sink;
        TShoutcastStream source(lists.Url("/secure.m3u"), sink.Callback());
        ASSERT_TRUE(WaitUntil([&] { return source.Ended(); }));
        EXPECT_TRUE(source.Connected());
        EXPECT_FALSE(sink.Snapshot().empty());
        EXPECT_EQ(source.GetStreamTitle(), "Secure - Song");
    }
    InstallStreamConnections();
    EXPECT_EQ(lists.RequestCount("/guide.xml"), 0U);
    EXPECT_EQ(lists.RequestCount("/logo.png"), 0U);
}

TEST(ShoutcastStreamTls, RecordsHttpsWithCheckedCertificates) {
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "ffmpeg missing";
    }
    const std::string audio = LongAudio();
    TTlsTestServer server(IcyHead(8192) + IcyWire(audio, 8192, {"Secure - Song"}));
    ASSERT_TRUE(server.Valid());
    const std::string url = "https://localhost:" + std::to_string(server.Port()) + "/live";

    InstallStreamConnections({server.CaFile().string()});
    {
        TSink sink;
        TShoutcastStream source(url, sink.Callback());
        ASSERT_TRUE(WaitUntil([&] { return source.Ended(); }));
        EXPECT_TRUE(source.Connected());
        const std::string got = sink.Snapshot();
        ASSERT_GT(got.size(), audio.size() - 2048);
        EXPECT_TRUE(got == audio.substr(audio.size() - got.size()));
        EXPECT_EQ(source.GetStreamTitle(), "Secure - Song");
    }
    // The certificate does not name 127.0.0.1, and without our CA nothing is trusted.
    {
        TShoutcastStream source("https://127.0.0.1:" + std::to_string(server.Port()) + "/live", {});
        ASSERT_TRUE(WaitUntil([&] { return source.Ended(); }));
        EXPECT_FALSE(source.Connected());
    }
    InstallStreamConnections();
    {
        TShoutcastStream source(url, {});
        ASSERT_TRUE(WaitUntil([&] { return source.Ended(); }));
        EXPECT_FALSE(source.Connected());
    }
}
