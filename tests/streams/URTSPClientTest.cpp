#include "streams/URTSPClient.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "streams/URTSPSend.h"
#include "streams/UStreamSource.h"
#include "support/UAudioCapture.h"
#include "support/UHostileRtsp.h"
#include "support/URtspTestServer.h"
#include "support/UTestHttpServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Standard output of a command, bytes as they come (PCM included).
std::string RunCommand(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while (pipe && (got = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        output.append(buffer.data(), got);
    }
    return output;
}

// What the client delivered, kept for checking.
struct TCollected {
    std::mutex Lock;
    std::vector<std::uint8_t> Bytes;
    void Add(std::span<const std::uint8_t> bytes) {
        std::lock_guard guard(Lock);
        Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    }
};

// Writes bytes as a file and lets ffmpeg read it: the codec, and the tone it decodes to.
struct TDecoded {
    std::string Codec;
    double ToneHz = 0;
};
TDecoded Decode(const std::vector<std::uint8_t>& bytes) {
    const fs::path file =
        fs::temp_directory_path() / ("tunelark-rtsp-" + std::to_string(::getpid()) + ".wma");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    TDecoded decoded;
    decoded.Codec =
        RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name "
                   "-of default=nokey=1:noprint_wrappers=1 '" +
                   file.string() + "'");
    decoded.Codec.erase(decoded.Codec.find_last_not_of("\r\n ") + 1);
    const std::string pcm = RunCommand("ffmpeg -v error -i '" + file.string() +
                                       "' -f s16le -ac 1 -ar 44100 - 2>/dev/null");
    std::vector<float> samples(pcm.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t value = 0;
        std::memcpy(&value, pcm.data() + 2 * i, 2);
        samples[i] = value / 32768.0F;
    }
    decoded.ToneHz = ToneHz(samples, 44100);
    fs::remove(file);
    return decoded;
}

std::vector<std::uint8_t> Record(TRtspServerOptions options, const std::string& path,
                                 TRtspTestServer*& serverOut,
                                 std::unique_ptr<TRtspTestServer>& holder,
                                 std::chrono::milliseconds length = 1500ms) {
    holder = std::make_unique<TRtspTestServer>(std::move(options));
    serverOut = holder.get();
    if (!holder->Ready()) {
        return {};
    }
    TCollected collected;
    TRTSPClient client(holder->Url(path));
    client.SetOnCallback([&](std::span<const std::uint8_t> bytes) { collected.Add(bytes); });
    EXPECT_TRUE(client.Open());
    EXPECT_TRUE(client.Connected());
    EXPECT_TRUE(client.Run());
    std::this_thread::sleep_for(length);
    client.Close();
    std::lock_guard guard(collected.Lock);
    return collected.Bytes;
}

} // namespace

// The test server is only worth testing against when a client that is not ours reads it:
// ffmpeg's own RTSP client must play its stream as WMA, with whole and with split packets.
TEST(RtspTestServer, FfmpegsOwnClientReadsItsStreamAsWma) {
    for (const int fragments : {1, 2}) {
        SCOPED_TRACE(fragments);
        TRtspServerOptions options;
        options.Fragments = fragments;
        TRtspTestServer server(options);
        if (!server.Ready()) {
            GTEST_SKIP() << "the ffmpeg command is not available";
        }
        const std::string input = " -rtsp_transport udp -i '" + server.Url("live") + "'";
        std::string codec = RunCommand("timeout 20 ffprobe -v error -select_streams a:0 "
                                       "-show_entries stream=codec_name,sample_rate "
                                       "-of default=noprint_wrappers=1" +
                                       input);
        EXPECT_NE(codec.find("codec_name=wmav2"), std::string::npos) << codec;
        EXPECT_NE(codec.find("sample_rate=44100"), std::string::npos) << codec;
        const std::string pcm = RunCommand("timeout 20 ffmpeg -v error" + input +
                                           " -t 2 -f s16le -ac 1 -ar 44100 - 2>/dev/null");
        std::vector<float> samples(pcm.size() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            std::int16_t value = 0;
            std::memcpy(&value, pcm.data() + 2 * i, 2);
            samples[i] = value / 32768.0F;
        }
        EXPECT_GT(samples.size(), 44100U);
        EXPECT_NEAR(ToneHz(samples, 44100), 440.0, 5.0);
        EXPECT_GE(server.Count("PLAY"), 1U);
    }
}

