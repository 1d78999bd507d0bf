#include "player/UStationList.h"

#include <gtest/gtest.h>

#include "core/UUiThread.h"
#include "directory/UNetworkStreams.h"

namespace {

class TFakeView : public IStationListView {
public:
    void ShowStationRows(const std::string& header, const std::vector<TStationRow>& rows) override {
        Header = header;
        Rows = rows;
        ++Shown;
    }
    void NavigatorAdd(const std::string& caption) override { Bar.push_back(caption); }
    void NavigatorGoBack(int index) override {
        while (static_cast<int>(Bar.size()) > std::max(0, index + 1)) {
            Bar.pop_back();
        }
    }
    int NavigatorCount() const override { return static_cast<int>(Bar.size()); }
    void ShowLevel(bool isRoot) override { Root = isRoot; }

    std::string Header;
    std::vector<TStationRow> Rows;
    std::vector<std::string> Bar;
    bool Root = false;
    int Shown = 0;
};

// Root > Europe > Germany > (Radio Eins, Radio Zwei); Root > Jazz FM
std::shared_ptr<IVirtualTree> MakeTree() {
    auto tree = std::make_shared<TVirtualTree>("Stations");
    PVirtualNode europe = tree->Add(tree->Root());
    europe->Caption = "Europe";
    PVirtualNode germany = tree->Add(europe);
    germany->Caption = "Germany";
    for (const char* name : {"Radio Eins", "Radio Zwei"}) {
        PVirtualNode station = tree->Add(germany);
        station->Caption = name;
        station->Url = std::string("http://example.invalid/") + name;
        station->Description = "Pop &amp; Rock\r\n- Berlin";
    }
    PVirtualNode jazz = tree->Add(tree->Root());
    jazz->Caption = "Jazz FM";
    jazz->Url = "http://example.invalid/jazz";
    return tree;
}

class StationList : public ::testing::Test {
protected:
    void SetUp() override {
        SetUiThread(&FUi);
        FBrowser.Assign(MakeTree());
        FBrowser.SetOnUpdateEvent([this](TNetworkStreams*) { FList.Refresh(); });
        FList.SetTexts("Sender", "Start");
    }
    void TearDown() override { SetUiThread(nullptr); }

    // Runs one request and waits until the view was refreshed.
    void Settle() {
        const int before = FView.Shown;
        ASSERT_TRUE(FUi.PumpUntil([&] { return FView.Shown > before; }, 5000));
        FUi.PumpUntil([] { return false; }, 30);
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (const auto& row : FView.Rows) {
            titles.push_back(row.Title);
        }
        return titles;
    }

