#include "visuals/USonique.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "FakeAudioEngine.h"
#include "visuals/platform/UPluginProcess.h"

namespace fs = std::filesystem;

namespace {

const fs::path kAppDir = fs::path(TUNELARK_BINARY_DIR) / "app";
const fs::path kHelper = kAppDir / "tunelark-visual-host";
const fs::path kExample = kAppDir / "Visuals" / "TunelarkBars.svp";
const fs::path kPlugins = TUNELARK_TEST_PLUGINS;
constexpr TEngineHandle kChannel = 7;

class Sonique : public testing::Test {
protected:
    void SetUp() override {
        FFolder = fs::temp_directory_path() /
                  ("tunelark-sonique-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FFolder);
        fs::create_directories(FFolder / "Sub");
        FEngine.Info = TChannelInfo{};
        FEngine.Info->Freq = 44100;
        FEngine.Info->Chans = 2;
        std::vector<std::int16_t> pcm(1024);
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            pcm[i] = static_cast<std::int16_t>(i % 2 == 0 ? 0x4000 : -0x4000);
        }
        FEngine.SetData(kChannel, pcm, std::vector<float>(512, 0.25F));
    }
    void TearDown() override { fs::remove_all(FFolder); }

    std::unique_ptr<TSonique>
    MakeHost(std::chrono::milliseconds frameTimeout = std::chrono::milliseconds(500)) {
        FRunner =
            std::make_shared<TPluginProcessRunner>(kHelper, std::chrono::seconds(2), frameTimeout);
        return std::make_unique<TSonique>(&FEngine, FRunner, FFolder / "audiovis.ini");
    }
    static bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }
    // Running, not a zombie waiting to be reaped by whichever process adopted it.
    static bool Running(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (pid <= 0 || !std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            return false;
        }
        const std::size_t state = line.rfind(')') + 2;
        return state < line.size() && line[state] != 'Z' && line[state] != 'X';
    }
    static bool WaitUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // The process id the fork_on_load plug-in wrote, once it is there.
    static pid_t ForkedChild(const fs::path& file) {
        pid_t pid = 0;
        (void)WaitUntil([&] {
            std::ifstream in(file);
            return static_cast<bool>(in >> pid) && pid > 0;
        });
        return pid;
    }

    fs::path FFolder;
    TFakeAudioEngine FEngine;
    std::shared_ptr<TPluginProcessRunner> FRunner;
};

} // namespace

TEST(SoniqueData, SpectrumBytesAndOpaquePixels) {
    EXPECT_EQ(SpectrumByte(0.6F), 255);
    EXPECT_EQ(SpectrumByte(0.25F), 128);
    EXPECT_EQ(SpectrumByte(-1.0F), 0);
    std::vector<std::uint32_t> pixels{0x00123456, 0x80FFFFFF};
    MakeOpaque(pixels);
    EXPECT_EQ(pixels[0], 0xFF123456U);
    EXPECT_EQ(pixels[1], 0xFFFFFFFFU);
}

TEST(SoniqueData, MonoChannelGivesEqualRows) {
    TFakeAudioEngine engine;
    engine.Info = TChannelInfo{};
    engine.Info->Chans = 1;
    std::vector<std::int16_t> pcm(512);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<std::int16_t>(static_cast<int>(i) * 64 - 16384);
    }
    std::vector<float> fft(256);
    for (std::size_t i = 0; i < fft.size(); ++i) {
        fft[i] = static_cast<float>(i) / 256.0F;
    }
    engine.SetData(kChannel, pcm, fft);
    TVisData data;
    std::uint32_t tick = 0;
    ASSERT_TRUE(FillVisData(engine, kChannel, true, true, tick, data));
    EXPECT_EQ(data.Waveform[0], data.Waveform[1]);
    EXPECT_EQ(data.Spectrum[0], data.Spectrum[1]);
    EXPECT_EQ(data.Waveform[0][0], -64);
    EXPECT_EQ(data.Spectrum[0][255], 255);
    EXPECT_FALSE(FillVisData(engine, 99, true, true, tick, data));
}

