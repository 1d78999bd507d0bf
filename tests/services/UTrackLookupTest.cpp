#include "services/UTrackLookup.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <stop_token>
#include <unistd.h>

#include "core/UAnonymousThread.h"
#include "core/UDownload.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "core/UUiThread.h"
#include "support/UTestHttpServer.h"
#include "support/UTestPictures.h"

namespace {

std::string Fixture(const std::string& name) {
    std::ifstream file(std::string(TUNELARK_TEST_FIXTURES) + "/services/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TTrackLookupSettings LocalSettings(const TTestHttpServer& server) {
    const std::string host = "http://127.0.0.1:" + std::to_string(server.Port());
    return {host, host, "0123456789abcdef0123456789abcdef", "1l3vbeq"};
}

TTestReply Json(std::string body) {
    TTestReply reply;
    reply.Headers = {{"Content-Type", "application/json"}};
    reply.Body = std::move(body);
    return reply;
}

struct TImageCase {
    const char* Name;
    std::string Body;
    std::string Expected;
};

TEST(ArtistImage, ReadsTheLastSizedImageAndRejectsEverythingElse) {
    const std::string mega =
        "https://lastfm.freetls.fastly.net/i/u/300x300/9f1c2e3d4b5a69788796a5b4c3d2e1f0.png";
    const std::string images =
        R"({"artist":{"bio":{"summary":"x"},"image":[{"#text":"http://p/1.png","size":"small"},)";
    const TImageCase cases[] = {
        {"real reply", Fixture("lastfm-artist-getinfo.json"), mega},
        {"not an artist", Fixture("lastfm-not-an-artist.json"), ""},
        {"service error", Fixture("lastfm-error.json"), ""},
        {"incorrect tag",
         R"({"artist":{"bio":{"summary":"an incorrect tag"},"image":[{"#text":"http://p","size":"s"}]}})",
         ""},
        {"bad tag last", images + R"({"#text":"http://p/lastfm_bad_tag.png","size":"mega"}]}})",
         ""},
        {"bad tag earlier",
         images +
             R"({"#text":"http://p/lastfm_bad_tag.png","size":"m"},{"#text":"http://p/3.png","size":"l"}]}})",
         "http://p/3.png"},
        {"empty size last", images + R"({"#text":"http://p/2.png","size":""}]}})",
         "http://p/1.png"},
        {"odd elements", images + R"(7,null,{"#text":5,"size":"l"},{"size":"xl"}]}})", ""},
        {"no bio", R"({"artist":{"image":[{"#text":"https://p/a.png","size":"l"}]}})",
         "https://p/a.png"},
        {"file address", R"({"artist":{"image":[{"#text":"file:///etc/passwd","size":"l"}]}})", ""},
        {"script address", R"j({"artist":{"image":[{"#text":"javascript:alert(1)","size":"l"}]}})j",
         ""},
        {"artist not an object", R"({"artist":"Mira Sol"})", ""},
        {"image not an array", R"({"artist":{"image":{"#text":"http://p","size":"l"}}})", ""},
        {"root is an array", R"([{"artist":{}}])", ""},
        {"cut off", Fixture("lastfm-artist-getinfo.json").substr(0, 700), ""},
        {"not JSON", "<html><body>502 Bad Gateway</body></html>", ""},
        {"empty", "", ""},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ParseArtistImageUrl(c.Body), c.Expected);
    }
}

TEST(ArtistImage, AsksTheServiceWithAnEncodedFirstArtistAndTheKey) {
    TTestHttpServer server;
    server.Reply("/2.0/", Json(Fixture("lastfm-artist-getinfo.json")));
    const TTrackLookupSettings settings = LocalSettings(server);
    EXPECT_EQ(GetArtistImageUrl(settings, "AC/DC & Friends#1 / Other Band"),
              "https://lastfm.freetls.fastly.net/i/u/300x300/9f1c2e3d4b5a69788796a5b4c3d2e1f0.png");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].Target, "/2.0/?method=artist.getinfo&artist=AC%2FDC%20%26%20Friends%231"
                                  "&api_key=0123456789abcdef0123456789abcdef&format=json");
}

TEST(ArtistImage, WithoutKeyOrArtistNothingIsAsked) {
    TTestHttpServer server;
    server.Reply("/2.0/", Json(Fixture("lastfm-artist-getinfo.json")));
    TTrackLookupSettings settings = LocalSettings(server);
    EXPECT_EQ(GetArtistImageUrl(settings, ""), "");
    settings.LastFmApiKey.clear();
    EXPECT_EQ(GetArtistImageUrl(settings, "Mira Sol"), "");
    settings = LocalSettings(server);
    settings.LastFmHost.clear();
    EXPECT_EQ(GetArtistImageUrl(settings, "Mira Sol"), "");
    settings.LastFmHost = "evil.example/path?x=";
    EXPECT_EQ(ArtistInfoUrl(settings, "Mira Sol"), "");
    EXPECT_TRUE(server.Requests().empty());
}

TEST(ItunesSearch, ReadsEveryFieldOfARealReply) {
    const TItunesArray results = ParseItunesReply(Fixture("itunes-search.json"));
    ASSERT_EQ(results.size(), 3U);
    const TItunesRecord& song = results[1];
    EXPECT_EQ(song.wrapperType, "track");
    EXPECT_EQ(song.kind, "song");
    EXPECT_EQ(song.artistId, 1093482911);
    EXPECT_EQ(song.collectionId, 1093512100);
    EXPECT_EQ(song.trackId, 1093512105);
    EXPECT_EQ(song.collectionName, "Harbour Lights - Single");
    EXPECT_EQ(song.trackViewUrl,
              "https://music.apple.com/us/album/harbour-lights/1093512100?i=1093512105&uo=4");
    EXPECT_FLOAT_EQ(song.trackPrice, 1.29F);
    EXPECT_EQ(song.trackTimeMillis, 236587);
    EXPECT_EQ(song.currency, "USD");
    EXPECT_EQ(song.radioStationUrl, "");
    EXPECT_EQ(results[0].collectionId, 0); // missing member
    EXPECT_EQ(results[0].kind, "music-video");
    // The music video comes first and is skipped.
    EXPECT_EQ(FirstSongUrl(results), song.trackViewUrl);
}

struct TSearchCase {
    const char* Name;
    std::string Body;
    std::size_t Count;
    std::string FirstSong;
};

TEST(ItunesSearch, HostileAndBrokenRepliesGiveNothingMoreThanTheyHold) {
    const TSearchCase cases[] = {
        {"count beyond the list",
         R"({"resultCount":1000000000,"results":[{"kind":"song",)"
         R"("trackViewUrl":"https://s/1"}]})",
         1, "https://s/1"},
        {"negative count", R"({"resultCount":-5,"results":[{"kind":"song"}]})", 0, ""},
        {"count as text", R"({"resultCount":"1","results":[{"kind":"song"}]})", 0, ""},
        {"count below the list",
         R"({"resultCount":1,"results":[{"kind":"x"},{"kind":"song",)"
         R"("trackViewUrl":"https://s/2"}]})",
         1, ""},
        {"song without link",
         R"({"resultCount":2,"results":[{"kind":"song"},{"kind":"song",)"
         R"("trackViewUrl":"http://s/3"}]})",
         2, "http://s/3"},
        {"podcast only",
         R"({"resultCount":1,"results":[{"kind":"podcast","trackViewUrl":"https://p"}]})", 1, ""},
        {"non-web link",
         R"({"resultCount":1,"results":[{"kind":"song","trackViewUrl":"file:///bin/sh"}]})", 1, ""},
        {"wrong types",
         R"({"resultCount":2,"results":[7,{"kind":["song"],"trackId":"x",)"
         R"("trackPrice":"1.29","artistId":1e300,"trackCount":18446744073709551615}]})",
         2, ""},
        {"results not an array", R"({"resultCount":1,"results":{"kind":"song"}})", 0, ""},
        {"truncated", Fixture("itunes-search.json").substr(0, 900), 0, ""},
        {"HTML error page", "<html>Service Unavailable</html>", 0, ""},
        {"root is a number", "42", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TItunesArray results = ParseItunesReply(c.Body);
        EXPECT_EQ(results.size(), c.Count);
        EXPECT_EQ(FirstSongUrl(results), c.FirstSong);
    }
    const TItunesArray odd = ParseItunesReply(cases[7].Body);
    ASSERT_EQ(odd.size(), 2U);
    EXPECT_EQ(odd[1].trackId, 0);
    EXPECT_EQ(odd[1].artistId, 0);
    EXPECT_EQ(odd[1].trackCount, 0);
    EXPECT_EQ(odd[1].trackPrice, 0.0F);
}

TEST(ItunesSearch, CountryFollowsTheLanguage) {
    EXPECT_EQ(ItunesCountry("en"), "us");
    EXPECT_EQ(ItunesCountry("de"), "de");
    EXPECT_EQ(ItunesCountry("us"), "us");
}

TEST(ItunesSearch, FindsTheFirstSongOverTheNetworkWithAnEncodedTerm) {
    TTestHttpServer server;
    TTestReply reply = Json(Fixture("itunes-search.json"));
    server.Reply("/search", reply);
    const TTrackLookupSettings settings = LocalSettings(server);
    EXPECT_EQ(FindSongUrl(settings, "Guns+N'+Roses+Paradise&City#2=x", "en"),
              "https://music.apple.com/us/album/harbour-lights/1093512100?i=1093512105&uo=4");
    ASSERT_EQ(server.Requests().size(), 1U);
    EXPECT_EQ(server.Requests()[0].Target,
              "/search?term=Guns+N%27+Roses+Paradise%26City%232%3Dx&media=music&at=1l3vbeq"
              "&country=us");
    EXPECT_EQ(FindSongUrl(settings, "", "en"), "");
    EXPECT_EQ(server.Requests().size(), 1U);
}

TEST(ItunesSearch, FailuresGiveAnEmptyResult) {
    TTestHttpServer server;
    TTestReply huge = Json("{\"resultCount\":1,\"results\":[{\"kind\":\"song\",\"x\":\"" +
                           std::string(kMaxLookupReplyBytes, 'a') + "\"}]}");
    server.Reply("/search", huge);
    TTrackLookupSettings settings = LocalSettings(server);
    TItunesArray results{TItunesRecord{}};
    EXPECT_FALSE(SearchItunes(settings, "a+b", results, "us"));
    EXPECT_TRUE(results.empty());
    TTestReply status = Json(Fixture("itunes-search.json"));
    status.Status = 500;
    server.Reply("/search", status);
    EXPECT_FALSE(SearchItunes(settings, "a+b", results, "us"));
    settings.ItunesHost = "http://127.0.0.1:1";
    EXPECT_FALSE(SearchItunes(settings, "a+b", results, "us"));
}

class ArtistPictureTask : public ::testing::Test {
protected:
    void SetUp() override {
        FUi.Adopt();
        SetUiThread(&FUi);
    }
    void TearDown() override {
        EXPECT_TRUE(TTaskRegistry::Instance().WaitForAll(5000, [this] { FUi.RunPending(); }));
        SetUiThread(nullptr);
    }
    TQueuedUiThread FUi;
};

TEST_F(ArtistPictureTask, DeliversThePictureBytesWithTheSongItWasStartedFor) {
    TTestHttpServer server;
    const std::string picture = PngHeader(300, 300);
    const std::string pictureUrl = server.Url("/i/u/300x300/mira.png");
    server.Reply("/2.0/",
                 Json(R"({"artist":{"image":[{"#text":")" + pictureUrl + R"(","size":"mega"}]}})"));
    TTestReply image;
    image.Body = picture;
    server.Reply("/i/u/300x300/mira.png", image);
    bool finished = false;
    TArtistPictureRequest received;
    std::vector<std::uint8_t> bytes;
    StartArtistPictureTask(
        {"Mira Sol", "Harbour Lights", "Alpha FM", "Mira+Sol+Harbour+Lights"},
        [&](const TArtistPictureRequest& request, std::vector<std::uint8_t> data) {
            finished = true;
            received = request;
            bytes = std::move(data);
        },
        LocalSettings(server));
    ASSERT_TRUE(FUi.PumpUntil([&] { return finished; }, 10000));
    EXPECT_EQ(received.Station, "Alpha FM");
    EXPECT_EQ(received.SearchString, "Mira+Sol+Harbour+Lights");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), picture);
}

TEST_F(ArtistPictureTask, TooSmallOrMissingPicturesGiveNoBytes) {
    TTestHttpServer server;
    server.Reply("/2.0/", Json(R"({"artist":{"image":[{"#text":")" + server.Url("/small.png") +
                               R"(","size":"mega"}]}})"));
    TTestReply small;
    small.Body = std::string(1024, 'x');
    server.Reply("/small.png", small);
    int finished = 0;
    std::vector<std::uint8_t> bytes{1};
    auto finish = [&](const TArtistPictureRequest&, std::vector<std::uint8_t> data) {
        ++finished;
        bytes = std::move(data);
    };
    StartArtistPictureTask({"Mira Sol", "T", "S", "Mira+Sol+T"}, finish, LocalSettings(server));
    ASSERT_TRUE(FUi.PumpUntil([&] { return finished == 1; }, 10000));
    EXPECT_TRUE(bytes.empty());
    TTrackLookupSettings noKey = LocalSettings(server);
    noKey.LastFmApiKey.clear();
    bytes = {1};
    StartArtistPictureTask({"Mira Sol", "T", "S", "Mira+Sol+T"}, finish, noKey);
    ASSERT_TRUE(FUi.PumpUntil([&] { return finished == 2; }, 10000));
    EXPECT_TRUE(bytes.empty());
}

// Pictures that would cost the window memory and CPU to decode never reach it: the header is
// read as the bytes arrive, so a picture of too many pixels is given up after its first bytes,
// and any reply is cut at kMaxPictureBytes.
TEST_F(ArtistPictureTask, OversizedOrEndlessPicturesAreGivenUpEarly) {
    TTestHttpServer server;
    server.Reply("/2.0/", Json(R"({"artist":{"image":[{"#text":")" + server.Url("/picture") +
                               R"(","size":"mega"}]}})"));
    // Writes head, then filler in 64 KiB pieces up to total bytes (0: without end), counting
    // what the peer took.
    auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    const auto serve = [&server, sent](std::string head, std::size_t total) {
        *sent = 0;
        server.Handle("/picture", [head, total, sent](const TTestRequest&, TTestConnection& c) {
            if (!c.Write("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n" + head)) {
                return;
            }
            *sent += head.size();
            const std::string piece(64 * 1024, '\0');
            while ((total == 0 || *sent < total) && c.Write(piece)) {
                *sent += piece.size();
            }
        });
    };
    struct TCase {
        const char* Name;
        std::string Head;
        std::size_t Total;
    };
    const TCase cases[] = {
        {"30000 x 30000 png of 3 MB", PngHeader(30000, 30000, 4096), 3 * 1024 * 1024},
        {"2049 x 2048 jpeg", JpegHeader(2049, 2048, 4096), 8192},
        {"endless 4096 x 4096 gif", GifHeader(4096, 4096), 0},
        {"endless body of a small png", PngHeader(300, 300), 0},
        {"no picture at all", "<html><body>" + std::string(4000, 'x'), 8192},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        serve(c.Head, c.Total);
        bool finished = false;
        std::vector<std::uint8_t> bytes{1};
        StartArtistPictureTask(
            {"Mira Sol", "T", "S", "Mira+Sol+T"},
            [&](const TArtistPictureRequest&, std::vector<std::uint8_t> data) {
                finished = true;
                bytes = std::move(data);
            },
            LocalSettings(server));
        ASSERT_TRUE(FUi.PumpUntil([&] { return finished; }, 20000));
        EXPECT_TRUE(bytes.empty());
        // What the socket buffers hold besides; without the bounds an endless reply ran to the
        // 64 MB download limit.
        EXPECT_LT(sent->load(), kMaxPictureBytes + std::size_t{16} * 1024 * 1024);
    }
}

