// DAB+ audio through the audio engine as playback feeds it: the first super frames unpacked to
// ADTS are read at creation, the rest pushed, with the 960-sample flag. The engine's own FFT
// must find each service's tone, which a 1024-sample decode would put at 15/16 of its pitch.

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "dab/USuperframe.h"
#include "engine/UAudioEngine.h"
#include "engine/platform/UEngine.h"
#include "support/DabFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kOutRate = 48000;

struct TToneCase {
    const char* Name;
    std::string File;
    std::uint8_t SubChId;
    std::uint32_t Rate; // decoded output rate of the service
    double Hz;
};

void PrintTo(const TToneCase& c, std::ostream* os) {
    *os << c.Name;
}

class DabEngineTone : public ::testing::TestWithParam<TToneCase> {};

TEST_P(DabEngineTone, PushedSuperFramesDecodeToTheServiceTone) {
    const auto& c = GetParam();
    std::vector<std::vector<std::uint8_t>> adts;
    for (const auto& unit : SubChannelUnits(DabFixture(c.File), c.SubChId, true)) {
        std::vector<std::uint8_t> frames;
        ASSERT_TRUE(UnpackSuperframe(unit.Data, frames, nullptr));
        adts.push_back(std::move(frames));
    }
    ASSERT_GE(adts.size(), 40u);

    std::mutex lock;
    std::size_t heard = 0;
    auto engine = CreateAudioEngine([&](std::span<const float> stereo, std::uint32_t) {
        std::lock_guard guard(lock);
        heard += stereo.size() / 2;
    });
    ASSERT_TRUE(engine->Init(0, kOutRate, 0));

    // Creation reads the first two super frames; the rest arrives by push, as from the tuner.
    std::vector<std::uint8_t> head;
    for (std::size_t i = 0; i < 2; ++i) {
        head.insert(head.end(), adts[i].begin(), adts[i].end());
    }
    std::size_t headPos = 0;
    TFileProcs procs;
    procs.Close = [] {};
    procs.Length = [] { return std::uint64_t{0}; };
    procs.Read = [&](std::span<std::uint8_t> buffer) {
        const auto n = std::min(buffer.size(), head.size() - headPos);
        std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(headPos), n, buffer.begin());
        headPos += n;
        return static_cast<std::int32_t>(n);
    };
    procs.Seek = [](std::uint64_t) { return false; };
    const auto channel =
        engine->StreamCreateFileUser(kStreamFileBufferPush, kAacFrame960, std::move(procs));
    ASSERT_NE(channel, 0u);
    for (std::size_t i = 2; i < adts.size(); ++i) {
        ASSERT_EQ(engine->StreamPutFileData(channel, adts[i]), adts[i].size());
    }
    (void)engine->StreamPutFileData(channel, {});

    const auto info = engine->ChannelGetInfo(channel);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Freq, c.Rate);
    ASSERT_TRUE(engine->ChannelPlay(channel, true));
    // Half a second of sound (the "No sound" device plays in real time), then the FFT.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        std::lock_guard guard(lock);
        if (heard >= kOutRate / 2) {
            break;
        }
    }
    std::vector<float> fft(2048);
    ASSERT_EQ(engine->ChannelGetData(channel, fft.data(), kDataFft4096), 2048u * sizeof(float));
    const auto peak = std::max_element(fft.begin() + 1, fft.end()) - fft.begin();
    const double binHz = static_cast<double>(kOutRate) / 4096;
    EXPECT_NEAR(static_cast<double>(peak) * binHz, c.Hz, 1.5 * binHz);
    EXPECT_GT(fft[static_cast<std::size_t>(peak)], 0.1f); // the -6 dBFS tone, not noise
    engine->StreamFree(channel);
    engine->Free();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DabEngineTone,
                         ::testing::Values(TToneCase{"A_AacLc48kStereo", kEnsembleA, 5, 48000, 440},
                                           TToneCase{"A_AacLc32kMono", kEnsembleA, 12, 32000, 1000},
                                           TToneCase{"A_HeAacV1", kEnsembleA, 33, 48000, 2000},
                                           TToneCase{"A_HeAacV2", kEnsembleA, 63, 32000, 3000},
                                           TToneCase{"B_HeAacV1", kEnsembleB, 7, 48000, 1500},
                                           TToneCase{"B_AacLc48k", kEnsembleB, 20, 48000, 800}),
                         [](const auto& param) { return std::string(param.param.Name); });

} // namespace
