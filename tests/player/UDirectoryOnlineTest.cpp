// The community directory from the player's side: online search in a station list and play
// reports, against a loopback server speaking the directory's API.

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "core/UIniFile.h"
#include "core/USettingsKeys.h"
#include "core/UUiThread.h"
#include "directory/UNetworkStreams.h"
#include "player/UDirectoryClicks.h"
#include "player/ULogoCache.h"
#include "player/ULogoLoader.h"
#include "player/UStationList.h"
#include "support/UTestHttpServer.h"
#include "support/UTestPictures.h"

namespace {

class TRowsView : public IStationListView {
public:
    void ShowStationRows(const std::string&, const std::vector<TStationRow>& rows) override {
        Rows = rows;
        ++Shown;
    }
    void NavigatorAdd(const std::string&) override {}
    void NavigatorGoBack(int) override {}
    int NavigatorCount() const override { return 0; }

    std::vector<TStationRow> Rows;
    int Shown = 0;
};

std::shared_ptr<IVirtualTree> LocalTree() {
    auto tree = std::make_shared<TVirtualTree>("Stations");
    PVirtualNode folder = tree->Add(tree->Root());
    folder->Caption = "Jazz";
    PVirtualNode local = tree->Add(folder);
    local->Caption = "Local Jazz";
    local->Url = "http://local.invalid/jazz";
    PVirtualNode directory = tree->Add(folder);
    directory->Caption = "Directory Jazz";
    directory->Url = "http://127.0.0.1:9/directory-jazz";
    auto details = std::make_shared<TStationDetails>();
    details->Uuid = "aaaaaaaa-0000-4000-8000-000000000001";
    directory->Details = details;
    return tree;
}

class DirectoryOnline : public ::testing::Test {
protected:
    void SetUp() override {
        FUi.Adopt();
        SetUiThread(&FUi);
        FDir = std::filesystem::temp_directory_path() /
               ("tunelark-online-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FDir);
        FIni = std::make_unique<TIniFile>(FDir / "tunelark.ini");
        WriteSetting(*FIni, kSettingDirectoryServers, FServer.Url(""));
    }
    void TearDown() override {
        SetUiThread(nullptr);
        FIni.reset();
        std::filesystem::remove_all(FDir);
    }

    TQueuedUiThread FUi;
    TTestHttpServer FServer;
    std::filesystem::path FDir;
    std::unique_ptr<TIniFile> FIni;
};

TEST_F(DirectoryOnline, SearchTypedAtSpeedAsksOnceAndListsTheResultsBelowTheLocalOnes) {
    TTestReply reply;
    reply.Headers = {{"Content-Type", "application/json"}};
    reply.Body =
        R"([{"stationuuid":"bbbbbbbb-0000-4000-8000-000000000002","name":"Online Jazz",)"
        R"("url_resolved":"http://127.0.0.1:9/online","favicon":"https://l/o.png",)"
        R"("codec":"AAC","bitrate":64,"tags":"jazz","lastcheckok":1},)"
        R"({"stationuuid":"x","name":"Local Again","url_resolved":"http://local.invalid/jazz",)"
        R"("lastcheckok":1}])";
    FServer.Reply("/json/stations/search", reply);
    TRowsView view;
    TDBPlaylist browser;
    TStationList list(browser, view);
    std::string played;
    browser.SetOnSelectStream([&](TNetworkStreams*, int, const std::string& url, const std::string&,
                                  const std::string&, const std::string&, TItemType,
                                  std::int32_t) { played = url; });
    browser.SetOnUpdateEvent([&](TNetworkStreams*) { list.Refresh(); });
    browser.Assign(LocalTree());
    std::vector<std::string> chosen;
    list.EnableOnlineSearch(
        *FIni, [&](const TDirectoryStation& s) { chosen.push_back(s.Uuid); }, 300);

    for (const char* typed : {"j", "ja", "jaz", "jazz"}) {
        list.SearchChanged(typed);
        FUi.PumpUntil([] { return false; }, 20);
    }
    ASSERT_TRUE(FUi.PumpUntil([&] { return !list.OnlineStations().empty(); }, 15000));
    // One request, for the whole phrase; the earlier keys were stopped while waiting.
    const auto requests = FServer.Requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_NE(requests[0].Target.find("name=jazz&"), std::string::npos) << requests[0].Target;
    // Local rows first, then the directory's, marked; one the local list has is not repeated.
    ASSERT_GE(view.Rows.size(), 3U);
    EXPECT_EQ(view.Rows[0].Title, "Local Jazz");
    EXPECT_EQ(view.Rows[1].Title, "Directory Jazz");
    ASSERT_EQ(list.OnlineStations().size(), 1U);
    const TStationRow& online = view.Rows.back();
    EXPECT_EQ(online.Title, "Online Jazz");
    EXPECT_TRUE(online.Detail.starts_with(TStationList::kOnlineDetail)) << online.Detail;
    EXPECT_EQ(online.ThumbNail, "https://l/o.png");
    // Playable like any row.
    list.RowActivated(online.Tag);
    EXPECT_EQ(played, "http://127.0.0.1:9/online");
    EXPECT_EQ(chosen, (std::vector<std::string>{"bbbbbbbb-0000-4000-8000-000000000002"}));

    // Leaving the search drops the online rows; switched off, nothing is asked.
    list.SearchChanged("");
    EXPECT_TRUE(list.OnlineStations().empty());
    WriteSetting(*FIni, kSettingOnlineDirectory, false);
    list.SearchChanged("blues");
    FUi.PumpUntil([] { return false; }, 800);
    EXPECT_EQ(FServer.Requests().size(), 1U);
}

TEST_F(DirectoryOnline, APlayIsReportedOnceForDirectoryStationsOnly) {
    TTestReply ok;
    ok.Body = R"({"ok":true,"url":"http://127.0.0.1:9/directory-jazz"})";
    FServer.Reply("/json/url/aaaaaaaa-0000-4000-8000-000000000001", ok);
    FServer.Reply("/json/url/cccccccc-0000-4000-8000-000000000003", ok);
    const TTreeSnapshot tree = LocalTree();
    TDirectoryClicks clicks(*FIni, [&] { return tree; });

    EXPECT_TRUE(clicks.StationOpened("http://127.0.0.1:9/directory-jazz"));
    EXPECT_FALSE(clicks.StationOpened("http://local.invalid/jazz"));
    EXPECT_FALSE(clicks.StationOpened("http://unknown.invalid/"));
    // A search result remembered when it was chosen.
    clicks.Remember("http://127.0.0.1:9/online", "cccccccc-0000-4000-8000-000000000003");
    EXPECT_TRUE(clicks.StationOpened("http://127.0.0.1:9/online"));
    ASSERT_TRUE(FUi.PumpUntil([&] { return clicks.Reported() == 2; }, 15000));
    EXPECT_EQ(FServer.RequestCount("/json/url/aaaaaaaa-0000-4000-8000-000000000001"), 1U);
    EXPECT_EQ(FServer.RequestCount("/json/url/cccccccc-0000-4000-8000-000000000003"), 1U);

    // The preference turns reports off.
    WriteSetting(*FIni, kSettingReportClicks, false);
    EXPECT_FALSE(clicks.StationOpened("http://127.0.0.1:9/directory-jazz"));
    FUi.PumpUntil([] { return false; }, 300);
    EXPECT_EQ(FServer.Requests().size(), 2U);
}

TEST_F(DirectoryOnline, AStationFailingThreeTimesInARowIsMarked) {
    TRowsView view;
    TDBPlaylist browser;
    TStationList list(browser, view);
    browser.SetOnUpdateEvent([&](TNetworkStreams*) { list.Refresh(); });
    TStationHealth health;
    list.SetHealth(&health);
    browser.Assign(LocalTree());
    list.SearchChanged("Jazz");
    ASSERT_TRUE(FUi.PumpUntil([&] { return view.Rows.size() == 2; }, 15000));
    const auto detailOf = [&](std::string_view title) {
        for (const TStationRow& row : list.Rows()) {
            if (row.Title == title) {
                return row.Detail;
            }
        }
        return std::string("(none)");
    };
    const std::string url = "http://local.invalid/jazz";
    EXPECT_FALSE(health.Failed(url));
    EXPECT_FALSE(health.Failed(url));
    health.Opened(url); // a play in between starts the count again
    EXPECT_FALSE(health.Failed(url));
    EXPECT_FALSE(health.Failed(url));
    EXPECT_FALSE(detailOf("Local Jazz").starts_with(TStationList::kFailingDetail));
    EXPECT_TRUE(health.Failed(url));
    EXPECT_TRUE(detailOf("Local Jazz").starts_with(TStationList::kFailingDetail));
    EXPECT_FALSE(detailOf("Directory Jazz").starts_with(TStationList::kFailingDetail));
    health.Opened(url);
    EXPECT_FALSE(detailOf("Local Jazz").starts_with(TStationList::kFailingDetail));
}

TEST_F(DirectoryOnline, FaviconsAreKeptInTheLogoFolderButNeverBombsOrNonPictures) {
    TTestReply picture;
    picture.Body = PngHeader(64, 64, 4096); // passes the header check; enough bytes
    FServer.Reply("/logo.png", picture);
    TTestReply bomb;
    bomb.Body = PngHeader(100000, 100000, 4096);
    FServer.Reply("/bomb.png", bomb);
    TTestReply page;
    page.Body = "<html>" + std::string(4096, 'x') + "</html>";
    FServer.Reply("/page.png", page);
    const std::string logoDir = (FDir / "Logos").string() + "/";
    std::filesystem::create_directories(logoDir);

    int delivered = 0;
    TStationLogo last;
    TLogoLoader loader([&](const TStationLogo& logo) {
        last = logo;
        ++delivered;
    });
    loader.SetLogoDir(logoDir);
    for (const char* path : {"/bomb.png", "/page.png"}) {
        SCOPED_TRACE(path);
        (void)loader.Request(FServer.Url(path));
        ASSERT_TRUE(FUi.PumpUntil([&] { return !loader.Pending(); }, 15000));
        EXPECT_TRUE(last.Bytes.empty());
        EXPECT_TRUE(CachedWebLogo(FServer.Url(path), logoDir).empty());
    }
    (void)loader.Request(FServer.Url("/logo.png"));
    ASSERT_TRUE(FUi.PumpUntil([&] { return !loader.Pending(); }, 15000));
    EXPECT_EQ(last.Bytes.size(), picture.Body.size());
    const std::string cached = CachedWebLogo(FServer.Url("/logo.png"), logoDir);
    ASSERT_FALSE(cached.empty());
    // The second time it comes from the logo folder, without a request.
    const std::size_t requests = FServer.RequestCount("/logo.png");
    (void)loader.Request(FServer.Url("/logo.png"));
    EXPECT_EQ(last.File, cached);
    EXPECT_EQ(FServer.RequestCount("/logo.png"), requests);
}

} // namespace
