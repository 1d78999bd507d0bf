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

    std::string Header;
    std::vector<TStationRow> Rows;
    std::vector<std::string> Bar;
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
}

} // namespace
