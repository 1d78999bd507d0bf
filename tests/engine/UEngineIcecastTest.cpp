// The engine against a real icecast2 on 127.0.0.1, fed by ffmpeg with sine tones.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/UAudioEngine.h"
#include "engine/platform/UEngine.h"
#include "support/UAudioCapture.h"
#include "support/UIcecastServer.h"

using namespace std::chrono_literals;

namespace {

constexpr double kRate = 44100;

// Length in bytes of the MPEG audio frame whose header starts `bytes`; 0 when it is none.
std::size_t MpegFrameLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) {
        return 0;
    }
    const int version = (bytes[1] >> 3) & 3; // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
    const int layer = (bytes[1] >> 1) & 3;   // 1 = Layer III
    const int bitrateIndex = bytes[2] >> 4;
    const int rateIndex = (bytes[2] >> 2) & 3;
    const int padding = (bytes[2] >> 1) & 1;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
        return 0;
    }
    static constexpr int kBitrates[2][15] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static constexpr int kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    const int kbps = kBitrates[mpeg1 ? 0 : 1][bitrateIndex];
    return static_cast<std::size_t>((mpeg1 ? 144000 : 72000) * kbps / rate + padding);
}

struct TFrameWalk {
    std::size_t Start = 0;  // offset of the first of three chained frames
    std::size_t Frames = 0; // whole frames from there on
    std::size_t Broken = 0; // offset where the chain broke, 0 = never
};

// Walks the bytes as back-to-back MPEG frames; a listener may join mid-frame, so the chain may
// start a little in, and the last frame may be cut off.
TFrameWalk WalkMpegFrames(std::span<const std::uint8_t> bytes) {
    TFrameWalk walk;
    auto chainsFrom = [&](std::size_t at) {
        for (int i = 0; i < 3; ++i) {
            const std::size_t length = MpegFrameLength(bytes.subspan(std::min(at, bytes.size())));
            if (length == 0) {
                return false;
            }
            at += length;
        }
        return true;
    };
    while (walk.Start + 4 < bytes.size() && !chainsFrom(walk.Start)) {
        ++walk.Start;
    }
    std::size_t at = walk.Start;
    while (at + 4 <= bytes.size()) {
        const std::size_t length = MpegFrameLength(bytes.subspan(at));
        if (length == 0) {
            walk.Broken = at;
            break;
        }
        if (at + length > bytes.size()) {
            break;
        }
        at += length;
        ++walk.Frames;
    }
    return walk;
}

class EngineIcecastTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TIcecastServer::ToolsInstalled()) {
            GTEST_SKIP() << "icecast2 or ffmpeg is not installed";
        }
        Server = std::make_unique<TIcecastServer>();
        ASSERT_TRUE(Server->Running()) << "icecast2 did not start; see " << Server->Folder();
        Engine = CreateAudioEngine(
            [this](std::span<const float> stereo, std::uint32_t) { Capture.Add(stereo); });
        ASSERT_TRUE(Engine->Init(0, 44100, 0));
        Engine->SetConfig(kConfigNetTimeout, 2000);
    }
    void TearDown() override {
        if (Engine) {
            Engine->Free();
        }
    }

    // Plays for `time` after a short start and returns what was heard (left channel).
    std::vector<float> Listen(TEngineHandle channel, std::chrono::milliseconds time) {
        EXPECT_TRUE(Engine->ChannelPlay(channel, true));
        std::this_thread::sleep_for(150ms);
        Capture.Take();
        std::this_thread::sleep_for(time);
        return Capture.Take();
    }
    // The bin of the strongest tone in the engine's own 2048-point spectrum, in Hz.
    double FftPeakHz(TEngineHandle channel) {
        std::vector<float> fft(1024);
        if (Engine->ChannelGetData(channel, fft.data(), kDataFft2048) != 4096U) {
            return 0;
        }
        const auto peak = std::max_element(fft.begin() + 1, fft.end()) - fft.begin();
        return static_cast<double>(peak) * kRate / 2048;
    }

    std::unique_ptr<TIcecastServer> Server;
    TAudioCapture Capture;
    std::unique_ptr<IAudioEngine> Engine;
};

} // namespace

