#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/UCrc.h"
#include "dab/UTunerSettings.h"
#include "rtkdab/UTunerDevice.h"
#include "support/DabFixture.h"
#include "support/URtlTcpTestServer.h"
#include "support/URunProgram.h"
#include "tunelark-dab-modulate/UEtiEncoder.h"
#include "tunelark-dab-modulate/UIqFileWriter.h"
#include "tunelark-dab-modulate/UOfdmModulator.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Bravo PS of ensemble A: DAB+ in sub-channel 63, 440-byte super frames.
constexpr std::uint8_t kBravoSubChannel = 63;
constexpr std::int32_t k5C = 178352;

// The tuner's callbacks carry no context: counted here, on the tuner thread.
std::atomic<int> GFibs{0};
std::atomic<int> GGoodFibs{0};
std::atomic<int> GUnits{0};
std::atomic<int> GGoodUnits{0};

void OnFic(std::uint8_t* buffer, std::int32_t size, std::uint16_t) {
    for (std::int32_t i = 0; i + 32 <= size; i += 32) {
        ++GFibs;
        GGoodFibs += kCrc16Ccitt.Check({buffer + i, 32}) ? 1 : 0;
    }
}

void OnMsc(std::uint8_t*, std::int32_t size, std::uint8_t subChId) {
    ++GUnits;
    GGoodUnits += (subChId == kBravoSubChannel && size == 440) ? 1 : 0;
}

template <typename F> bool WaitFor(F&& condition, std::chrono::milliseconds limit) {
    const auto end = TClock::now() + limit;
    while (TClock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// Our transmitter's baseband of the first frames of ensemble A, as a stick would record it.
class BasebandReception : public testing::Test {
protected:
    static void SetUpTestSuite() {
        FDir = fs::temp_directory_path() / ("tunelark-baseband-" + std::to_string(::getpid()));
        fs::create_directories(FDir);
        // 96 ETI frames: 24 transmission frames, 2.3 s; the file loops.
        ASSERT_TRUE(WriteIqRecording(DabFixture(kEnsembleA), FDir / "5c.u8", std::nullopt, 96));
        // Half a second of receiver noise, no DAB in it.
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.f, 0.1f);
        std::vector<TIqSample> empty(kDabSampleRate / 2);
        for (auto& sample : empty) {
            sample = {noise(random), noise(random)};
        }
        TIqFileWriter noiseWriter(FDir / "noise.u8", TIqFormat::ifU8);
        ASSERT_TRUE(noiseWriter.Write(empty));
    }
    static void TearDownTestSuite() { fs::remove_all(FDir); }

    void SetUp() override {
        GFibs = 0;
        GGoodFibs = 0;
        GUnits = 0;
        GGoodUnits = 0;
    }

    static TTunerSettings Settings(const std::string& sources) {
        std::ofstream(FDir / "rtkdab.ini") << "[Sources]\n" << sources << "\n";
        auto settings = LoadTunerSettings(FDir / "rtkdab.ini");
        EXPECT_TRUE(settings);
        return settings.value_or(TTunerSettings{});
    }

    // On 5C: the FIC, then a service's audio, and the signal figures of a clean signal.
    static void Receive(TTunerDevice& device) {
        device.Tune(k5C, 1);
        EXPECT_TRUE(WaitFor([&] { return GGoodFibs >= 12; }, 30s)) << GGoodFibs << " FIBs";
        EXPECT_TRUE(WaitFor([&] { return device.SignalLock(); }, 10s));
        EXPECT_FALSE(device.NoSignal());
        device.AddSubChannel(kBravoSubChannel, true);
        EXPECT_TRUE(WaitFor([&] { return GGoodUnits >= 3; }, 30s)) << GUnits << " units";
        EXPECT_GT(device.SignalQuality(), 50);
        const auto statistics = device.Statistics();
        EXPECT_TRUE(statistics.Demodulating);
        EXPECT_GT(statistics.SnrDb, 10.f);
        EXPECT_GT(statistics.Frames, 0u);
    }

    static std::unique_ptr<TTunerDevice> Start(TTunerSettings settings) {
        auto device = std::make_unique<TTunerDevice>(std::move(settings));
        device->SetFicCallback(OnFic);
        device->SetMscCallback(OnMsc);
        device->Start();
        return device;
    }

    static inline fs::path FDir;
};

} // namespace

