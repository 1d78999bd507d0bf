// The engine against hostile servers: endless non-audio bodies, playlists naming themselves,
// title floods and huge titles. Every case must end in bounded time and memory.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

#include "core/UTime.h"
#include "engine/UAudioEngine.h"
#include "engine/platform/UEngine.h"
#include "engine/platform/UFFmpegDecoder.h"
#include "support/UAudioCapture.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"

using namespace std::chrono_literals;

namespace {

class EngineHostile : public ::testing::Test {
protected:
    void SetUp() override {
        Engine = CreateAudioEngine([](std::span<const float>, std::uint32_t) {});
        ASSERT_TRUE(Engine->Init(0, 44100, 0));
        Engine->SetConfig(kConfigNetPlaylist, 1);
        Engine->SetConfig(kConfigNetTimeout, 2000);
    }
    std::unique_ptr<IAudioEngine> Engine;
    TTestHttpServer Server;
};

// Sends `chunk` forever (until the peer goes), waiting `pause` between chunks.
TTestHandler Endless(std::string head, std::string chunk, std::chrono::milliseconds pause) {
    return [head = std::move(head), chunk = std::move(chunk), pause](const TTestRequest&,
                                                                     TTestConnection& connection) {
        if (!connection.Write(head)) {
            return;
        }
        while (connection.Write(chunk)) {
            if (pause.count() > 0 && !connection.Wait(pause)) {
                return;
            }
        }
    };
}

// An ID3v2.3 tag holding one TIT2 frame of `title`.
std::string Id3Title(const std::string& title) {
    std::string frame = "TIT2";
    const std::uint32_t size = static_cast<std::uint32_t>(title.size() + 1);
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame += static_cast<char>((size >> shift) & 0xFF);
    }
    frame += std::string(2, '\0') + std::string(1, '\0') + title; // flags, ISO-8859-1
    std::string tag = "ID3";
    tag += '\x03';
    tag += '\0';
    tag += '\0';
    const auto total = static_cast<std::uint32_t>(frame.size());
    for (int shift = 21; shift >= 0; shift -= 7) {
        tag += static_cast<char>((total >> shift) & 0x7F); // syncsafe
    }
    return tag + frame;
}

} // namespace

TEST_F(EngineHostile, EndlessNonAudioBodiesFailWithinTheOpenBudget) {
    const std::string audioHead = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n";
    const std::string html = "<html><body><p>Station offline, try again later.</p></body>\n";
    struct TCase {
        const char* Path;
        TTestHandler Handler;
        std::chrono::seconds Limit;
    };
    const TCase cases[] = {
        {"/zeros", Endless(audioHead, std::string(16384, '\0'), 0ms), 5s},
        {"/html", Endless(audioHead, html, 0ms), 5s},
        // Too slow for the byte budget, too fast for the network time-out: the time budget ends it.
        {"/trickle", Endless(audioHead, std::string(2048, '\0'), 50ms),
         std::chrono::duration_cast<std::chrono::seconds>(kOpenBudgetTime) + 3s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        Server.Handle(c.Path, c.Handler);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Engine->StreamCreateURL(Server.Url(c.Path), 0, 0, nullptr), 0U);
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.Limit);
    }
}

TEST_F(EngineHostile, PlaylistsNamingThemselvesCostBoundedRequests) {
    // Each list names itself and the other one 13 times: without bounds N + N^2 + N^3 requests.
    std::string body;
    for (int i = 0; i < 13; ++i) {
        body += Server.Url(i % 2 == 0 ? "/a.m3u" : "/b.m3u") + "\n";
    }
    for (const char* path : {"/a.m3u", "/b.m3u"}) {
        TTestReply reply;
        reply.Headers = {{"Content-Type", "audio/x-mpegurl"}};
        reply.Body = body;
        Server.Reply(path, reply);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Engine->StreamCreateURL(Server.Url("/a.m3u"), 0, 0, nullptr), 0U);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 12s);
    EXPECT_EQ(Server.RequestCount("/a.m3u"), 1U);
    EXPECT_EQ(Server.RequestCount("/b.m3u"), 1U);
}

