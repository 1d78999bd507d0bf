// Time from choosing a station to its first audible sample, through the whole player road:
// selection, logo and history, the open task, the engine's connection, buffer display and
// playback on the "No sound" device. The station is an ICY stream on a loopback server.

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "core/UAnonymousThread.h"
#include "core/USettings.h"
#include "core/UUiThread.h"
#include "engine/UAudioEngine.h"
#include "player/UPlaybackController.h"
#include "support/UQuietPlayerView.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"

namespace {

using TNullView = TQuietPlayerView;

void BM_ClickToFirstAudio(benchmark::State& state) {
    const auto config =
        std::filesystem::temp_directory_path() / ("tunelark-bench-" + std::to_string(::getpid()));
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    if (TestMp3Bytes().empty()) {
        state.SkipWithError("the ffmpeg command is not available");
        return;
    }
    TQueuedUiThread ui;
    SetUiThread(&ui);
    TTestHttpServer server;
    auto title = std::make_shared<TStreamTitle>("Bench Artist - Bench Title");
    server.Handle("/live", IcyStream(title, 50));
    auto engine = CreateAudioEngine();
    if (!engine->Init(0, 44100, 0)) {
        state.SkipWithError("no audio device");
        return;
    }
    engine->SetConfig(kConfigNetPlaylist, 1);
    TNullView view;
    TPlaybackController player(engine.get(), view);
    int round = 0;
    for (auto _ : state) {
        // A different address each round, so that nothing is reused between opens.
        const std::string url = server.Url("/live") + "?r=" + std::to_string(round++);
        const auto start = std::chrono::steady_clock::now();
        player.DoRadioSelect(true, url, "Bench FM", "Bench", "", TItemType::itRadio, 0);
        const bool playing = ui.PumpUntil(
            [&] {
                return player.Channel() != 0 && !player.Tuning() &&
                       engine->ChannelGetPosition(player.Channel(), kPosByte) > 0;
            },
            10000);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!playing) {
            state.SkipWithError("the stream did not start");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        player.StopVideo();
    }
    player.StopVideo();
    ui.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 10000);
    SetUiThread(nullptr);
    ReleaseIniFile();
    std::error_code ignored;
    std::filesystem::remove_all(config, ignored);
}
BENCHMARK(BM_ClickToFirstAudio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
