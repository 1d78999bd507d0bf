// tunelark-play: opens a station or file through the engine, prints the buffer fill and every
// title change, and plays until interrupted (or for --seconds N). --nosound uses device 0.
// A dropped or stalled stream reconnects; every pause of the audio longer than 100 ms is
// printed ("audio gap: N ms"), so that the reconnect benchmark can tell whether sound stopped.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/UAudioEngine.h"

namespace {
std::atomic<bool> GStop{false};
void OnSignal(int) {
    GStop = true;
}
} // namespace

int main(int argc, char** argv) {
    std::string url;
    int seconds = 0;
    int device = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (arg == "--nosound") {
            device = 0;
        } else {
            url = arg;
        }
    }
    if (url.empty()) {
        std::fprintf(stderr, "usage: tunelark-play [--nosound] [--seconds N] URL|FILE\n");
        return 2;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    auto engine = CreateAudioEngine();
    if (!engine->Init(device, 44100, 0) && !engine->Init(0, 44100, 0)) {
        return 1;
    }
    engine->SetConfig(kConfigNetPlaylist, 1);
    engine->SetConfig(kConfigNetTimeout, 2000);
    engine->SetConfig(kConfigNetReconnect, 1);
    const auto start = std::chrono::steady_clock::now();
    std::error_code error;
    const TEngineHandle channel = std::filesystem::is_regular_file(url, error)
                                      ? engine->StreamCreateFile(url, 0, 0, 0)
                                      : engine->StreamCreateURL(url, 0, kStreamBlock, nullptr);
    if (channel == 0) {
        std::fprintf(stderr, "cannot open %s\n", url.c_str());
        return 1;
    }
    auto printTitle = [&] {
        if (const auto tags = engine->ChannelGetTags(channel, kTagsMeta)) {
            std::printf("title: %s\n", tags->c_str());
        }
        std::fflush(stdout);
    };
    printTitle();
    engine->ChannelSetSync(channel, kSyncMeta, 0, [&](auto, auto, auto) { printTitle(); });
    engine->ChannelSetSync(channel, kSyncEnd, 0, [&](auto, auto, auto) { GStop = true; });
    const std::int64_t end = engine->StreamGetFilePosition(channel, kFilePosEnd);
    const std::int64_t buffered = engine->StreamGetFilePosition(channel, kFilePosBuffer);
    if (end > 0) {
        std::printf("Buffer %lld%%\n", static_cast<long long>(buffered * 100 / end));
    }
    engine->ChannelPlay(channel, true);
    while (!GStop && engine->ChannelGetPosition(channel, kPosByte) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto first = std::chrono::steady_clock::now() - start;
    std::printf("first audio after %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(first).count()));
    std::fflush(stdout);
    const auto deadline = start + std::chrono::seconds(seconds);
    std::uint64_t lastPosition = engine->ChannelGetPosition(channel, kPosByte);
    auto lastMove = std::chrono::steady_clock::now();
    bool stuck = false;
    while (!GStop && (seconds == 0 || std::chrono::steady_clock::now() < deadline)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::uint64_t position = engine->ChannelGetPosition(channel, kPosByte);
        const auto now = std::chrono::steady_clock::now();
        if (position != lastPosition) {
            if (stuck) {
                std::printf(
                    "audio gap: %lld ms\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(now - lastMove)
                            .count()));
                std::fflush(stdout);
                stuck = false;
            }
            lastPosition = position;
            lastMove = now;
        } else if (now - lastMove > std::chrono::milliseconds(100)) {
            stuck = true;
        }
    }
    engine->ChannelFree(channel);
    return 0;
}