TEST_F(EngineHostile, ManyDeadPlaylistEntriesStopAtTheDeadline) {
    std::string body = "[playlist]\nNumberOfEntries=40\n";
    for (int i = 1; i <= 40; ++i) {
        body += "File" + std::to_string(i) + "=" + Server.Url("/dead" + std::to_string(i)) + "\n";
        // Accepts, then answers only after the network time-out.
        Server.Handle("/dead" + std::to_string(i),
                      [](const TTestRequest&, TTestConnection& c) { (void)c.Wait(2500ms); });
    }
    TTestReply reply;
    reply.Headers = {{"Content-Type", "audio/x-scpls"}};
    reply.Body = body;
    Server.Reply("/list.pls", reply);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Engine->StreamCreateURL(Server.Url("/list.pls"), 0, 0, nullptr), 0U);
    // Ten seconds for the whole walk, plus the time-out of the entry under way.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 14s);
}

TEST_F(EngineHostile, TitleFloodIsCoalesced) {
    const std::string& mp3 = TestMp3Bytes();
    ASSERT_FALSE(mp3.empty());
    // A new title after every 4 audio bytes, paced at the stream's real rate (64 kbit/s).
    // Shared: the server's thread may still run for a moment after the test body.
    auto sent = std::make_shared<std::atomic<int>>(0);
    Server.Handle("/flood", [sent, &mp3](const TTestRequest&, TTestConnection& connection) {
        if (!connection.Write("ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-metaint: 4\r\n\r\n")) {
            return;
        }
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t at = 0; at + 4 <= mp3.size(); at += 4) {
                const int n = ++*sent;
                std::string piece = mp3.substr(at, 4);
                std::string title(1, 'T');
                title += std::to_string(n);
                piece += IcyMetaBlock(title);
                if (!connection.Write(piece)) {
                    return;
                }
                if (at % 1024 == 0 && !connection.Wait(120ms)) {
                    return;
                }
            }
        }
    });
    const TEngineHandle channel = Engine->StreamCreateURL(Server.Url("/flood"), 0, 0, nullptr);
    ASSERT_NE(channel, 0U);
    // Shared: a sync already queued on the engine's event thread may run after the test body.
    auto metas = std::make_shared<std::atomic<int>>(0);
    Engine->ChannelSetSync(channel, kSyncMeta, 0, [metas](auto, auto, auto) { ++*metas; });
    ASSERT_TRUE(Engine->ChannelPlay(channel, true));
    const int sentBefore = sent->load();
    std::this_thread::sleep_for(2s);
    EXPECT_GT(sent->load() - sentBefore, 500); // the flood did arrive
    EXPECT_LE(metas->load(), 12);              // at most about four a second reached the syncs
    EXPECT_GE(metas->load(), 2);
    Engine->StreamFree(channel);
}

TEST_F(EngineHostile, HugeId3TitleIsCapped) {
    const std::string& mp3 = TestMp3Bytes();
    ASSERT_FALSE(mp3.empty());
    TTestReply reply;
    reply.Headers = {{"Content-Type", "audio/mpeg"}};
    reply.Body = Id3Title(std::string(1024 * 1024, 'x')) + mp3;
    Server.Reply("/id3", reply);
    const TEngineHandle channel = Engine->StreamCreateURL(Server.Url("/id3"), 0, 0, nullptr);
    ASSERT_NE(channel, 0U);
    const std::string meta = Engine->ChannelGetTags(channel, kTagsMeta).value_or("");
    EXPECT_GT(meta.size(), 100U);
    EXPECT_LE(meta.size(), kMaxTitleBytes + 20);
    Engine->StreamFree(channel);
}

TEST(EngineCapTitle, CutsAtACharacterBoundary) {
    EXPECT_EQ(CapTitle("short", 10), "short");
    EXPECT_EQ(CapTitle("abc\xC3\xA9", 4), "abc"); // é would be split
    EXPECT_EQ(CapTitle("ab\xE2\x82\xAC"
                       "d",
                       5),
              "ab\xE2\x82\xAC"); // € kept whole
}

namespace {

// A live stream whose first connection breaks after a second of audio: `stall` keeps it open
// without sending more, otherwise it closes. Later connections stream the tone at its real
// rate. Times are NowMs() values shared with the test.
struct TFaultyStream {
    std::atomic<int> Requests{0};
    std::atomic<std::int64_t> FaultMs{0};
    std::atomic<std::int64_t> SecondRequestMs{0};
};

TTestHandler FaultyStream(std::shared_ptr<TFaultyStream> state, bool stall) {
    return [state, stall](const TTestRequest&, TTestConnection& connection) {
        const std::string& mp3 = TestMp3Bytes();
        const int request = ++state->Requests;
        if (request == 2) {
            state->SecondRequestMs = NowMs();
        }
        if (!connection.Write("ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n")) {
            return;
        }
        if (request == 1) {
            (void)connection.Write(mp3.substr(0, mp3.size() / 2));
            state->FaultMs = NowMs();
            if (stall) {
                (void)connection.Wait(6s);
            }
            return;
        }
        for (int pass = 0; pass < 20; ++pass) {
            for (std::size_t at = 0; at < mp3.size(); at += 1024) {
                if (!connection.Write(mp3.substr(at, 1024)) || !connection.Wait(125ms)) {
                    return;
                }
            }
        }
    };
}

} // namespace

