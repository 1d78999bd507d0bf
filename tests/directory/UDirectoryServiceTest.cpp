/*
 * Tests the directory service's network side without reaching the real directory. A fake resolver
 * replaces DNS discovery through TResolverScope, local HTTP servers answer with fixture JSON, and
 * the SRV parser is fed a hand-built DNS answer. The tests cover server discovery and
 * configuration, passing over dead servers, the version probe, the database download, search with
 * cancellation, and click reports. SetDirectoryResolver sets process-wide state, so every install
 * is undone by the scope's destructor.
 */
#include "directory/UDirectoryService.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "core/UIniFile.h"
#include "core/USettingsKeys.h"
#include "directory/UStationDatabase.h"
#include "directory/platform/UDnsDirectoryResolver.h"
#include "support/UTestHttpServer.h"

namespace {

// Returns the names it was given and counts its calls, so a test can prove that no discovery took
// place.
class TFakeResolver final : public IDirectoryResolver {
public:
    explicit TFakeResolver(std::vector<std::string> names) : FNames(std::move(names)) {}
    std::vector<std::string> ApiServers() override {
        ++Calls;
        return FNames;
    }
    std::atomic<int> Calls{0};

private:
    std::vector<std::string> FNames;
};

// Installs a resolver for one test and removes it again.
class TResolverScope {
public:
    explicit TResolverScope(std::shared_ptr<IDirectoryResolver> resolver) {
        SetDirectoryResolver(std::move(resolver));
    }
    ~TResolverScope() { SetDirectoryResolver(nullptr); }
    TResolverScope(const TResolverScope&) = delete;
    TResolverScope& operator=(const TResolverScope&) = delete;
};

// Reads a fixture file whole, in binary; a missing file gives empty text.
std::string Fixture(const std::string& name) {
    std::ifstream file(std::string(TUNELARK_TEST_FIXTURES) + "/directory/" + name,
                       std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Wraps a body in a reply with a JSON content type.
TTestReply Json(std::string body) {
    TTestReply reply;
    reply.Headers = {{"Content-Type", "application/json"}};
    reply.Body = std::move(body);
    return reply;
}

TEST(DirectoryDiscovery, DiscoveredServersAreHttpsShuffledAndSettingsReplaceThem) {
    // The names exercise normalisation: a trailing dot, upper case, an invalid name and a
    // duplicate. Three distinct hosts remain, each given the https scheme.
    auto resolver = std::make_shared<TFakeResolver>(
        std::vector<std::string>{"de1.api.example.org.", "NL1.api.example.org", "bad name!",
                                 "de1.api.example.org", "at1.api.example.org"});
    const TResolverScope scope(resolver);
    const std::set<std::string> expected = {"https://de1.api.example.org",
                                            "https://nl1.api.example.org",
                                            "https://at1.api.example.org"};
    std::set<std::vector<std::string>> orders;
    // Twenty seeds give twenty orders; if they were all equal, the list would not have been
    // shuffled.
    for (unsigned seed = 0; seed < 20; ++seed) {
        std::mt19937 random(seed);
        // Empty settings mean discovery. The generator is passed in, so a seed gives the same
        // order on every run.
        const auto bases = DirectoryBaseUrls({}, &random);
        EXPECT_EQ(std::set<std::string>(bases.begin(), bases.end()), expected);
        EXPECT_EQ(bases.size(), expected.size());
        orders.insert(bases);
    }
    EXPECT_GT(orders.size(), 1U) << "the servers are not shuffled";

    // Configured servers replace discovery, in their order, http allowed; a path is refused.
    const int calls = resolver->Calls;
    TDirectorySettings configured;
    // Spaces around entries are trimmed and the entry with a path is dropped. A host without a
    // scheme becomes https and keeps its port.
    configured.Servers = " http://127.0.0.1:8080 ,https://mirror.example/x, mirror2.example:444";
    EXPECT_EQ(DirectoryBaseUrls(configured),
              (std::vector<std::string>{"http://127.0.0.1:8080", "https://mirror2.example:444"}));
    // Switched off: no look-up at all.
    TDirectorySettings off;
    off.Enabled = false;
    EXPECT_TRUE(DirectoryBaseUrls(off).empty());
    // Neither the configured nor the disabled call asked the resolver.
    EXPECT_EQ(resolver->Calls, calls);
}

TEST(DirectoryDiscovery, ServiceRecordTargetsAreReadFromADnsAnswer) {
    // Header: one question, two answers (an SRV record and an A record).
    std::vector<unsigned char> answer = {0x12, 0x34, 0x81, 0x80, 0, 1, 0, 2, 0, 0, 0, 0};
    // Appends a name as length-prefixed labels, ended by a zero byte.
    const auto name = [&](std::initializer_list<std::string_view> labels) {
        for (const std::string_view label : labels) {
            answer.push_back(static_cast<unsigned char>(label.size()));
            answer.insert(answer.end(), label.begin(), label.end());
        }
        answer.push_back(0);
    };
    name({"_api", "_tcp", "radio-browser", "info"});
    answer.insert(answer.end(), {0, 33, 0, 1});
    // SRV: the question's name by pointer, type 33, class IN, TTL, data.
    answer.insert(answer.end(), {0xC0, 12, 0, 33, 0, 1, 0, 0, 0, 60});
    // Remembers where the record's two-byte data length sits, so it can be filled in once the
    // target name is appended.
    const std::size_t lengthAt = answer.size();
    answer.insert(answer.end(), {0, 0, 0, 1, 0, 1, 0x01, 0xBB});
    name({"de1", "api", "radio-browser", "info"});
    // Sets the length's low byte to the number of bytes after the length field: the fixed fields
    // plus the encoded target name.
    answer[lengthAt + 1] = static_cast<unsigned char>(answer.size() - lengthAt - 2);
    // An A record is skipped.
    answer.insert(answer.end(), {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1});
    EXPECT_EQ(SrvTargets(answer.data(), static_cast<int>(answer.size())),
              (std::vector<std::string>{"de1.api.radio-browser.info"}));
    // Any cut of the answer reads safely.
    for (std::size_t cut = 0; cut < answer.size(); ++cut) {
        const auto targets = SrvTargets(answer.data(), static_cast<int>(cut));
        EXPECT_LE(targets.size(), 1U);
    }
}

TEST(DirectoryRequests, ADeadServerIsPassedOverForTheNextOne) {
    // The three servers fail in different ways. The first closes without replying and the second
    // answers 503. The third returns one station whose change time is reported as the version.
    TTestHttpServer dead;
    TTestReply closed;
    closed.CloseWithoutReply = true;
    dead.Reply("/json/stations/search", closed);
    TTestHttpServer failing;
    TTestReply unavailable;
    unavailable.Status = 503;
    failing.Reply("/json/stations/search", unavailable);
    TTestHttpServer live;
    live.Reply("/json/stations/search",
               Json(R"([{"name":"x","url_resolved":"http://x/","lastcheckok":1,)"
                    R"("lastchangetime_iso8601":"2026-11-30T08:12:00Z"}])"));

    // Servers are tried in list order, each once, and the version comes from the first that
    // answers.
    const std::vector<std::string> bases = {dead.Url(""), failing.Url(""), live.Url("")};
    EXPECT_EQ(FetchDirectoryVersion(bases), "2026-11-30T08:12:00Z");
    EXPECT_EQ(dead.Requests().size(), 1U);
    EXPECT_EQ(failing.Requests().size(), 1U);
    ASSERT_EQ(live.Requests().size(), 1U);
    EXPECT_TRUE(live.Requests()[0].Header("User-Agent").starts_with("Tunelark/"));
    // None answers: no version, and no request without servers.
    EXPECT_EQ(FetchDirectoryVersion({dead.Url(""), failing.Url("")}), "");
    // An empty list returns empty text without any request.
    EXPECT_EQ(FetchDirectoryVersion({}), "");
}

TEST(DirectoryRequests, DatabaseFromTheListReplacesTheOldOneOnlyWhenWhole) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tunelark-directory-update-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The old update file must survive the failed download unchanged.
    std::ofstream(dir / "update.db", std::ios::binary) << "old";
    TTestHttpServer server;
    const std::string list = Fixture("stations.json");

    // The body is list.size() + 1024 bytes, while list.size() is passed as the last argument; the
    // download is expected to fail and set an error.
    TTestReply oversized = Json(std::string(1024, ' ') + list);
    server.Reply("/json/stations", oversized);
    std::string error;
    EXPECT_FALSE(DownloadDirectoryDatabase({server.Url("")}, dir, &error, {}, list.size()));
    EXPECT_FALSE(error.empty());
    std::ifstream old(dir / "update.db", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");

    server.Reply("/json/stations", Json(list));
    // The full reply replaces update.db. The loader then reads it as the update file and finds 32
    // station nodes, more than the 15 kept stations, because one station sits in several folders.
    EXPECT_TRUE(DownloadDirectoryDatabase({server.Url("")}, dir, &error)) << error;
    const TLoadedDatabase loaded = LoadStationDatabase(dir, {});
    EXPECT_EQ(loaded.Source, TDatabaseSource::dsUpdateFile);
    EXPECT_EQ(ComputeTreeStats(*loaded.Tree->Root()).Stations, 32);
    // Exactly one file remains in the directory afterwards.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove_all(dir);
}

TEST(DirectoryRequests, SearchAsksTheDirectoryAndCleansWhatComesBack) {
    TTestHttpServer server;
    server.Reply(
        "/json/stations/search",
        Json(
            R"([{"stationuuid":"a1","name":"Jazz|Bar\u0000 One","url_resolved":"http://j/1",)"
            R"("favicon":"https://j/logo.png","codec":"AAC","bitrate":64,"lastcheckok":1},)"
            R"({"stationuuid":"a2","name":"Jazz Dead","url_resolved":"http://j/2","lastcheckok":0},)"
            R"({"stationuuid":"a3","name":"Jazz Bad","url_resolved":"ftp://j/3","lastcheckok":1}])"));
    // Only the first station survives: the second failed its last check and the third has an ftp
    // address. In its name, the | is replaced and the NUL dropped.
    const auto found = SearchDirectory({server.Url("")}, " smooth jazz & co ");
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].Name, "Jazz\xC2\xA6"
                             "Bar One");
    EXPECT_EQ(found[0].Favicon, "https://j/logo.png");
    ASSERT_EQ(server.Requests().size(), 1U);
    // The trimmed query is percent-encoded, and the service adds fixed filters, an order and a
    // limit of 50.
    EXPECT_EQ(server.Requests()[0].Target,
              "/json/stations/search?name=smooth%20jazz%20%26%20co&hidebroken=true"
              "&order=clickcount&reverse=true&limit=50");
    // Nothing to search for: no request.
    EXPECT_TRUE(SearchDirectory({server.Url("")}, "  ").empty());
    EXPECT_EQ(server.Requests().size(), 1U);

    // A stop (the next key) ends a search that waits for its reply.
    TTestReply slow = Json("[]");
    // The server waits 30 s, and the stop arrives after 200 ms. The search must return long before
    // the delay ends.
    slow.DelayBeforeReply = std::chrono::seconds(30);
    server.Reply("/json/stations/search", slow);
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(SearchDirectory({server.Url("")}, "jazz", stop.get_token()).empty());
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(DirectoryRequests, AClickNamesTheStationOnly) {
    TTestHttpServer server;
    server.Reply("/json/url/9617a958-0601-11e8-ae97-52543be04c81", Json(R"({"ok":true})"));
    // The uuid goes into the URL path. Ids that are empty or contain a slash, question mark or
    // space are refused before any request, so the server sees only the one valid request.
    EXPECT_TRUE(ReportDirectoryClick({server.Url("")}, "9617a958-0601-11e8-ae97-52543be04c81"));
    for (const char* bad : {"", "../stations", "a?b=c", "9617a958 0601"}) {
        EXPECT_FALSE(ReportDirectoryClick({server.Url("")}, bad)) << bad;
    }
    EXPECT_EQ(server.Requests().size(), 1U);
}

} // namespace