TEST_F(BasebandReception, ARecordingOfOurTransmitterPlaysAndAnEmptyBlockReadsAsNoSignal) {
    const auto device = Start(Settings("*=iq:5c.u8\n5A=iq:noise.u8"));
    Receive(*device);
    // A scan moves on from a block of noise as soon as the receiver gave up on it.
    device->Tune(174928, 1);
    EXPECT_TRUE(WaitFor([&] { return device->NoSignal(); }, 10s));
    EXPECT_FALSE(device->SignalPresent());
    EXPECT_EQ(device->SignalQuality(), 0);
    // And back: the recording opens anew.
    GGoodFibs = 0;
    device->Tune(k5C, 1);
    EXPECT_TRUE(WaitFor([&] { return GGoodFibs >= 12 && device->SignalPresent(); }, 30s));
    device->Stop();
}

TEST_F(BasebandReception, ARecordingPlayedOnceEndsTheSourceWithItsReason) {
    std::ofstream(FDir / "once.ini") << "[Options]\nPaced=0\nLoop=0\n[Sources]\n5C=iq:5c.u8\n";
    auto settings = LoadTunerSettings(FDir / "once.ini");
    ASSERT_TRUE(settings);
    const auto device = Start(*settings);
    device->Tune(k5C, 1);
    EXPECT_TRUE(WaitFor([&] { return device->SourceEnded().has_value(); }, 60s));
    EXPECT_EQ(device->SourceEnded().value_or(""), "end of the recording");
    EXPECT_GE(GGoodFibs, 12);
    EXPECT_TRUE(device->NoSignal());
    device->Stop();
}

TEST_F(BasebandReception, TheSameSamplesFromAnRtlTcpServerThatRetunesAndIsLost) {
    std::ifstream in(FDir / "5c.u8", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto server = std::make_unique<TRtlTcpTestServer>(
        TRtlTcpServerOptions{{}, std::move(bytes), {}, 2 * kDabSampleRate});
    const auto device = Start(Settings("*=rtltcp:127.0.0.1:" + std::to_string(server->Port())));
    Receive(*device);
    // Another block of the same server: one connection, a frequency command.
    device->Tune(174928, 1);
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto commands = server->Commands();
            return std::find(commands.begin(), commands.end(),
                             TRtlTcpCommandSeen{0x01, 174'928'000}) != commands.end();
        },
        10s));
    EXPECT_EQ(server->Connections(), 1);
    // The server goes away: after its reconnects the source ends, calmly, and says why until
    // the next tune tries it again.
    EXPECT_FALSE(device->SourceEnded());
    server.reset();
    EXPECT_TRUE(WaitFor([&] { return device->SourceEnded().has_value(); }, 30s));
    EXPECT_NE(device->SourceEnded().value_or("").find("127.0.0.1"), std::string::npos)
        << device->SourceEnded().value_or("");
    EXPECT_TRUE(device->NoSignal());
    EXPECT_FALSE(device->SignalPresent());
    device->Tune(k5C, 1);
    EXPECT_FALSE(device->SourceEnded());
    device->Stop();
}

TEST_F(BasebandReception, TheToolDecodesTheRecordingAndTellsTheSignal) {
    const auto run =
        RunProgram("'" + std::string(TUNELARK_BINARY_DIR) + "/app/tunelark-dab' --iq 5C='" +
                   (FDir / "5c.u8").string() + "' --fast decode 'Bravo PS'");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("Decoded "), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find(" dB; "), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find(" 0 Reed-Solomon failures"), std::string::npos) << run.Output;
}