TEST_F(EngineHostile, DroppedOrStalledStreamReconnectsAtOnce) {
    ASSERT_FALSE(TestMp3Bytes().empty());
    Engine->SetConfig(kConfigNetReconnect, 1);
    struct TCase {
        const char* Path;
        bool Stall;
        std::int64_t LimitMs; // from the fault to the new request
    };
    for (const TCase& c : {TCase{"/drop", false, 1000}, TCase{"/stall", true, 3000}}) {
        SCOPED_TRACE(c.Path);
        auto state = std::make_shared<TFaultyStream>();
        Server.Handle(c.Path, FaultyStream(state, c.Stall));
        auto bytes = std::make_shared<std::atomic<std::size_t>>(0);
        const TEngineHandle channel = Engine->StreamCreateURL(
            Server.Url(c.Path), 0, 0,
            [bytes](std::span<const std::uint8_t> block) { *bytes += block.size(); });
        ASSERT_NE(channel, 0U);
        auto ends = std::make_shared<std::atomic<int>>(0);
        Engine->ChannelSetSync(channel, kSyncEnd, 0, [ends](auto, auto, auto) { ++*ends; });
        ASSERT_TRUE(Engine->ChannelPlay(channel, true));
        ASSERT_TRUE(WaitFor([&] { return state->SecondRequestMs.load() != 0; }, 5s));
        EXPECT_LE(state->SecondRequestMs.load() - state->FaultMs.load(), c.LimitMs);
        // The same channel plays on with the new connection's bytes; nothing ended.
        const std::size_t before = bytes->load();
        EXPECT_TRUE(WaitFor([&] { return bytes->load() > before + 4096; }, 3s));
        EXPECT_EQ(ends->load(), 0);
        EXPECT_EQ(Engine->ChannelIsActive(channel), kActivePlaying);
        Engine->StreamFree(channel);
    }
}

