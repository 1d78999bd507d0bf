#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "map/UMapTiles.h"

// Loads map tiles in the background: from the disk cache when there, else from the tile
// service (through the installed IHttpClient), storing what arrives in the cache. Only pictures
// within kMaxTileSide by their header are delivered.
//
// Threads: Request, Forget and the destructor run on the owner's thread (the UI thread);
// the delivery callback runs on a fetch thread, never under the fetcher's lock, and must hand
// the bytes over (IUiThread) rather than touch UI state. At most kTileFetchThreads downloads run
// at once (tile services ask for no more than two per client).
class TTileFetcher {
public:
    // bytes is empty when the tile could not be had (no service, download failed).
    using TDeliver = std::function<void(const TTileId& tile, std::vector<std::uint8_t> bytes)>;

    static constexpr int kTileFetchThreads = 2;
    // Requests waiting at most; older ones are dropped first (the view has moved on).
    static constexpr std::size_t kMaxQueuedTiles = 128;
    static constexpr std::size_t kMaxTileBytes = std::size_t{1024} * 1024;
    // A tile is 256 or 512 pixels square; one whose header shows a side larger than this is
    // refused undecoded (neither delivered nor cached), wherever it comes from.
    static constexpr std::uint32_t kMaxTileSide = 512;
    static constexpr int kTileTimeoutMs = 5000;

    // An empty template or an invalid one leaves every tile undelivered-as-empty.
    TTileFetcher(std::string tileTemplate, std::shared_ptr<TTileCache> cache, TDeliver deliver);
    // Stops the fetch threads; a download under way ends within about 50 ms.
    ~TTileFetcher();
    TTileFetcher(const TTileFetcher&) = delete;
    TTileFetcher& operator=(const TTileFetcher&) = delete;

    // Queues the tile unless it is queued or being fetched already; the newest request is
    // served first.
    void Request(const TTileId& tile);
    // Drops every waiting request (a new view); fetches under way finish.
    void Forget();

    [[nodiscard]] const std::string& TileTemplate() const { return FTemplate; }

private:
    void Run(std::stop_token stop);

    const std::string FTemplate;
    const std::shared_ptr<TTileCache> FCache;
    const TDeliver FDeliver;
    std::mutex FLock;
    std::condition_variable_any FWake;
    std::deque<TTileId> FQueue;         // newest at the back
    std::vector<TTileId> FInFlight;     // being fetched now
    std::vector<std::jthread> FThreads; // last: stopped and joined first
};
