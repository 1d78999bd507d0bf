#include "map/UTileFetcher.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <unistd.h>

#include "support/UTestHttpServer.h"
#include "support/UTestPictures.h"

namespace fs = std::filesystem;

namespace {

const std::string kPng = PngHeader(256, 256, 108);

// Collects deliveries from the fetch threads.
class TDeliveries {
public:
    void Add(const TTileId& tile, std::vector<std::uint8_t> bytes) {
        std::lock_guard guard(FLock);
        FBytes[Key(tile)] = std::move(bytes);
        ++FCount;
        FChanged.notify_all();
    }
    bool WaitFor(int count) {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::seconds(10), [&] { return FCount >= count; });
    }
    std::vector<std::uint8_t> Bytes(const TTileId& tile) {
        std::lock_guard guard(FLock);
        return FBytes[Key(tile)];
    }
    int Count() {
        std::lock_guard guard(FLock);
        return FCount;
    }

private:
    static std::string Key(const TTileId& t) {
        return std::to_string(t.Zoom) + "/" + std::to_string(t.X) + "/" + std::to_string(t.Y);
    }
    std::mutex FLock;
    std::condition_variable FChanged;
    std::map<std::string, std::vector<std::uint8_t>> FBytes;
    int FCount = 0;
};

TEST(TileFetcher, DeliversTilesAndCachesOnlyPictures) {
    TTestHttpServer server;
    TTestReply png;
    png.Body = kPng;
    server.Reply("/1/0/0.png", png);
    TTestReply page; // an error page sent as a success
    page.Body = "<html>rate limited</html>";
    server.Reply("/1/1/0.png", page);
    // "/1/0/1.png" is not served: 404.
    const fs::path dir = fs::temp_directory_path() / ("tl-fetch-" + std::to_string(getpid()));
    fs::remove_all(dir);
    const std::string tileTemplate = server.Url("/{z}/{x}/{y}.png");
    auto cache = std::make_shared<TTileCache>(dir, tileTemplate, 1 << 20);
    TDeliveries deliveries;
    {
        TTileFetcher fetcher(tileTemplate, cache, [&](const TTileId& tile, auto bytes) {
            deliveries.Add(tile, std::move(bytes));
        });
        fetcher.Request({1, 0, 0});
        fetcher.Request({1, 1, 0});
        fetcher.Request({1, 0, 1});
        ASSERT_TRUE(deliveries.WaitFor(3));
        // Asked again: from the disk cache, the server is not asked twice.
        fetcher.Request({1, 0, 0});
        ASSERT_TRUE(deliveries.WaitFor(4));
    }
    EXPECT_EQ(deliveries.Bytes({1, 0, 0}), std::vector<std::uint8_t>(kPng.begin(), kPng.end()));
    EXPECT_TRUE(deliveries.Bytes({1, 1, 0}).empty());
    EXPECT_TRUE(deliveries.Bytes({1, 0, 1}).empty());
    EXPECT_EQ(server.RequestCount("/1/0/0.png"), 1U);
    EXPECT_TRUE(cache->Load({1, 0, 0}).has_value());
    EXPECT_FALSE(cache->Load({1, 1, 0}).has_value());
    fs::remove_all(dir);
}

TEST(TileFetcher, WithoutAUsableTemplateEveryTileComesBackEmpty) {
    for (const char* tileTemplate : {"", "ftp://host/{z}/{x}/{y}", "https://host/no-fields"}) {
        SCOPED_TRACE(tileTemplate);
        TDeliveries deliveries;
        TTileFetcher fetcher(tileTemplate, nullptr, [&](const TTileId& tile, auto bytes) {
            deliveries.Add(tile, std::move(bytes));
        });
        fetcher.Request({2, 1, 1});
        ASSERT_TRUE(deliveries.WaitFor(1));
        EXPECT_TRUE(deliveries.Bytes({2, 1, 1}).empty());
    }
}

TEST(TileFetcher, ForgetDropsWaitingRequestsAndTheDestructorStopsASlowDownload) {
    TTestHttpServer server;
    TTestReply slow;
    slow.Body = kPng;
    slow.DelayBeforeReply = std::chrono::milliseconds(3000);
    for (int x = 0; x < 4; ++x) {
        server.Reply("/2/" + std::to_string(x) + "/0.png", slow);
    }
    TDeliveries deliveries;
    const auto started = std::chrono::steady_clock::now();
    {
        TTileFetcher fetcher(
            server.Url("/{z}/{x}/{y}.png"), nullptr,
            [&](const TTileId& tile, auto bytes) { deliveries.Add(tile, std::move(bytes)); });
        for (int x = 0; x < 4; ++x) {
            fetcher.Request({2, x, 0});
        }
        // Two downloads under way, two waiting: the waiting ones are dropped.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        fetcher.Forget();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    EXPECT_EQ(deliveries.Count(), 0);
    EXPECT_EQ(server.Requests().size(), 2U);
}

// Tiles are 256 or 512 pixels square: one whose header announces more (a small file can hold
// a picture of 64 MB) is neither delivered nor cached, and one found in the cache is fetched
// again.
TEST(TileFetcher, OversizedTilesAreRefusedByTheirHeader) {
    TTestHttpServer server;
    const std::string tiles[] = {PngHeader(4096, 4096, 2000), JpegHeader(513, 256, 2000),
                                 PngHeader(512, 512, 2000)};
    for (int x = 0; x < 3; ++x) {
        TTestReply reply;
        reply.Body = tiles[x];
        server.Reply("/3/" + std::to_string(x) + "/0.png", reply);
    }
    const fs::path dir = fs::temp_directory_path() / ("tl-fetch-big-" + std::to_string(getpid()));
    fs::remove_all(dir);
    const std::string tileTemplate = server.Url("/{z}/{x}/{y}.png");
    auto cache = std::make_shared<TTileCache>(dir, tileTemplate, 1 << 20);
    const std::string cachedHuge = GifHeader(30000, 30000, 2000);
    ASSERT_TRUE(
        cache->Store({3, 2, 0}, std::span(reinterpret_cast<const std::uint8_t*>(cachedHuge.data()),
                                          cachedHuge.size())));
    TDeliveries deliveries;
    {
        TTileFetcher fetcher(tileTemplate, cache, [&](const TTileId& tile, auto bytes) {
            deliveries.Add(tile, std::move(bytes));
        });
        for (int x = 0; x < 3; ++x) {
            fetcher.Request({3, x, 0});
        }
        ASSERT_TRUE(deliveries.WaitFor(3));
    }
    EXPECT_TRUE(deliveries.Bytes({3, 0, 0}).empty());
    EXPECT_TRUE(deliveries.Bytes({3, 1, 0}).empty());
    EXPECT_EQ(deliveries.Bytes({3, 2, 0}),
              std::vector<std::uint8_t>(tiles[2].begin(), tiles[2].end()));
    EXPECT_FALSE(cache->Load({3, 0, 0}).has_value());
    EXPECT_FALSE(cache->Load({3, 1, 0}).has_value());
    EXPECT_EQ(server.RequestCount("/3/2/0.png"), 1U);
    fs::remove_all(dir);
}

} // namespace