TEST(RTSPClient, RecordsAPlayableWmaStreamAndTearsDownOnClose) {
    TRtspTestServer* server = nullptr;
    std::unique_ptr<TRtspTestServer> holder;
    TRtspServerOptions options;
    options.Loop = false; // the file once: its tone, with no jump in the middle
    const auto bytes = Record(options, "live", server, holder);
    if (!server->Ready()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    ASSERT_GT(bytes.size(), server->AsfHeader().size() + 4 * server->PacketSize());
    // The ASF header first, then whole packets of the announced size.
    EXPECT_TRUE(std::equal(server->AsfHeader().begin(), server->AsfHeader().end(), bytes.begin()));
    EXPECT_EQ((bytes.size() - server->AsfHeader().size()) % server->PacketSize(), 0U);
    const TDecoded decoded = Decode(bytes);
    EXPECT_EQ(decoded.Codec, "wmav2");
    EXPECT_NEAR(decoded.ToneHz, 440.0, 5.0);
    EXPECT_EQ(server->Count("TEARDOWN"), 1U);
    const auto requests = server->Requests();
    const auto setup = std::find_if(requests.begin(), requests.end(),
                                    [](const auto& r) { return r.Method == "SETUP"; });
    ASSERT_NE(setup, requests.end());
    EXPECT_EQ(setup->Url, server->Url("live") + "/audio");
}

// A server that lies about its packet size ("maxps" far above the ASF header's) gets whole
// packets of the header's size, not every packet padded to the lie; a flood is cut to twice the
// stream's bit rate after a burst.
TEST(RTSPClient, WritesWholePacketsAtTheAnnouncedRateWhateverArrives) {
    {
        SCOPED_TRACE("lied packet size");
        TRtspServerOptions options;
        options.Loop = false;
        options.AnnouncedPacketSize = 65000;
        TRtspTestServer* server = nullptr;
        std::unique_ptr<TRtspTestServer> holder;
        const auto bytes = Record(options, "live", server, holder);
        if (!server->Ready()) {
            GTEST_SKIP() << "the ffmpeg command is not available";
        }
        const std::size_t header = server->AsfHeader().size();
        ASSERT_GT(bytes.size(), header + 4 * server->PacketSize());
        EXPECT_EQ((bytes.size() - header) % server->PacketSize(), 0U);
        EXPECT_LE(bytes.size() - header, server->PacketsSent() * server->PacketSize());
        EXPECT_EQ(Decode(bytes).Codec, "wmav2");
    }
    {
        SCOPED_TRACE("flood");
        TRtspServerOptions options;
        options.PacketInterval = 0ms;
        TRtspTestServer* server = nullptr;
        std::unique_ptr<TRtspTestServer> holder;
        const auto started = std::chrono::steady_clock::now();
        const auto bytes = Record(options, "live", server, holder, 3000ms);
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!server->Ready()) {
            GTEST_SKIP() << "the ffmpeg command is not available";
        }
        const std::uint32_t bitRate = ReadAsfFileProperties(server->AsfHeader()).MaxBitRate;
        ASSERT_GT(bitRate, 0U);
        // What the server sent is far more than the stream is worth.
        EXPECT_GT(server->PacketsSent() * server->PacketSize(), 4 * kRtpBurstBytes);
        EXPECT_LE(bytes.size(),
                  server->AsfHeader().size() + kRtpBurstBytes +
                      static_cast<std::size_t>(kRtpRateFactor * bitRate / 8 * (seconds + 1.0)));
        EXPECT_GT(bytes.size(), kRtpBurstBytes / 2);
    }
}

TEST(RTSPClient, DatagramsFromOtherAddressesAreDropped) {
    TRtspServerOptions options;
    options.AlsoSendFromStranger = true;
    options.Fragments = 1;
    TRtspTestServer* server = nullptr;
    std::unique_ptr<TRtspTestServer> holder;
    const auto bytes = Record(options, "live", server, holder);
    if (!server->Ready()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    const std::vector<std::uint8_t> garbage(64, 0xEE);
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), garbage.begin(), garbage.end()), bytes.end());
    EXPECT_EQ(Decode(bytes).Codec, "wmav2");
}

