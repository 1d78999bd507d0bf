#include "directory/UNetworkStreams.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "core/UUiThread.h"

namespace {

// Station
//   Countries
//     Germany
//       Berlin: Rock Antenne (address shared with Genres/Rock), Jazz Berlin ("1234"),
//               Radio Dab (DAB frequency), Classic FM Berlin (valid FM frequency)
//       Rock Hamburg
//     Georgia: Rock FM Tbilisi
//   Genres
//     Rock: Rock Antenne, Classic Rock
//   Video Channel (.m3u8)
class DirectoryBrowser : public testing::Test {
protected:
    void SetUp() override {
        SetUiThread(&FUi);
        FTree = std::make_shared<TVirtualTree>("Station");
        PVirtualNode countries = Folder(FTree->Root(), "Countries");
        PVirtualNode germany = Folder(countries, "Germany");
        PVirtualNode berlin = Folder(germany, "Berlin");
        Station(berlin, "Rock Antenne", "http://rock.example/antenne.mp3");
        Station(berlin, "Jazz Berlin", "1234");
        Station(berlin, "Radio Dab", "http://dab.example/", 225648000);
        Station(berlin, "Classic FM Berlin", "http://classic.example/", 101800000);
        Station(germany, "Rock Hamburg", "http://hamburg.example/");
        Station(Folder(countries, "Georgia"), "Rock FM Tbilisi", "http://tbilisi.example/");
        PVirtualNode rock = Folder(Folder(FTree->Root(), "Genres"), "Rock");
        Station(rock, "Rock Antenne", "http://rock.example/antenne.mp3");
        Station(rock, "Classic Rock", "http://classicrock.example/");
        Station(FTree->Root(), "Video Channel", "http://tv.example/live.m3u8");

        FBrowser = std::make_unique<TDBPlaylist>();
        FBrowser->Assign(FTree);
        FBrowser->SetOnUpdateEvent([this](TNetworkStreams*) { ++FUpdates; });
    }

    void TearDown() override {
        FBrowser.reset();
        SetUiThread(nullptr);
    }

    PVirtualNode Folder(PVirtualNode parent, const std::string& caption) {
        PVirtualNode node = FTree->Add(parent);
        node->Caption = caption;
        return node;
    }
    void Station(PVirtualNode parent, const std::string& caption, const std::string& url,
                 std::int32_t frequency = 0) {
        PVirtualNode node = FTree->Add(parent);
        node->Caption = caption;
        node->Url = url;
        node->Frequency = frequency;
        node->Description = caption + " description";
    }

    // Runs one request and waits for the rebuild it causes.
    template <typename TRequest> void Request(TRequest request) {
        const int before = FUpdates;
        request();
        ASSERT_TRUE(FUi.PumpUntil([&] { return FUpdates > before; }, 5000));
    }
    void SelectCaption(const std::string& caption) {
        const auto items = FBrowser->Items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].Caption == caption) {
                Request([&] { FBrowser->Select(static_cast<int>(i)); });
                return;
            }
        }
        FAIL() << "no entry " << caption;
    }
    std::vector<std::string> Captions() {
        std::vector<std::string> captions;
        for (const auto& item : FBrowser->Items()) {
            captions.push_back(item.Caption);
        }
        return captions;
    }
    using TCaptions = std::vector<std::string>;

    TQueuedUiThread FUi;
    std::shared_ptr<TVirtualTree> FTree;
    std::unique_ptr<TDBPlaylist> FBrowser;
    int FUpdates = 0;
};

TEST_F(DirectoryBrowser, RootLevelKeepsTreeOrderWithFolderIdsAsAddresses) {
    Request([&] { FBrowser->Select(-1); });
    EXPECT_TRUE(FBrowser->IsRoot());
    EXPECT_EQ(FBrowser->Selected(), "Root");
    const auto items = FBrowser->Items();
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[0].Caption, "Countries");
    EXPECT_EQ(items[0].ItemType, TItemType::itDir);
    EXPECT_EQ(items[0].Url, std::to_string(FTree->Root()->ChildNodes[0]->id));
    EXPECT_EQ(items[1].Caption, "Genres");
    EXPECT_EQ(items[2].ItemType, TItemType::itVideo);
    EXPECT_EQ(FBrowser->Find(items[1].Url), 1);
    EXPECT_EQ(FBrowser->Find("nowhere"), -1);
    FBrowser->Clear();
    EXPECT_TRUE(FBrowser->Items().empty());
}

