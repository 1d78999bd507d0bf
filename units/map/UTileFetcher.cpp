#include "map/UTileFetcher.h"

#include <algorithm>

#include "core/UDownload.h"
#include "core/UImageHeader.h"
#include "core/UTrace.h"

namespace {

// A picture whose header shows at most kMaxTileSide pixels a side: anything else (an error page
// sent with status 200, a giant picture) is neither shown nor cached.
[[nodiscard]] bool LooksLikeTile(const std::vector<std::uint8_t>& bytes) {
    const TImageHeader header = ReadImageHeader(bytes);
    return header.Status == TImageHeader::TStatus::Known &&
           header.Width <= TTileFetcher::kMaxTileSide &&
           header.Height <= TTileFetcher::kMaxTileSide;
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
                if (auto cached = FCache->Load(tile); cached && LooksLikeTile(*cached)) {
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
