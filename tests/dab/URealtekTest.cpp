#include "dab/platform/URealtek.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "core/UCrc.h"
#include "dab/UFicParser.h"
#include "dab/USuperframe.h"
#include "rtkdab/URtlSdrSource.h"
#include "support/DabFixture.h"

using namespace std::chrono_literals;

namespace {

const std::filesystem::path kProgramDir = std::filesystem::path(TUNELARK_BINARY_DIR) / "app";

// What the callbacks saw; they run on the library's thread.
struct TReceived {
    std::mutex Lock;
    TFicParser Parser;
    std::atomic<int> Fibs{0};
    std::atomic<int> BadFibs{0};
    std::atomic<int> Units{0};
    std::atomic<int> BadUnits{0};
    std::atomic<int> LastUnitSize{0};
};
TReceived* GReceived = nullptr;

void FicCallback(std::uint8_t* buffer, std::int32_t size, std::uint16_t) {
    for (std::int32_t i = 0; i + 32 <= size; i += 32) {
        const std::span<const std::uint8_t> fib(buffer + i, 32);
        ++GReceived->Fibs;
        GReceived->BadFibs += kCrc16Ccitt.Check(fib) ? 0 : 1;
        GReceived->Parser.AddPacket(fib);
    }
}

void MscCallback(std::uint8_t* buffer, std::int32_t size, std::uint8_t) {
    ++GReceived->Units;
    GReceived->LastUnitSize = size;
    if (!CheckFirecode(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(size)))) {
        ++GReceived->BadUnits;
    }
}

