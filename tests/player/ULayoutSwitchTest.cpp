#include "player/ULayoutSwitch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/UIniFile.h"
#include "core/USettingsKeys.h"
#include "player/UPlayerSettings.h"

namespace {

namespace fs = std::filesystem;

using TShown = TLayoutSwitch::TShown;
using TCommands = TLayoutSwitch::TCommands;

constexpr TShown kMainShown{true, false, false};
constexpr TShown kMiniShown{false, true, false};
constexpr TShown kTileShown{false, false, true};

struct TSwitchCase {
    const char* Name;
    bool MiniExists;
    bool TileExists;
    bool Screenreader;
    TPlayerKind Requested;
    // nullopt: the layout does not change.
    std::optional<TShown> Shown;
    TPlayerKind Active;
    TCommands Commands;
};

std::string CaseName(const ::testing::TestParamInfo<TSwitchCase>& row) {
    return row.param.Name;
}

class LayoutSwitchTable : public ::testing::TestWithParam<TSwitchCase> {};

TEST_P(LayoutSwitchTable, ShowsOneWindowAndOffersTheCommandsThatWork) {
    const TSwitchCase& row = GetParam();
    TLayoutSwitch layout;
    layout.SetWindows(row.MiniExists, row.TileExists);
    bool screenreader = false;
    layout.SetScreenreaderQuery([&] { return screenreader; });
    // Every case starts from the mini player when it exists, so "nothing changes" shows.
    const TPlayerKind start = row.MiniExists ? TPlayerKind::pkMiniPlayer : TPlayerKind::pkDefault;
    (void)layout.SetPlayerKind(start);
    screenreader = row.Screenreader;

    EXPECT_EQ(layout.SetPlayerKind(row.Requested), row.Shown);
    EXPECT_EQ(layout.PlayerKind(), row.Shown ? row.Active : start);
    EXPECT_EQ(layout.Commands(), row.Commands);
}

const TCommands kBothAfterDefault{{true, true}, {true, false}, {true, false}};
const TCommands kBothAfterMini{{true, false}, {true, true}, {true, false}};
const TCommands kBothAfterTile{{true, false}, {true, false}, {true, true}};
const TCommands kMiniOnlyAfterDefault{{true, true}, {true, false}, {false, false}};
const TCommands kNoneAfterDefault{{true, true}, {false, false}, {false, false}};
const TCommands kScreenreaderOnMini{{false, false}, {false, true}, {false, false}};

INSTANTIATE_TEST_SUITE_P(
    LayoutSwitch, LayoutSwitchTable,
    ::testing::Values(
        TSwitchCase{"DefaultShowsTheMainWindow", true, true, false, TPlayerKind::pkDefault,
                    kMainShown, TPlayerKind::pkDefault, kBothAfterDefault},
        TSwitchCase{"MiniPlayerHidesTheMainWindow", true, true, false, TPlayerKind::pkMiniPlayer,
                    kMiniShown, TPlayerKind::pkMiniPlayer, kBothAfterMini},
        TSwitchCase{"TileViewHidesTheOtherTwo", true, true, false, TPlayerKind::pkTilePlayer,
                    kTileShown, TPlayerKind::pkTilePlayer, kBothAfterTile},
        TSwitchCase{"MissingTileWindowFallsBackToDefault", true, false, false,
                    TPlayerKind::pkTilePlayer, kMainShown, TPlayerKind::pkDefault,
                    kMiniOnlyAfterDefault},
        TSwitchCase{"MissingMiniPlayerFallsBackToDefault", false, false, false,
                    TPlayerKind::pkMiniPlayer, kMainShown, TPlayerKind::pkDefault,
                    kNoneAfterDefault},
        TSwitchCase{"ScreenreaderModeKeepsTheLayout", true, false, true, TPlayerKind::pkDefault,
                    std::nullopt, TPlayerKind::pkMiniPlayer, kScreenreaderOnMini}),
    CaseName);

TEST(LayoutSwitch, StoredValuesOutsideTheThreeLayoutsReadAsDefault) {
    const std::pair<std::int32_t, TPlayerKind> cases[] = {
        {0, TPlayerKind::pkDefault},    {1, TPlayerKind::pkMiniPlayer},
        {2, TPlayerKind::pkTilePlayer}, {3, TPlayerKind::pkDefault},
        {-1, TPlayerKind::pkDefault},   {1000, TPlayerKind::pkDefault}};
    for (const auto& [stored, kind] : cases) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(PlayerKindFromSetting(stored), kind);
    }
    for (TPlayerKind kind :
         {TPlayerKind::pkDefault, TPlayerKind::pkMiniPlayer, TPlayerKind::pkTilePlayer}) {
        EXPECT_EQ(PlayerKindFromSetting(PlayerKindToSetting(kind)), kind);
    }
}

// The layout and the mini player's position written at shutdown come back at the next start;
// the mini player's size is never written.
TEST(LayoutSwitch, SavedLayoutAndMiniPlayerPositionComeBack) {
    const fs::path dir =
        fs::temp_directory_path() / ("tunelark-layout-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "tunelark.ini";
    {
        TIniFile ini(file);
        EXPECT_EQ(ReadPlayerKind(ini), TPlayerKind::pkDefault) << "no settings file";
        TPlayerSettings settings;
        settings.PlayerKind = TPlayerKind::pkMiniPlayer;
        settings.MiniPlayer = TRect{120, 80, 395, 535};
        SavePlayerSettings(ini, settings, {}, {});
        ASSERT_TRUE(ini.UpdateFile());
    }
    TIniFile reread(file);
    EXPECT_EQ(ReadPlayerKind(reread), TPlayerKind::pkMiniPlayer);
    EXPECT_EQ(reread.ReadInteger(kSectionMiniPlayer, "Left", -1), 120);
    EXPECT_EQ(reread.ReadInteger(kSectionMiniPlayer, "Top", -1), 80);
    EXPECT_FALSE(reread.ValueExists(kSectionMiniPlayer, "Width"));
    EXPECT_FALSE(reread.ValueExists(kSectionMiniPlayer, "Height"));
    fs::remove_all(dir);
}

// Windows announced one by one (the main window's layout list) offer their layouts like
// SetWindows does; a layout never announced falls back to the main window.
TEST(LayoutSwitch, WindowsAddedOneByOneOfferTheirLayouts) {
    TLayoutSwitch layout;
    layout.AddWindow(TPlayerKind::pkTilePlayer);
    EXPECT_TRUE(layout.Commands().TilePlayer.Enabled);
    EXPECT_FALSE(layout.Commands().MiniPlayer.Enabled);
    ASSERT_TRUE(layout.SetPlayerKind(TPlayerKind::pkMiniPlayer).has_value());
    EXPECT_EQ(layout.PlayerKind(), TPlayerKind::pkDefault);
    layout.AddWindow(TPlayerKind::pkMiniPlayer);
    ASSERT_TRUE(layout.SetPlayerKind(TPlayerKind::pkMiniPlayer).has_value());
    EXPECT_EQ(layout.PlayerKind(), TPlayerKind::pkMiniPlayer);
    EXPECT_TRUE(layout.Commands().TilePlayer.Enabled);
}

} // namespace