// Stopping the task ends a picture download that would otherwise trickle on for minutes; the
// song still arrives, without a picture.
TEST_F(ArtistPictureTask, StoppingEndsTheDownloadAtOnce) {
    TTestHttpServer server;
    server.Reply("/2.0/", Json(R"({"artist":{"image":[{"#text":")" + server.Url("/trickle") +
                               R"(","size":"mega"}]}})"));
    std::atomic<bool> started{false};
    server.Handle("/trickle", [&started](const TTestRequest&, TTestConnection& c) {
        started = true;
        if (!c.Write("HTTP/1.0 200 OK\r\n\r\n" + PngHeader(300, 300, 100))) {
            return;
        }
        while (c.Write(std::string(100, '\0')) && c.Wait(std::chrono::milliseconds(200))) {
        }
    });
    std::stop_source stop;
    bool finished = false;
    TArtistPictureRequest received;
    StartArtistPictureTask(
        {"Mira Sol", "Harbour Lights", "Alpha FM", "Mira+Sol+Harbour+Lights"},
        [&](const TArtistPictureRequest& request, std::vector<std::uint8_t> data) {
            finished = true;
            received = request;
            EXPECT_TRUE(data.empty());
        },
        LocalSettings(server), stop.get_token());
    ASSERT_TRUE(FUi.PumpUntil([&] { return started.load(); }, 10000));
    stop.request_stop();
    ASSERT_TRUE(FUi.PumpUntil([&] { return finished; }, 5000));
    EXPECT_EQ(received.Title, "Harbour Lights");
}

TEST_F(ArtistPictureTask, FindSongInItunesOpensTheFirstSongPageInTheBackground) {
    const auto config =
        std::filesystem::temp_directory_path() / ("tunelark-lookup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ReleaseIniFile();
    TTestHttpServer server;
    server.Reply("/search", Json(Fixture("itunes-search.json")));
    WriteSetting(GetIniFile(), kSettingItunesHost, LocalSettings(server).ItunesHost);
    std::vector<std::string> opened;
    FindSongInItunes("Mira+Sol+Harbour+Lights",
                     [&](const std::string& url) { opened.push_back(url); });
    FindSongInItunes("", [&](const std::string& url) { opened.push_back(url); });
    ASSERT_TRUE(FUi.PumpUntil([&] { return !opened.empty(); }, 10000));
    EXPECT_TRUE(TTaskRegistry::Instance().WaitForAll(5000, [this] { FUi.RunPending(); }));
    EXPECT_EQ(opened,
              (std::vector<std::string>{
                  "https://music.apple.com/us/album/harbour-lights/1093512100?i=1093512105&uo=4"}));
    EXPECT_EQ(server.Requests().size(), 1U);
    ReleaseIniFile();
    std::filesystem::remove_all(config);
}

} // namespace
