#include "map/UTileFetcher.h"

#include <algorithm>

#include "core/UDownload.h"
#include "core/UTrace.h"

namespace {

// PNG, JPEG or WebP by their first bytes: anything else (an error page sent with status 200)
// is neither shown nor cached.
[[nodiscard]] bool LooksLikeTile(const std::vector<std::uint8_t>& bytes) {
    const auto starts = [&bytes](std::initializer_list<std::uint8_t> magic, std::size_t at = 0) {
        return bytes.size() >= at + magic.size() &&
               std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<long>(at));
    };
    return starts({0x89, 'P', 'N', 'G'}) || starts({0xFF, 0xD8, 0xFF}) ||
           (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8));
}

} // namespace

TTileFetcher::TTileFetcher(std::string tileTemplate, std::shared_ptr<TTileCache> cache,
                           TDeliver deliver)
    : FTemplate(std::move(tileTemplate)), FCache(std::move(cache)), FDeliver(std::move(deliver)) {
    for (int i = 0; i < kTileFetchThreads; ++i) {
        FThreads.emplace_back([this](std::stop_token stop) { Run(stop); });
    }
}

TTileFetcher::~TTileFetcher() {
    for (std::jthread& thread : FThreads) {
        thread.request_stop();
    }
    FWake.notify_all();
    FThreads.clear();
}

void TTileFetcher::Request(const TTileId& tile) {
    {
        std::lock_guard guard(FLock);
        const auto queued = std::find(FQueue.begin(), FQueue.end(), tile);
        if (queued != FQueue.end()) {
            FQueue.erase(queued); // moves to the front of the line below
        } else if (std::find(FInFlight.begin(), FInFlight.end(), tile) != FInFlight.end()) {
            return;
        }
        FQueue.push_back(tile);
        while (FQueue.size() > kMaxQueuedTiles) {
            FQueue.pop_front();
        }
    }
    FWake.notify_one();
}

void TTileFetcher::Forget() {
    std::lock_guard guard(FLock);
    FQueue.clear();
}

void TTileFetcher::Run(std::stop_token stop) {
    try {
        while (!stop.stop_requested()) {
            TTileId tile;
            {
                std::unique_lock lock(FLock);
                if (!FWake.wait(lock, stop, [this] { return !FQueue.empty(); })) {
                    return;
                }
                tile = FQueue.back();
                FQueue.pop_back();
                FInFlight.push_back(tile);
            }
            std::vector<std::uint8_t> bytes;
            if (FCache) {
                if (auto cached = FCache->Load(tile)) {
                    bytes = std::move(*cached);
                }
            }
            if (bytes.empty()) {
                const std::string url = ExpandTileTemplate(FTemplate, tile);
                if (url.empty() ||
                    !DownloadStream(url, bytes, kTileTimeoutMs, kMaxTileBytes, stop) ||
                    !LooksLikeTile(bytes)) {
                    bytes.clear();
                } else if (FCache) {
                    FCache->Store(tile, bytes);
                }
            }
            {
                std::lock_guard guard(FLock);
                std::erase(FInFlight, tile);
            }
            if (!stop.stop_requested()) {
                FDeliver(tile, std::move(bytes));
            }
        }
    } catch (...) {
        Trace("Map tile fetch failed");
    }
}
