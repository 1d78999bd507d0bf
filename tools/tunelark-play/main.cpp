// tunelark-play: plays a station or file on the player's own playback controller, the road a
// click in the window takes: playlists followed, the buffer fill, titles split into artist and
// title, "Not an audio stream" and "Stream not available!" (exit code 1), reconnects. Plays until
// interrupted (or for --seconds N); --nosound uses the "No sound" device.
// Every pause of the audio longer than 100 ms is printed ("audio gap: N ms"), so that the
// reconnect benchmark can tell whether sound stopped; "first audio after N ms" gives the start
// time for the engine benchmark.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "UConsolePlayerView.h"
#include "core/UAnonymousThread.h"
#include "core/UUiThread.h"
#include "engine/UAudioEngine.h"
#include "platform/UPlatformServices.h"
#include "player/UAudioSetup.h"
#include "player/UPlaybackController.h"

namespace {

using TClock = std::chrono::steady_clock;

// How long the end waits for an open still under way. The controller's Shutdown breaks it off,
// so it ends at once unless the engine is stuck where it cannot be interrupted; the program
// then leaves without waiting for it, and says so.
constexpr int kExitWaitMs = 1000;
// How often the main loop looks at the audio position when nothing is queued.
constexpr auto kWatchStep = std::chrono::milliseconds(100);

std::atomic<bool> GStop{false};

void OnSignal(int) {
    GStop = true;
}

void CatchSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

long long Milliseconds(TClock::duration duration) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

// Follows the controller's channel: when its first sample played, and every pause of the audio.
class TAudioWatch {
public:
    explicit TAudioWatch(IAudioEngine& engine) : FEngine(engine), FStart(TClock::now()) {}

    void Check(TEngineHandle channel) {
        const std::uint64_t position =
            channel != 0 ? FEngine.ChannelGetPosition(channel, kPosByte) : kPosError;
        const auto now = TClock::now();
        const bool moved = position != kPosError && position != 0 && position != FLastPosition;
        if (moved) {
            FLastPosition = position;
        }
        if (!FHeard) {
            if (moved) {
                FHeard = true;
                FLastMove = now;
                std::printf("first audio after %lld ms\n", Milliseconds(now - FStart));
                std::fflush(stdout);
            }
            return;
        }
        if (moved) {
            if (FStuck) {
                std::printf("audio gap: %lld ms\n", Milliseconds(now - FLastMove));
                std::fflush(stdout);
                FStuck = false;
            }
            FLastMove = now;
        } else if (now - FLastMove > std::chrono::milliseconds(100)) {
            FStuck = true;
        }
    }
    [[nodiscard]] bool Heard() const { return FHeard; }
    [[nodiscard]] TClock::time_point Start() const { return FStart; }

private:
    IAudioEngine& FEngine;
    TClock::time_point FStart;
    TClock::time_point FLastMove;
    std::uint64_t FLastPosition = 0;
    bool FHeard = false;
    bool FStuck = false;
};

} // namespace

int main(int argc, char** argv) {
    std::string address;
    int seconds = 0;
    std::int32_t device = TAudioSetup::kAutomaticDevice;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (arg == "--nosound") {
            device = 0;
        } else {
            address = arg;
        }
    }
    if (address.empty()) {
        std::fprintf(stderr, "usage: tunelark-play [--nosound] [--seconds N] URL|FILE\n");
        return 2;
    }
    CatchSignals();
    InstallPlatformServices();
    // This thread is the UI thread: the controller's open task and engine callbacks reach it
    // through the queue, which the loop below runs.
    TQueuedUiThread ui;
    SetUiThread(&ui);
    auto engine = CreateAudioEngine();
    TAudioSetup setup(engine.get());
    // The window's engine options; a missing sound device falls back to "No sound".
    if (!setup.InitAudio(device) && !setup.InitAudio(0)) {
        std::fprintf(stderr, "tunelark-play: no audio output\n");
        SetUiThread(nullptr);
        return 1;
    }
    TConsolePlayerView view(stdout);
    auto controller = std::make_unique<TPlaybackController>(engine.get(), view);
    view.Watch(*controller);
    std::error_code error;
    const bool localFile = std::filesystem::is_regular_file(address, error);
    // Opened without the window's bookkeeping: no history entry, nothing written to the settings.
    controller->ShowStation(TFavorite{address, {}, address, {}});
    controller->LoadFromFile(address, false);

    TAudioWatch audio(*engine);
    const auto deadline = audio.Start() + std::chrono::seconds(seconds);
    auto nextTick = audio.Start() + std::chrono::seconds(1);
    int exitCode = 0;
    while (!GStop && (seconds <= 0 || TClock::now() < deadline)) {
        ui.RunPending();
        if (controller->StreamFailed() && !controller->Tuning()) {
            std::fprintf(stderr, "%s\n", view.TitleLabel().c_str());
            exitCode = 1;
            break;
        }
        const TEngineHandle channel = controller->Channel();
        audio.Check(channel);
        // A file that played to its end is done; a stream is reopened by the housekeeping tick.
        if (localFile && channel != 0 && audio.Heard() &&
            engine->ChannelIsActive(channel) == kActiveStopped) {
            break;
        }
        if (TClock::now() >= nextTick) {
            nextTick += std::chrono::seconds(1);
            const bool wasTuning = controller->Tuning();
            controller->HousekeepingTick();
            if (!wasTuning && controller->Tuning()) {
                std::printf("reconnecting\n");
                std::fflush(stdout);
            }
        }
        // Wakes for queued work, else at the watch's pace: the audio moves in output blocks of
        // a few tens of milliseconds, so a closer look would only cost wake-ups.
        ui.WaitForWork(static_cast<int>(Milliseconds(kWatchStep)));
    }

    // As the window closes: the open in flight is given up, tasks stop waiting for this thread.
    controller->Shutdown();
    ui.SetTerminating();
    const bool idle = TTaskRegistry::Instance().WaitForAll(kExitWaitMs, [&] { ui.RunPending(); });
    std::fflush(stdout);
    std::fflush(stderr);
    if (!idle) {
        // The open task still uses the engine: leave without destroying it under the task.
        std::fprintf(stderr, "tunelark-play: an open did not end; leaving without it\n");
        std::fflush(stderr);
        std::_Exit(exitCode);
    }
    controller.reset();
    engine.reset();
    SetUiThread(nullptr);
    return exitCode;
}