TEST_F(Sonique, ScanFindsPluginsInSubFoldersAnyCaseAndSkipsBadOnes) {
    fs::copy_file(kExample, FFolder / "Sub" / "Bars.SVP");
    fs::copy_file(kPlugins / "crash_on_query.svp", FFolder / "crash.svp");
    std::ofstream(FFolder / "junk.svp") << "not a library";
    std::ofstream(FFolder / "readme.txt") << "not a plug-in";
    // Two link loops: followed naively they make 2^40 paths.
    fs::create_directory_symlink(".", FFolder / "Sub" / "again");
    fs::create_directory_symlink("..", FFolder / "Sub" / "up");
    auto host = MakeHost();
    const TPluginScan scan = host->ScanFolder(FFolder);
    EXPECT_TRUE(scan.Complete);
    ASSERT_EQ(host->Count(), 1);
    EXPECT_EQ(host->Plugin(0), "Tunelark Bars");
    EXPECT_EQ(host->PluginPath(0), FFolder / "Sub" / "Bars.SVP");
    // The failures are named with their reason, for the user.
    ASSERT_EQ(scan.Failed.size(), 2U);
    EXPECT_EQ(scan.Failed[0].first, FFolder / "crash.svp");
    EXPECT_EQ(scan.Failed[0].second, "crashed (Segmentation fault)");
    EXPECT_EQ(scan.Failed[1].first, FFolder / "junk.svp");
    EXPECT_EQ(scan.Failed[1].second, "is not a visual plug-in");

    // A scan out of time or stopped asks no further library.
    std::atomic<bool> stop{true};
    const TPluginScan stopped = ScanPluginFolder(*FRunner, FFolder, ".svp", {}, &stop);
    EXPECT_FALSE(stopped.Complete);
    EXPECT_TRUE(stopped.Found.empty());
    EXPECT_TRUE(stopped.Failed.empty());

    auto none = MakeHost();
    none->ScanFolder(FFolder / "missing");
    EXPECT_EQ(none->Count(), 0);
}

TEST_F(Sonique, ExamplePluginDrawsOpaqueFramesOutOfProcess) {
    fs::copy_file(kExample, FFolder / "Bars.svp");
    auto host = MakeHost();
    host->ScanFolder(FFolder);
    host->SetActive(true);
    ASSERT_TRUE(host->Active());
    EXPECT_TRUE(host->UseWave());
    EXPECT_TRUE(host->UseSpectrum());
    EXPECT_NE(FRunner->HelperPid(), ::getpid());

    TPixelBuffer frame(64, 32, 0);
    host->Render(frame, kChannel);
    for (const auto pixel : frame.Pixels) {
        ASSERT_EQ(pixel >> 24, 0xFFU);
    }
    // A spectrum of 0.25 (128 of 255) draws bars well away from the middle.
    EXPECT_NE(frame.At(10, 16 - 4), frame.At(10, 1));
    host->SetActive(false);
    EXPECT_FALSE(host->Active());
}

// Music keeps its energy in the lowest bins: the bars still spread over much of the width rather
// than a few columns at the left.
TEST_F(Sonique, ExamplePluginSpreadsLowBinsAcrossTheWidth) {
    std::vector<float> fft(512, 0.0F);
    for (std::size_t k = 0; k < 16; ++k) {
        fft[2 * k] = fft[2 * k + 1] = 0.4F;
    }
    std::vector<std::int16_t> silence(1024, 0);
    FEngine.SetData(kChannel, silence, fft);
    fs::copy_file(kExample, FFolder / "Bars.svp");
    auto host = MakeHost();
    host->ScanFolder(FFolder);
    host->SetActive(true);
    ASSERT_TRUE(host->Active());
    TPixelBuffer frame(64, 32, 0);
    host->Render(frame, kChannel);
    // Just above the middle; the rightmost column (the highest, silent bins) is background.
    const int y = 16 - 2;
    int barColumns = 0;
    for (int x = 0; x < 64; ++x) {
        barColumns += frame.At(x, y) != frame.At(63, y) ? 1 : 0;
    }
    EXPECT_GT(barColumns, 64 / 3);
    EXPECT_LT(barColumns, 64);
    host->SetActive(false);
}

TEST_F(Sonique, CrashingPluginEndsOnlyItsHelperAndTheHostGoesInactive) {
    fs::copy_file(kPlugins / "crash_on_frame.svp", FFolder / "a.svp");
    auto host = MakeHost();
    host->ScanFolder(FFolder);
    host->SetActive(true);
    ASSERT_TRUE(host->Active());
    TPixelBuffer frame(16, 8, 0xFF000000);
    host->Render(frame, kChannel);
    host->Render(frame, kChannel);
    EXPECT_EQ(frame.At(0, 0), 0xFF123456U);
    const pid_t helper = FRunner->HelperPid();
    frame = TPixelBuffer(16, 8, 0xFF010203);
    host->Render(frame, kChannel); // the third frame crashes the plug-in
    EXPECT_FALSE(host->Active());
    EXPECT_FALSE(Alive(helper));
    EXPECT_EQ(frame.At(0, 0), 0xFF010203U) << "a failed frame keeps what it was";
    host->Render(frame, kChannel); // inactive: nothing happens, nothing hangs

    host->SetActive(true); // a fresh helper loads it again
    EXPECT_TRUE(host->Active());
}