    TQueuedUiThread FUi;
    TFakeView FView;
    TDBPlaylist FBrowser;
    TStationList FList{FBrowser, FView};
};

TEST_F(StationList, WalksDownAndBackWithTheBreadcrumbBar) {
    FBrowser.Select(-1);
    Settle();
    EXPECT_EQ(FView.Header, "Sender");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Europe", "Jazz FM"}));
    EXPECT_EQ(FView.Bar, (std::vector<std::string>{"Start"}));

    ASSERT_TRUE(FList.RowClicked(0, 10'000));
    Settle();
    ASSERT_TRUE(FList.RowClicked(0, 10'600));
    Settle();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Radio Eins", "Radio Zwei"}));
    EXPECT_EQ(FView.Bar, (std::vector<std::string>{"Start", "Europe", "Germany"}));
    EXPECT_EQ(FView.Rows[0].Detail, "Pop & Rock- Berlin");

    // A click on the root item of the bar jumps straight back.
    FList.NavigatorClicked(0);
    Settle();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Europe", "Jazz FM"}));
    EXPECT_EQ(FView.Bar, (std::vector<std::string>{"Start"}));
}

TEST_F(StationList, NavigatorClickTwoLevelsUpIssuesOneGoBackPerRebuild) {
    FBrowser.Select(-1);
    Settle();
    FList.RowActivated(0);
    Settle();
    FList.RowActivated(0);
    Settle();
    ASSERT_EQ(FView.Bar.size(), 3u);
    FList.NavigatorClicked(1); // "Europe"
    Settle();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Germany"}));
    EXPECT_EQ(FView.Bar, (std::vector<std::string>{"Start", "Europe"}));
    FList.GoUp();
    Settle();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Europe", "Jazz FM"}));
    EXPECT_EQ(FView.Bar, (std::vector<std::string>{"Start"}));
}

TEST_F(StationList, ClicksWithin500MsCountOnce) {
    int selected = 0;
    FBrowser.SetOnSelectStream([&](TNetworkStreams*, int, const std::string&, const std::string&,
                                   const std::string&, const std::string&, TItemType,
                                   std::int32_t) { ++selected; });
    FBrowser.Select(-1);
    Settle();
    EXPECT_TRUE(FList.RowClicked(1, 1'000));
    EXPECT_FALSE(FList.RowClicked(1, 1'499));
    EXPECT_TRUE(FList.RowClicked(1, 1'500));
    EXPECT_EQ(selected, 2);
}

TEST_F(StationList, SearchListsMatchesAndEmptyTextReturnsToRoot) {
    FBrowser.Select(-1);
    Settle();
    FList.SearchChanged("zwei");
    Settle();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Radio Zwei"}));
    EXPECT_EQ(FView.Bar, (std::vector<std::string>{"Start", "zwei"}));
    FList.SearchChanged("");
    Settle();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Europe", "Jazz FM"}));
    EXPECT_EQ(FView.Bar, (std::vector<std::string>{"Start"}));

    // From inside a folder the box still searches everything, as the bar says.
    FList.RowActivated(0);
    Settle();
    ASSERT_NE(Titles(), (std::vector<std::string>{"Europe", "Jazz FM"}));
    FList.SearchChanged("jazz");
    Settle();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Jazz FM"}));
    EXPECT_EQ(FView.Bar, (std::vector<std::string>{"Start", "jazz"}));
}

using TStrings = std::vector<std::string>;

// Each window's use of the list model: the same walk down to a station and back up, as the
// window's view sees it.
struct TLayoutCase {
    const char* Name;
    TStationListOptions Options;
    TStrings RootRows;
    TStrings EuropeRows;
    TStrings RootBar;
    TStrings GermanyBar;
};

void PrintTo(const TLayoutCase& layout, std::ostream* out) {
    *out << layout.Name;
}

class StationListLayouts : public ::testing::TestWithParam<TLayoutCase> {
protected:
    void SetUp() override { SetUiThread(&FUi); }
    void TearDown() override {
        FBrowser.reset();
        SetUiThread(nullptr);
    }
    void Settle() {
        const int before = FView.Shown;
        ASSERT_TRUE(FUi.PumpUntil([&] { return FView.Shown > before; }, 5000));
    }
    TStrings Titles() const {
        TStrings titles;
        for (const auto& row : FView.Rows) {
            titles.push_back(row.Title);
        }
        return titles;
    }
    // A click on the row with this title, as a window forwards it.
    void Open(const std::string& title) {
        for (const auto& row : FView.Rows) {
            if (row.Title == title) {
                FBrowser->List().RowActivated(row.Tag);
                return;
            }
        }
        FAIL() << "no row " << title;
    }

    TQueuedUiThread FUi;
    TFakeView FView;
    std::unique_ptr<TStationBrowser> FBrowser;
};

TEST_P(StationListLayouts, WalksDownPlaysFromTheShownListAndGoesBack) {
    const TLayoutCase& layout = GetParam();
    auto tree = std::make_shared<const TTreeSnapshots>(MakeTree());
    FBrowser = std::make_unique<TStationBrowser>(tree, FView, layout.Options);
    FBrowser->List().SetTexts("Sender", "Start");
    std::vector<TShownStations> played;
    std::vector<std::string> urls;
    FBrowser->SetOnStation([&](const TNetworkItem& station, const TShownStations& shown) {
        urls.push_back(station.Url);
        played.push_back(shown);
    });

    FBrowser->ShowRoot();
    Settle();
    EXPECT_EQ(Titles(), layout.RootRows);
    EXPECT_EQ(FView.Bar, layout.RootBar);
    EXPECT_TRUE(FView.Root);

    Open("Europe");
    Settle();
    EXPECT_EQ(Titles(), layout.EuropeRows);
    EXPECT_FALSE(FView.Root);
    Open("Germany");
    Settle();
    EXPECT_EQ(FView.Bar, layout.GermanyBar);

    // Entry i of the shown list plays with the list's stations (folders and ".." left out).
    Open("Radio Zwei");
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(urls[0], "http://example.invalid/Radio Zwei");
    ASSERT_EQ(played[0].Stations.size(), 2u);
    EXPECT_EQ(played[0].Stations[0].Name, "Radio Eins");
    EXPECT_EQ(played[0].Index, 1u);

    FBrowser->List().GoUp();
    Settle();
    EXPECT_EQ(Titles(),
              layout.Options.BackItem ? (TStrings{"..", "Germany"}) : TStrings{"Germany"});
    FBrowser->List().GoUp();
    Settle();
    EXPECT_EQ(Titles(), layout.RootRows);
    EXPECT_EQ(FView.Bar, layout.RootBar);
    EXPECT_TRUE(FView.Root);
    // Nothing above the root.
    const int shown = FView.Shown;
    FBrowser->List().GoUp();
    EXPECT_FALSE(FUi.PumpUntil([&] { return FView.Shown > shown; }, 100));
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, StationListLayouts,
                         ::testing::Values(TLayoutCase{"Main",
                                                       {},
                                                       {"Europe", "Jazz FM"},
                                                       {"Germany"},
                                                       {"Start"},
                                                       {"Start", "Europe", "Germany"}},
                                           TLayoutCase{"Mini",
                                                       {.RootInBar = false, .BackItem = true},
                                                       {"Europe", "Jazz FM"},
                                                       {"..", "Germany"},
                                                       {},
                                                       {"Europe", "Germany"}},
                                           TLayoutCase{"Tiles",
                                                       {.RootInBar = false},
                                                       {"Europe", "Jazz FM"},
                                                       {"Germany"},
                                                       {},
                                                       {"Europe", "Germany"}},
                                           TLayoutCase{"Recorder",
                                                       {},
                                                       {"Europe", "Jazz FM"},
                                                       {"Germany"},
                                                       {"Start"},
                                                       {"Start", "Europe", "Germany"}}),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST(ShownStations, PlayEntryIOfFavouritesAndBrowserRows) {
    TFavoriteList favorites;
    for (const char* name : {"Old", "Middle", "New"}) {
        favorites.push_back(std::make_unique<TFavorite>(TFavorite{name, "", name, ""}));
    }
    // Shown newest first: the rows' tags are indexes in the list.
    const auto rows = FavoriteRows(favorites);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Title, "New");
    EXPECT_EQ(rows[0].Tag, 2);
    const auto shown = ShownFavorites(favorites, rows[2].Tag);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->Stations.front().Name, "New");
    EXPECT_EQ(shown->Index, 2u);
    EXPECT_FALSE(ShownFavorites(favorites, 3));
    EXPECT_FALSE(ShownFavorites(favorites, -1));

    std::vector<TNetworkItem> items(3);
    items[0].ItemType = TItemType::itDir;
    items[1].Caption = "One";
    items[2].Caption = "Two";
    const auto fromBrowser = ShownStations(items, 2);
    ASSERT_TRUE(fromBrowser);
    EXPECT_EQ(fromBrowser->Stations.size(), 2u);
    EXPECT_EQ(fromBrowser->Index, 1u);
    // A folder entry or one outside the list plays nothing.
    EXPECT_FALSE(ShownStations(items, 0));
    EXPECT_FALSE(ShownStations(items, 3));
}

} // namespace
