#include "player/UStationDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/UUiThread.h"
#include "directory/TreeTestSupport.h"

namespace {

class TRowsView : public IStationListView {
public:
    void ShowStationRows(const std::string& header, const std::vector<TStationRow>& rows) override {
        Header = header;
        Rows = rows;
        ++Shown;
    }
    void NavigatorAdd(const std::string& caption) override { Bar.push_back(caption); }
    void NavigatorGoBack(int) override {}
    int NavigatorCount() const override { return static_cast<int>(Bar.size()); }

    std::string Header;
    std::vector<TStationRow> Rows;
    std::vector<std::string> Bar;
    int Shown = 0;
};

// Without an "update.db" the built-in database is listed from its root, under the given texts;
// a second load (after a database update) lists the root again.
TEST(StationDirectory, LoadsTheBuiltInDatabaseAndListsItsRoot) {
    const std::vector<std::uint8_t> builtIn = TStreamBytes()
                                                  .Folder("Built-in", 2)
                                                  .Station("One", "http://one")
                                                  .Station("Two", "http://two")
                                                  .Bytes();
    TQueuedUiThread ui;
    SetUiThread(&ui);
    const auto config = std::filesystem::temp_directory_path() /
                        ("tunelark-directory-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
    TRowsView view;
    {
        TStationDirectory directory(view, "Sender", "Start");
        directory.Network().SetOnUpdateEvent([&](TNetworkStreams*) { directory.List().Refresh(); });
        const TLoadedDatabase loaded = directory.Load(config, builtIn, "");
        EXPECT_EQ(loaded.Source, TDatabaseSource::dsBuiltIn);
        ASSERT_TRUE(directory.Database());
        ASSERT_TRUE(ui.PumpUntil([&] { return view.Shown > 0; }, 8000));
        EXPECT_EQ(view.Header, "Sender");
        ASSERT_EQ(view.Rows.size(), 2u);
        EXPECT_EQ(view.Rows[0].Title, "One");
        const int shown = view.Shown;
        (void)directory.Load(config, builtIn, "");
        ASSERT_TRUE(ui.PumpUntil([&] { return view.Shown > shown; }, 8000));
        EXPECT_EQ(view.Rows.size(), 2u);
    }
    ui.RunPending();
    SetUiThread(nullptr);
    std::filesystem::remove_all(config);
}

} // namespace