TEST_F(Sonique, HangingPluginIsKilledAfterItsFrameTime) {
    fs::copy_file(kPlugins / "hang_on_render.svp", FFolder / "h.svp");
    auto host = MakeHost(std::chrono::milliseconds(200));
    host->ScanFolder(FFolder);
    host->SetActive(true);
    ASSERT_TRUE(host->Active());
    const pid_t helper = FRunner->HelperPid();
    TPixelBuffer frame(16, 8, 0);
    host->Render(frame, kChannel);
    EXPECT_FALSE(host->Active());
    EXPECT_FALSE(Alive(helper));
}

TEST_F(Sonique, SelectingAnotherPluginSwapsARunningOne) {
    fs::copy_file(kExample, FFolder / "1.svp");
    fs::copy_file(kPlugins / "crash_on_frame.svp", FFolder / "2.svp");
    auto host = MakeHost();
    host->ScanFolder(FFolder);
    ASSERT_EQ(host->Count(), 2);
    host->SetActive(true);
    TPixelBuffer frame(16, 8, 0);
    host->Render(frame, kChannel);
    EXPECT_NE(frame.At(0, 0), 0xFF123456U);
    host->SetSelected(1);
    EXPECT_TRUE(host->Active());
    host->Render(frame, kChannel);
    EXPECT_EQ(frame.At(0, 0), 0xFF123456U);
    host->SetSelected(1); // the running one again: nothing changes
    EXPECT_TRUE(host->Active());
}

// A plug-in that truncates the memory the frame travels in must not fault the player: the
// memory cannot shrink, the frame comes back drawn, and larger frames still grow it.
TEST_F(Sonique, PluginThatTruncatesTheSharedFrameLeavesThePlayerRunning) {
    fs::copy_file(kPlugins / "truncate_on_render.svp", FFolder / "t.svp");
    auto host = MakeHost();
    host->ScanFolder(FFolder);
    host->SetActive(true);
    ASSERT_TRUE(host->Active());
    for (const auto& [width, height] : {std::pair{16, 8}, std::pair{16, 8}, std::pair{300, 200}}) {
        TPixelBuffer frame(width, height, 0);
        host->Render(frame, kChannel);
        ASSERT_TRUE(host->Active()) << FRunner->Failure();
        EXPECT_EQ(frame.At(width - 1, height - 1), 0xFF123456U);
    }
}

// What a plug-in forks ends with the host, whether the host is closed or its process dies.
TEST_F(Sonique, ChildrenOfAPluginEndWithThePlayer) {
    fs::copy_file(kPlugins / "fork_on_load.svp", FFolder / "f.svp");
    const fs::path childFile = FFolder / "child";
    ::setenv("TUNELARK_TEST_CHILD_FILE", childFile.c_str(), 1);
    {
        auto host = MakeHost();
        host->ScanFolder(FFolder);
        host->SetActive(true);
        ASSERT_TRUE(host->Active());
        const pid_t child = ForkedChild(childFile);
        ASSERT_TRUE(Running(child));
        host.reset();
        FRunner.reset();
        EXPECT_TRUE(WaitUntil([&] { return !Running(child); })) << "closed host, child " << child;
        ::kill(child, SIGKILL);
    }
    fs::remove(childFile);
    // A player process that ends without any clean-up.
    const pid_t player = ::fork();
    if (player == 0) {
        TPluginProcessRunner runner(kHelper);
        std::uint32_t required = 0;
        ::_exit(runner.Load(FFolder / "f.svp", {}, required) ? 0 : 1);
    }
    ASSERT_GT(player, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(player, &status, 0), player);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const pid_t child = ForkedChild(childFile);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(WaitUntil([&] { return !Running(child); })) << "dead player, child " << child;
    ::kill(child, SIGKILL);
    ::unsetenv("TUNELARK_TEST_CHILD_FILE");
}

// The window's scan runs on a worker and is stopped when the window closes: a library that
// hangs while asked does not hold it for the runner's time limit.
TEST_F(Sonique, StoppedScanReturnsWhileALibraryHangs) {
    fs::copy_file(kPlugins / "hang_on_query.svp", FFolder / "a.svp");
    fs::copy_file(kExample, FFolder / "b.svp");
    TPluginProcessRunner runner(kHelper, std::chrono::minutes(5));
    std::atomic<bool> stop{false};
    auto scan = std::async(std::launch::async, [&] {
        return ScanPluginFolder(runner, FFolder, ".svp", kPluginScanTime, &stop);
    });
    ASSERT_TRUE(WaitUntil([&] { return runner.HelperPid() > 0; }));
    stop = true;
    runner.Abort();
    ASSERT_EQ(scan.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    const TPluginScan result = scan.get();
    EXPECT_FALSE(result.Complete);
    EXPECT_TRUE(result.Found.empty());
    EXPECT_TRUE(result.Failed.empty()) << "a stopped scan reports no failures";
}