// A connection that stays open but goes silent is given up while the buffered audio still
// plays, however long the network time-out: the new request comes before the sound runs dry.
TEST_F(EngineHostile, SilentConnectionIsReplacedBeforeTheBufferRunsDry) {
    ASSERT_FALSE(TestMp3Bytes().empty());
    Engine->SetConfig(kConfigNetReconnect, 1);
    Engine->SetConfig(kConfigNetTimeout, 15000);
    auto state = std::make_shared<TFaultyStream>();
    Server.Handle("/silent", [state](const TTestRequest&, TTestConnection& connection) {
        const std::string& mp3 = TestMp3Bytes(); // 2 s at 64 kbit/s
        const int request = ++state->Requests;
        if (request == 2) {
            state->SecondRequestMs = NowMs();
        }
        if (!connection.Write("ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n")) {
            return;
        }
        // A burst that fills the buffer, then the real rate, then (first connection) silence.
        if (!connection.Write(mp3)) {
            return;
        }
        for (int pass = 0; pass < (request == 1 ? 1 : 20); ++pass) {
            for (std::size_t at = 0; at < mp3.size(); at += 1024) {
                if (!connection.Write(mp3.substr(at, 1024)) || !connection.Wait(125ms)) {
                    return;
                }
            }
        }
        state->FaultMs = NowMs();
        (void)connection.Wait(20s);
    });
    const TEngineHandle channel = Engine->StreamCreateURL(Server.Url("/silent"), 0, 0, nullptr);
    ASSERT_NE(channel, 0U);
    auto ends = std::make_shared<std::atomic<int>>(0);
    Engine->ChannelSetSync(channel, kSyncEnd, 0, [ends](auto, auto, auto) { ++*ends; });
    ASSERT_TRUE(Engine->ChannelPlay(channel, true));
    ASSERT_TRUE(WaitFor([&] { return Engine->ChannelGetPosition(channel, kPosByte) > 0; }, 5s));
    std::int64_t dryMs = 0; // when the channel first had nothing left to play
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (state->SecondRequestMs.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        if (dryMs == 0 && Engine->ChannelIsActive(channel) == kActiveStalled) {
            dryMs = NowMs();
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(state->SecondRequestMs.load(), 0) << "the silent connection was never replaced";
    EXPECT_NE(state->FaultMs.load(), 0) << "replaced before the connection went silent";
    EXPECT_TRUE(dryMs == 0 || dryMs > state->SecondRequestMs.load())
        << "the sound ran dry before the new request";
    EXPECT_EQ(ends->load(), 0);
    Engine->StreamFree(channel);
}

// With reconnects on, a reply that ends while it is still being probed is not retried: the open
// fails at the reader's time-out.
TEST_F(EngineHostile, ShortNonAudioReplyIsNotReconnected) {
    Engine->SetConfig(kConfigNetReconnect, 1);
    TTestReply html;
    html.Headers = {{"Content-Type", "audio/mpeg"}};
    html.Body = "<html><body>Station offline</body></html>";
    Server.Reply("/html", html);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Engine->StreamCreateURL(Server.Url("/html"), 0, 0, nullptr), 0U);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(Server.RequestCount("/html"), 1U);
}

namespace {

// A live stream that plays its tone at about the real rate for `playFor` on every connection and
// then closes it, `drops` times; the connection after the last drop streams on. Times are NowMs()
// values: RequestMs[i] is when connection i came in, DropMs[i] when it was closed.
struct TDroppingStream {
    static constexpr int kMaxConnections = 16;
    std::atomic<int> Requests{0};
    std::array<std::atomic<std::int64_t>, kMaxConnections> RequestMs{};
    std::array<std::atomic<std::int64_t>, kMaxConnections> DropMs{};
};

TTestHandler DroppingStream(std::shared_ptr<TDroppingStream> state, int drops,
                            std::chrono::milliseconds playFor) {
    return [state, drops, playFor](const TTestRequest&, TTestConnection& connection) {
        const std::string& mp3 = TestMp3Bytes();
        const int request = state->Requests++;
        if (request >= TDroppingStream::kMaxConnections) {
            return;
        }
        state->RequestMs[request] = NowMs();
        if (!connection.Write("ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n")) {
            return;
        }
        const auto until = std::chrono::steady_clock::now() + playFor;
        for (std::size_t at = 0;; at = (at + 1024) % mp3.size()) {
            if (request < drops && std::chrono::steady_clock::now() >= until) {
                state->DropMs[request] = NowMs();
                return;
            }
            if (!connection.Write(mp3.substr(at, 1024)) || !connection.Wait(125ms)) {
                return;
            }
        }
    };
}

} // namespace

// Every drop of a connection that played for seconds is followed by a reconnect at once, however
// often it happens: the back-off only grows for connections that deliver next to nothing.
TEST_F(EngineHostile, StationThatDropsRepeatedlyComesBackAtOnceEveryTime) {
    ASSERT_FALSE(TestMp3Bytes().empty());
    Engine->SetConfig(kConfigNetReconnect, 1);
    // Past the length of the whole back-off list: a back-off that never resets waits seconds
    // by the fifth drop and gives up after the sixth.
    constexpr int kDrops = static_cast<int>(kReconnectDelaysMs.size()) + 1;
    auto state = std::make_shared<TDroppingStream>();
    Server.Handle("/drops", DroppingStream(state, kDrops, 4500ms));
    const TEngineHandle channel = Engine->StreamCreateURL(Server.Url("/drops"), 0, 0, nullptr);
    ASSERT_NE(channel, 0U);
    auto ends = std::make_shared<std::atomic<int>>(0);
    Engine->ChannelSetSync(channel, kSyncEnd, 0, [ends](auto, auto, auto) { ++*ends; });
    ASSERT_TRUE(Engine->ChannelPlay(channel, true));
    for (int drop = 0; drop < kDrops; ++drop) {
        SCOPED_TRACE("drop " + std::to_string(drop + 1));
        ASSERT_TRUE(WaitFor([&] { return state->Requests.load() > drop + 1; }, 20s));
        // Generous for a loaded machine: a back-off that never resets waits 4 s at the sixth.
        EXPECT_LT(state->RequestMs[drop + 1].load() - state->DropMs[drop].load(), 3000);
    }
    EXPECT_EQ(ends->load(), 0);
    EXPECT_EQ(Engine->ChannelIsActive(channel), kActivePlaying);
    Engine->StreamFree(channel);
}