template <typename F> bool WaitFor(F&& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

class RealtekTest : public ::testing::Test {
protected:
    void SetUp() override {
        FFolder = std::filesystem::temp_directory_path() /
                  ("tunelark-rtkdab-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FFolder);
        FReceived = std::make_unique<TReceived>();
        GReceived = FReceived.get();
    }
    void TearDown() override {
        ::unsetenv("TUNELARK_RTKDAB_CONFIG");
        std::filesystem::remove_all(FFolder);
    }
    void WriteSettings(const std::string& text) {
        const auto file = FFolder / "rtkdab.ini";
        std::ofstream(file) << text;
        ::setenv("TUNELARK_RTKDAB_CONFIG", file.c_str(), 1);
    }
    std::int32_t Query(TRTDAB_GetSignalQuality get) {
        std::int32_t value = -1;
        EXPECT_EQ(get(&value), 1);
        return value;
    }

    std::filesystem::path FFolder;
    std::unique_ptr<TReceived> FReceived;
};

} // namespace

TEST_F(RealtekTest, WithoutSettingsOrLibraryThereIsNoTuner) {
    ::setenv("TUNELARK_RTKDAB_CONFIG", (FFolder / "missing.ini").c_str(), 1);
    TRealtek noSettings(kProgramDir);
    EXPECT_TRUE(noSettings.Loaded());
    EXPECT_NE(noSettings.GetSignalQuality, nullptr);
    EXPECT_TRUE(noSettings.Error());

    WriteSettings("[Sources]\n; nothing\n");
    TRealtek emptySettings(kProgramDir);
    EXPECT_TRUE(emptySettings.Error());

    // Only sticks, and none plugged in (as on the test machines): no tuner either.
    if (!RtlSdrPresent("")) {
        WriteSettings("[Sources]\n*=rtlsdr\n5C=rtlsdr:1\n");
        TRealtek noStick(kProgramDir);
        EXPECT_TRUE(noStick.Error());
    }

    // A library of that name without the entry points: nothing is called, no tuner.
    std::filesystem::copy_file("/usr/lib/x86_64-linux-gnu/libfec.so.0",
                               FFolder / TRealtek::kLibraryName);
    TRealtek foreign(FFolder);
    EXPECT_TRUE(foreign.Loaded());
    EXPECT_EQ(foreign.OpenDevice, nullptr);
    EXPECT_TRUE(foreign.Error());
}

TEST_F(RealtekTest, ReplaysRecordingsPerFrequencyWithSignalFiguresAndRetune) {
    WriteSettings("[Sources]\n5C=" + DabFixture(kEnsembleA).string() +
                  "\n225648=file:" + DabFixture(kEnsembleB).string() + "\n");
    TRealtek tuner(kProgramDir);
    ASSERT_FALSE(tuner.Error());
    tuner.SetFICCallBack(FicCallback);
    tuner.SetMSCCallBack(MscCallback);

    FReceived->Parser.Reset(178352);
    tuner.SetFreqAndBW(178352, 1);
    EXPECT_TRUE(WaitFor([&] { return Query(tuner.GetSignalPresent) > 0; }, 1000ms));
    EXPECT_TRUE(WaitFor([&] { return Query(tuner.GetSignalLock) >= 1; }, 1000ms));
    // Bravo PS: DAB+ at 32 kbit/s, 440-byte super frames every 120 ms.
    tuner.AddServiceCom(kRtDabModeDabPlus, 63, 186, 1, 3, 3, 16, 0, 2);
    EXPECT_TRUE(WaitFor([&] { return FReceived->Units >= 3; }, 2000ms));
    EXPECT_EQ(FReceived->LastUnitSize, 440);
    EXPECT_EQ(FReceived->BadUnits, 0);
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(Query(tuner.GetSignalQuality), 100);
    EXPECT_TRUE(WaitFor([&] { return FReceived->Parser.Ensemble() == "Test Ensemble A"; }, 2000ms));
    EXPECT_EQ(FReceived->BadFibs, 0);
    // Real time: about 42 frames (126 FIBs) per second, not the whole file at once.
    EXPECT_LT(FReceived->Fibs, 3 * 42 * 4);

    tuner.DelServiceCom(kRtDabModeDabPlus, 63, 186);
    std::this_thread::sleep_for(100ms);
    const int units = FReceived->Units;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(FReceived->Units, units);

    FReceived->Parser.Reset(225648);
    tuner.SetFreqAndBW(225648, 1);
    EXPECT_TRUE(WaitFor([&] { return FReceived->Parser.Ensemble() == "Test Ensemble B"; }, 3000ms));

    tuner.SetFreqAndBW(174928, 1); // 5A: no source
    EXPECT_TRUE(WaitFor([&] { return Query(tuner.GetSignalPresent) == 0; }, 700ms));
    EXPECT_EQ(Query(tuner.GetSignalQuality), 0);
    EXPECT_TRUE(tuner.NoSignal()); // known at once: a scan moves on

    tuner.SetFreqAndBW(178352, 1);
    EXPECT_TRUE(
        WaitFor([&] { return FReceived->Fibs > 0 && Query(tuner.GetSignalLock) >= 1; }, 1000ms));
    tuner.Stop();
    const int fibs = FReceived->Fibs;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(FReceived->Fibs, fibs);
    tuner.CloseDevice();
}

// A recording played once: its end reads as an ended source, with the reason, through the lock
// state every caller knows as "no signal"; the next tune plays it again.
TEST_F(RealtekTest, ARecordingPlayedOnceEndsItsSourceUntilTheNextTune) {
    WriteSettings("[Options]\nPaced=0\nLoop=0\n[Sources]\n5C=" + DabFixture(kEnsembleA).string() +
                  "\n");
    TRealtek tuner(kProgramDir);
    ASSERT_FALSE(tuner.Error());
    ASSERT_NE(tuner.GetSourceError, nullptr);
    tuner.SetFICCallBack(FicCallback);
    tuner.SetMSCCallBack(MscCallback);
    tuner.SetFreqAndBW(178352, 1);
    ASSERT_TRUE(WaitFor([&] { return tuner.SourceLost().has_value(); }, 10000ms));
    EXPECT_EQ(tuner.SourceLost(), "end of the recording");
    EXPECT_EQ(Query(tuner.GetSignalLock), kRtDabLockSourceEnded);
    EXPECT_TRUE(tuner.NoSignal());
    EXPECT_FALSE(tuner.SignalLocked());
    std::array<char, 8> cut{};
    EXPECT_EQ(tuner.GetSourceError(cut.data(), static_cast<std::int32_t>(cut.size())), 1);
    EXPECT_EQ(std::string(cut.data()), "end of ");
    EXPECT_EQ(tuner.GetSourceError(nullptr, 10), 0);

    const int fibs = FReceived->Fibs;
    tuner.SetFreqAndBW(178352, 1);
    EXPECT_FALSE(tuner.SourceLost());
    EXPECT_EQ(tuner.GetSourceError(cut.data(), static_cast<std::int32_t>(cut.size())), 0);
    EXPECT_TRUE(WaitFor([&] { return FReceived->Fibs > fibs; }, 5000ms));
    tuner.Stop();
    tuner.CloseDevice();
}

TEST_F(RealtekTest, CommandSourceRunsWithoutAShell) {
    const auto marker = FFolder / "marker";
    WriteSettings("[Options]\nPaced=0\nLoop=0\n[Sources]\n5C=command:cat '" +
                  DabFixture(kEnsembleB).string() + "' ;touch " + marker.string() + "\n");
    TRealtek tuner(kProgramDir);
    ASSERT_FALSE(tuner.Error());
    tuner.SetFICCallBack(FicCallback);
    tuner.SetFreqAndBW(178352, 1);
    EXPECT_TRUE(WaitFor([&] { return FReceived->Parser.Ensemble() == "Test Ensemble B"; }, 3000ms));
    tuner.Stop();
    tuner.CloseDevice();
    EXPECT_FALSE(std::filesystem::exists(marker)); // ";touch" was an argument of cat
}

TEST_F(RealtekTest, ATunerThatWasNotUsableIsAskedAgain) {
    if (RtlSdrPresent("")) {
        GTEST_SKIP() << "a stick is plugged in";
    }
    WriteSettings("[Sources]\n*=rtlsdr\n");
    TRealtek tuner(kProgramDir);
    EXPECT_TRUE(tuner.Error());
    tuner.Retry();
    EXPECT_TRUE(tuner.Error());
    // Standing in for a stick plugged in meanwhile: a source that can run now.
    WriteSettings("[Sources]\n*=rtlsdr\n5C=" + DabFixture(kEnsembleA).string() + "\n");
    EXPECT_TRUE(WaitFor(
        [&] {
            tuner.Retry();
            return !tuner.Error();
        },
        10000ms));
    tuner.SetFICCallBack(FicCallback);
    tuner.SetFreqAndBW(178352, 1);
    EXPECT_TRUE(WaitFor([&] { return FReceived->Fibs > 0; }, 3000ms));
    tuner.Stop();
    tuner.CloseDevice();
}