TEST_F(DirectoryBrowser, GoBackTwiceFromTwoLevelsDownShowsTheRoot) {
    FBrowser->SetAllowBackItem(true);
    Request([&] { FBrowser->Select(-1); });
    SelectCaption("Countries");
    EXPECT_EQ(FBrowser->Selected(), "Countries");
    SelectCaption("Germany");
    EXPECT_FALSE(FBrowser->IsRoot());
    EXPECT_EQ(Captions(), (TCaptions{"..", "Berlin", "Rock Hamburg"}));
    EXPECT_EQ(FBrowser->Items()[0].Url, std::to_string(FTree->Root()->ChildNodes[0]->id));

    Request([&] { FBrowser->GoBack(); });
    EXPECT_EQ(Captions(), (TCaptions{"..", "Germany", "Georgia"}));
    Request([&] { FBrowser->GoBack(); });
    EXPECT_TRUE(FBrowser->IsRoot());
    EXPECT_EQ(Captions(), (TCaptions{"Countries", "Genres", "Video Channel"}));

    // The ".." entry works like GoBack.
    SelectCaption("Genres");
    SelectCaption("..");
    EXPECT_TRUE(FBrowser->IsRoot());
}

TEST_F(DirectoryBrowser, StationSelectionReportsTheStationWithTuneInAddress) {
    FBrowser->SetShoutcastHost("directory.example");
    Request([&] { FBrowser->Select(-1); });
    SelectCaption("Countries");
    SelectCaption("Germany");
    SelectCaption("Berlin");
    struct TSelection {
        int Item = -2;
        std::string Url, Station, Description;
        TItemType Type = TItemType::itDir;
    } selection;
    FBrowser->SetOnSelectStream([&](TNetworkStreams* sender, int item, const std::string& url,
                                    const std::string& station, const std::string& description,
                                    const std::string&, TItemType type, std::int32_t) {
        EXPECT_EQ(sender, FBrowser.get());
        selection = {item, url, station, description, type};
    });
    const int updates = FUpdates;
    FBrowser->Select(1);
    EXPECT_EQ(selection.Item, 1);
    EXPECT_EQ(selection.Url, "http://directory.example/sbin/tunein-station.pls?id=1234");
    EXPECT_EQ(selection.Station, "Jazz Berlin");
    EXPECT_EQ(selection.Description, "Jazz Berlin description");
    EXPECT_EQ(selection.Type, TItemType::itRadio);
    // Selecting a station is not a change of place.
    EXPECT_FALSE(FUi.PumpUntil([&] { return FUpdates > updates; }, 100));

    EXPECT_EQ(StationStreamUrl("1234", TDBPlaylist::kDefaultShoutcastHost),
              "http://yp.shoutcast.com/sbin/tunein-station.pls?id=1234");
    EXPECT_EQ(StationStreamUrl("12a4", "h"), "12a4");
    EXPECT_EQ(StationStreamUrl("99999999999", "h"), "99999999999");
}

TEST_F(DirectoryBrowser, StationsKeepTheirOwnFrequencies) {
    Request([&] { FBrowser->Select(-1); });
    SelectCaption("Countries");
    SelectCaption("Germany");
    SelectCaption("Berlin");
    // None is made up: unknown stays 0, a DAB frequency stays what it is.
    const auto items = FBrowser->Items();
    EXPECT_EQ(items[0].Frequency, 0);
    EXPECT_EQ(items[2].Frequency, 225648000);
    EXPECT_EQ(items[3].Frequency, 101800000);
    EXPECT_EQ(FTree->Root()->ChildNodes[0]->ChildNodes[0]->ChildNodes[0]->ChildNodes[2]->Frequency,
              225648000);
}