TEST(RTSPClient, KeepsTheSessionAliveAtNinetyPercentOfItsTimeOut) {
    TRtspServerOptions options;
    options.SessionTimeoutSeconds = 1;
    TRtspTestServer server(options);
    if (!server.Ready()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    // An mms address with a query: the client asks for the rtsp address without it.
    TRTSPClient client("mms://127.0.0.1:" + std::to_string(server.Port()) + "/live?user=1");
    ASSERT_TRUE(client.Open());
    EXPECT_EQ(client.KeepAliveInterval(), 900U);
    const auto before = server.Count("OPTIONS");
    std::this_thread::sleep_for(2500ms);
    EXPECT_GE(server.Count("OPTIONS"), before + 2);
    client.Close();
    for (const auto& request : server.Requests()) {
        EXPECT_EQ(request.Url.find('?'), std::string::npos) << request.Url;
        EXPECT_EQ(request.Url.rfind("rtsp://", 0), 0U) << request.Url;
    }
}

TEST(RTSPClient, OpenFailsCleanlyWhenTheServerRefuses) {
    TTestHttpServer server;
    TRTSPClient client("rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/none");
    EXPECT_FALSE(client.Open()); // every request gets 404
    EXPECT_FALSE(client.Connected());
    client.Close();
    // And a stream source over it ends without connecting.
    auto source =
        CreateStreamSource("rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/none", nullptr);
    for (int i = 0; i < 100 && !source->Ended(); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(source->Ended());
    EXPECT_FALSE(source->Connected());
    EXPECT_EQ(source->GetAudioType(), TAudioType::atWMV);
}

TEST(RTSPSend, ReadsRepliesAsServersSendThem) {
    TTestHttpServer server;
    const std::string base = "rtsp://127.0.0.1:" + std::to_string(server.Port());
    const auto raw = [&](const std::string& path, std::string reply) {
        server.Handle(base + path, [reply](const TTestRequest&, TTestConnection& out) {
            (void)out.Write(reply);
        });
    };
    raw("/cseq", "RTSP/1.0 200 OK\r\nCSeq: 7\r\nSession: 12345678;timeout=60\r\n\r\n");
    raw("/interim", "RTSP/1.0 100 Continue\r\nCSeq: 8\r\n\r\n\r\n\r\nRTSP/1.0 200 OK\r\n"
                    "Public: OPTIONS, DESCRIBE,\r\n\tPLAY\r\nContent-Length: 4\r\n\r\nbody");
    raw("/nocontent", "RTSP/1.0 204 No Content\r\nContent-Length: 10\r\n\r\n");
    raw("/short", "RTSP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly a part");
    raw("/garbage", "hello there\r\n\r\n");

    TRTSPSend send;
    send.FReadTimeout = 500;
    ASSERT_TRUE(send.RTSPMethod("OPTIONS", base + "/cseq"));
    EXPECT_EQ(send.ResultCode(), 200U);
    EXPECT_EQ(send.State().CSeq, 7);
    EXPECT_EQ(send.State().Session, "12345678");
    EXPECT_EQ(send.State().RTSPTimeOut, 60);

    ASSERT_TRUE(send.RTSPMethod("DESCRIBE", base + "/interim"))
        << send.ResultCode() << " " << send.FDocument;
    EXPECT_EQ(send.ResultCode(), 200U);
    EXPECT_EQ(send.State().PublicOptions, "OPTIONS, DESCRIBE, PLAY");
    EXPECT_EQ(send.FDocument, "body");
    const auto requests = server.Requests();
    ASSERT_GE(requests.size(), 2U);
    EXPECT_EQ(requests[1].Header("CSeq"), "8") << "the next number after the server's 7";
    EXPECT_EQ(requests[1].Header("Session"), "12345678");
    EXPECT_EQ(requests[1].Header("User-Agent"), "");

    ASSERT_TRUE(send.RTSPMethod("PLAY", base + "/nocontent"));
    EXPECT_EQ(send.ResultCode(), 204U);
    EXPECT_TRUE(send.FDocument.empty());

    EXPECT_FALSE(send.RTSPMethod("GET_PARAMETER", base + "/short"));

    ASSERT_TRUE(send.RTSPMethod("OPTIONS", base + "/garbage"));
    EXPECT_EQ(send.ResultCode(), 0U);
}

// A reply gets its read time-out as a whole, however the server spends it, and endless interim
// replies fail it; a source whose server keeps the set-up waiting goes at once when stopped.
TEST(RTSPSend, AServerThatNeverFinishesItsReplyFailsTheRequestAndLetsTheSourceGo) {
    TTestHttpServer server;
    const std::string base = "rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/";
    for (const THostileRtsp& hostile : HostileRtspServers()) {
        SCOPED_TRACE(hostile.Name);
        server.Handle(base + hostile.Name, hostile.Handler);
        TRTSPSend send;
        send.FReadTimeout = 500;
        auto request = std::async(std::launch::async,
                                  [&] { return send.RTSPMethod("DESCRIBE", base + hostile.Name); });
        if (request.wait_for(20s) != std::future_status::ready) {
            send.Abort(); // lets the test end
            ADD_FAILURE() << "the request did not end";
        }
        EXPECT_FALSE(request.get());

        auto source = CreateStreamSource(base + hostile.Name, nullptr);
        const auto describes = [&] {
            const auto requests = server.Requests();
            return std::count_if(requests.begin(), requests.end(),
                                 [&](const auto& r) { return r.Target == base + hostile.Name; });
        };
        for (int i = 0; i < 500 && describes() < 2; ++i) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_GE(describes(), 2);
        std::this_thread::sleep_for(200ms); // the server is now holding the set-up
        auto stopped = std::async(std::launch::async, [&] { source.reset(); });
        // Before, the set-up ran its 15 s time-out, or for ever under a trickle.
        EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready);
    }
}