TEST_F(EngineIcecastTest, Mp3MountPlaysAtPitchReportsTitlesAndRecordsFramesOnly) {
    ASSERT_TRUE(Server->FeedMp3Sine("/live.mp3", 1000));
    std::mutex lock;
    std::vector<std::uint8_t> downloaded;
    std::atomic<int> blocks{0};
    const TEngineHandle channel = Engine->StreamCreateURL(
        Server->Url("/live.mp3"), 0, kStreamBlock, [&](std::span<const std::uint8_t> block) {
            std::lock_guard guard(lock);
            downloaded.insert(downloaded.end(), block.begin(), block.end());
            ++blocks;
        });
    ASSERT_NE(channel, 0U);
    EXPECT_EQ(Engine->ChannelGetInfo(channel)->CType, kCTypeMp3);
    EXPECT_EQ(Engine->StreamGetFilePosition(channel, kFilePosConnected), 1);
    std::atomic<int> metas{0};
    Engine->ChannelSetSync(channel, kSyncMeta, 0, [&](auto, auto, auto) { ++metas; });

    const auto heard = Listen(channel, 400ms);
    EXPECT_NEAR(ToneHz(heard, kRate), 1000.0, 10.0);
    EXPECT_NEAR(FftPeakHz(channel), 1000.0, kRate / 2048);

    const int metasBefore = metas;
    ASSERT_TRUE(Server->SetTitle("/live.mp3", "Artist - Title"));
    // icecast puts the title into the stream at its next metadata interval (16000 bytes, 1 s).
    EXPECT_TRUE(WaitFor(
        [&] {
            return metas > metasBefore && Engine->ChannelGetTags(channel, kTagsMeta).value_or("") ==
                                              "StreamTitle='Artist - Title';";
        },
        3s))
        << Engine->ChannelGetTags(channel, kTagsMeta).value_or("(none)");
    // Past at least two metadata intervals, what was recorded is MPEG frames end to end.
    EXPECT_TRUE(WaitFor(
        [&] {
            std::lock_guard guard(lock);
            return downloaded.size() > 40000;
        },
        3s));
    std::lock_guard guard(lock);
    const TFrameWalk walk = WalkMpegFrames(downloaded);
    EXPECT_LT(walk.Start, 1500U);
    EXPECT_EQ(walk.Broken, 0U) << "metadata or junk at byte " << walk.Broken;
    EXPECT_GT(walk.Frames, 90U);
    EXPECT_GT(blocks.load(), 1);
}

TEST_F(EngineIcecastTest, VorbisMountTitleCommentBecomesStreamTitle) {
    ASSERT_TRUE(Server->FeedVorbisSine("/live.ogg", 2000, "Ogg Artist", "Ogg Title"));
    const TEngineHandle channel =
        Engine->StreamCreateURL(Server->Url("/live.ogg"), 0, kStreamBlock, nullptr);
    ASSERT_NE(channel, 0U);
    const auto info = Engine->ChannelGetInfo(channel);
    EXPECT_EQ(info->CType, kCTypeOgg);
    EXPECT_EQ(info->Freq, 44100U);
    EXPECT_EQ(Engine->ChannelGetTags(channel, kTagsMeta).value_or(""),
              "StreamTitle='Ogg Artist - Ogg Title';");
    const auto heard = Listen(channel, 300ms);
    EXPECT_NEAR(ToneHz(heard, kRate), 2000.0, 20.0);
}

TEST_F(EngineIcecastTest, VanishedServerEndsTheStreamAndFreedChannelIsUnknown) {
    ASSERT_TRUE(Server->FeedMp3Sine("/gone.mp3", 440));
    const TEngineHandle channel =
        Engine->StreamCreateURL(Server->Url("/gone.mp3"), 0, kStreamBlock, nullptr);
    ASSERT_NE(channel, 0U);
    std::atomic<int> ends{0};
    Engine->ChannelSetSync(channel, kSyncEnd, 0, [&](auto, auto, auto) { ++ends; });
    const auto heard = Listen(channel, 200ms);
    EXPECT_NEAR(ToneHz(heard, kRate), 440.0, 5.0);
    Server->Kill();
    // What was buffered still plays out; then the end sync.
    EXPECT_TRUE(WaitFor([&] { return ends == 1; }, 5s));
    EXPECT_EQ(Engine->StreamGetFilePosition(channel, kFilePosConnected), 0);
    EXPECT_TRUE(Engine->ChannelFree(channel));
    EXPECT_EQ(Engine->StreamGetFilePosition(channel, kFilePosConnected), -1);
}