TEST_F(DirectoryBrowser, SearchStaysBelowTheCurrentFolderAndListsEachAddressOnce) {
    Request([&] { FBrowser->Select(-1); });
    SelectCaption("Countries");
    SelectCaption("Germany");
    Request([&] { FBrowser->Search("ROCK"); });
    EXPECT_EQ(FBrowser->Selected(), "ROCK");
    EXPECT_EQ(Captions(), (TCaptions{"Rock Antenne", "Rock Hamburg"}));

    Request([&] { FBrowser->Select(-1); });
    Request([&] { FBrowser->Search("rock"); });
    EXPECT_EQ(Captions(),
              (TCaptions{"Rock Antenne", "Rock Hamburg", "Rock FM Tbilisi", "Classic Rock"}));
    // A search is left with GoBack to the folder it was made in, here the root.
    Request([&] { FBrowser->GoBack(); });
    EXPECT_TRUE(FBrowser->IsRoot());

    // The search boxes search the whole directory from any folder.
    SelectCaption("Countries");
    SelectCaption("Germany");
    Request([&] { FBrowser->Search("rock", true); });
    EXPECT_EQ(Captions(),
              (TCaptions{"Rock Antenne", "Rock Hamburg", "Rock FM Tbilisi", "Classic Rock"}));
}

// A folder of more stations than a list may hold (a hostile update.db of millions of empty
// stations) lists the first ones, and so does a search that matches them all.
TEST_F(DirectoryBrowser, HugeFolderListsABoundedNumberOfEntries) {
    PVirtualNode huge = Folder(FTree->Root(), "Huge");
    for (std::size_t i = 0; i < kMaxListedEntries + 100; ++i) {
        Station(huge, "Station " + std::to_string(i), "http://huge.example/" + std::to_string(i));
    }
    Request([&] { FBrowser->Select(-1); });
    SelectCaption("Huge");
    EXPECT_EQ(FBrowser->Items().size(), kMaxListedEntries);
    Request([&] { FBrowser->Search("station"); });
    EXPECT_EQ(FBrowser->Items().size(), kMaxListedEntries);
    const std::string last = "Station " + std::to_string(kMaxListedEntries + 99);
    Request([&] { FBrowser->Search(last); });
    EXPECT_EQ(Captions(), TCaptions{last}) << "the stations left out stay searchable";
}

TEST_F(DirectoryBrowser, MapSearchListsTheStationsOfMatchingFolders) {
    Request([&] { FBrowser->Select(-1); });
    SelectCaption("Genres");
    // Runs over the whole tree whatever folder is shown; folders inside are not listed.
    Request([&] { FBrowser->Search("map://Ge"); });
    EXPECT_EQ(FBrowser->Selected(), "Ge");
    EXPECT_EQ(Captions(), (TCaptions{"Rock Hamburg", "Rock FM Tbilisi"}));
    Request([&] { FBrowser->Search("map://ge"); });
    EXPECT_TRUE(Captions().empty());
    // An ordinary phrase that happens to be a prefix of "map://" is a plain caption search.
    Request([&] { FBrowser->Search("ma"); });
    EXPECT_EQ(Captions(), (TCaptions{}));
}

TEST_F(DirectoryBrowser, ListsNothingWithoutATree) {
    FBrowser->Assign(nullptr);
    Request([&] { FBrowser->Select(-1); });
    EXPECT_TRUE(FBrowser->Items().empty());
    auto empty = std::make_shared<TVirtualTree>("x");
    PVirtualNode root = empty->Root();
    empty->Delete(root);
    FBrowser->Assign(empty);
    Request([&] { FBrowser->Search("rock"); });
    EXPECT_TRUE(FBrowser->Items().empty());
}

TEST_F(DirectoryBrowser, DestroyingNeverWaitsForABlockedUiThread) {
    // The browser thread finishes a rebuild and waits for the UI thread, which does not pump.
    std::atomic<int> handled{0};
    FBrowser->SetOnUpdateEvent([&](TNetworkStreams*) { ++handled; });
    FBrowser->Select(-1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    FBrowser.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The abandoned notification finds the browser gone and does nothing.
    FUi.RunPending();
    EXPECT_EQ(handled, 0);
}

TEST_F(DirectoryBrowser, TerminatingUiThreadReleasesTheBrowserThread) {
    FUi.SetTerminating();
    FBrowser->Select(-1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    FBrowser.reset();
    FUi.RunPending();
    EXPECT_EQ(FUpdates, 0);
}

TEST_F(DirectoryBrowser, HandlerMayDestroyTheBrowser) {
    FBrowser->SetOnUpdateEvent([this](TNetworkStreams*) {
        ++FUpdates;
        FBrowser.reset();
    });
    FBrowser->Select(-1);
    ASSERT_TRUE(FUi.PumpUntil([&] { return FBrowser == nullptr; }, 5000));
    EXPECT_EQ(FUpdates, 1);
}

} // namespace
