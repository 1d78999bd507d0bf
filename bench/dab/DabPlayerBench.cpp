// The player's DAB path over the real tuner library replaying the fixture recordings in real
// time (Paced=1, as a tuner delivers): the "Europe TDAB" scan with 5C and 12B mapped, one block
// without a source (skipped as the player does, and polled as a tuner without source list
// would be), and the time from a click on a DAB+ service to its first audible sample.

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "core/UAnonymousThread.h"
#include "core/UUiThread.h"
#include "dab/platform/URealtek.h"
#include "engine/platform/UEngine.h"
#include "player/UDabPlayback.h"
#include "player/UPlaybackController.h"
#include "support/UQuietPlayerView.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;
constexpr std::int32_t kBlock5C = 178352;
constexpr std::int32_t kBlock12B = 225648;

fs::path Folder() {
    static const fs::path folder = [] {
        const auto f =
            fs::temp_directory_path() / ("tunelark-dab-bench-" + std::to_string(::getpid()));
        fs::create_directories(f);
        const char* recordings = std::getenv("DAB_RECORDINGS");
        const std::string dir = recordings != nullptr ? recordings : TUNELARK_TEST_FIXTURES "/dab";
        const std::string a = recordings != nullptr ? "/ensemble-a.eti" : "/ensemble-a-325.eti";
        const std::string b = recordings != nullptr ? "/ensemble-b.eti" : "/ensemble-b-315.eti";
        std::ofstream(f / "rtkdab.ini") << "[Options]\nPaced=1\nLoop=1\n[Sources]\n5C=" << dir + a
                                        << "\n12B=" << dir + b << "\n";
        ::setenv("TUNELARK_RTKDAB_CONFIG", (f / "rtkdab.ini").c_str(), 1);
        return f;
    }();
    return folder;
}

TRealtek& Tuner() {
    (void)Folder();
    static TRealtek tuner(fs::path(TUNELARK_BINARY_DIR) / "app");
    return tuner;
}

bool Mapped(std::int32_t kHz) {
    return kHz == kBlock5C || kHz == kBlock12B;
}

double Seconds(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

void BM_ScanEuropeTwoMapped(benchmark::State& state) {
    TQueuedUiThread ui;
    SetUiThread(&ui);
    TDabPlayback dab(Tuner(), Folder() / "dabradio.dat", Mapped);
    const auto plan = FindBandPlan("Europe TDAB");
    std::size_t found = 0;
    for (auto _ : state) {
        const auto start = TClock::now();
        bool done = false;
        (void)dab.StartScan(plan->Blocks, {}, [&](const TDabServiceList& list) {
            found = list.Channels.size();
            done = true;
        });
        (void)ui.PumpUntil([&] { return done; }, 120000);
        state.SetIterationTime(Seconds(start));
    }
    state.counters["services"] = static_cast<double>(found);
    SetUiThread(nullptr);
}
BENCHMARK(BM_ScanEuropeTwoMapped)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// arg 1: the player's scan (no source: passed over); arg 0: the signal polls of a tuner.
void BM_ScanEmptyBlock(benchmark::State& state) {
    TDabSession session(Tuner());
    TDabScanner scanner(session, state.range(0) == 1 ? TDabScanner::THasSource(Mapped)
                                                     : TDabScanner::THasSource());
    const TFreqs empty[] = {{174928, 1, "5A"}};
    std::atomic<bool> cancelled{false};
    for (auto _ : state) {
        benchmark::DoNotOptimize(scanner.ScanBand(empty, {}, cancelled));
    }
}
BENCHMARK(BM_ScanEmptyBlock)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

using TSilentView = TQuietPlayerView;

// From LoadFromFile("DAB:n") of "Radio Sixteen 16" (DAB+, 48 kHz) to the first sample above
// -40 dBFS at the output.
void BM_ClickToFirstAudio(benchmark::State& state) {
    TQueuedUiThread ui;
    SetUiThread(&ui);
    TDabPlayback dab(Tuner(), Folder() / "dabradio.dat", Mapped);
    dab.LoadChannels();
    const auto list = dab.Channels();
    std::int32_t number = -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].sid == 0xD13A) {
            number = static_cast<std::int32_t>(i);
        }
    }
    if (number < 0) {
        state.SkipWithError("run BM_ScanEuropeTwoMapped first (no service list)");
        SetUiThread(nullptr);
        return;
    }
    std::atomic<bool> heard{false};
    auto engine = CreateAudioEngine([&](std::span<const float> pcm, std::uint32_t) {
        for (const float s : pcm) {
            if (std::fabs(s) > 0.01F) {
                heard = true;
                return;
            }
        }
    });
    (void)engine->Init(0, 48000, 0);
    TSilentView view;
    TPlaybackController player(engine.get(), view);
    dab.OpenFor(player);
    for (auto _ : state) {
        heard = false;
        const auto start = TClock::now();
        player.LoadFromFile("DAB:" + std::to_string(number), false);
        (void)ui.PumpUntil([&] { return heard.load(); }, 15000);
        state.SetIterationTime(Seconds(start));
        player.StopVideo();
        (void)ui.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 10000);
    }
    engine->Free();
    SetUiThread(nullptr);
}
BENCHMARK(BM_ClickToFirstAudio)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
