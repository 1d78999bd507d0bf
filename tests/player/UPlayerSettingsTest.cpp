/*
 * Tests that the player's settings survive a trip through an INI file: an empty file yields the
 * defaults, and a save followed by a fresh read returns the bounds, player kind, favorites and
 * history, with the volume rounded to three decimals. Each test gets its own temporary folder,
 * named from the process id and the test name, which is cleared before and after the test.
 */
#include "player/UPlayerSettings.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/UIniFile.h"
#include "core/USettingsKeys.h"

namespace {

namespace fs = std::filesystem;

class PlayerSettings : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = fs::temp_directory_path() /
               ("tunelark-playersettings-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clearing first removes anything left by an earlier run that stopped before TearDown.
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }
    [[nodiscard]] fs::path File() const { return FDir / "tunelark.ini"; }
    fs::path FDir;
};

TEST_F(PlayerSettings, EmptyFileGivesTheDefaults) {
    TIniFile ini(File());
    const TPlayerSettings settings = ReadPlayerSettings(ini);
    EXPECT_FLOAT_EQ(settings.Volume, 1.0F);
    EXPECT_EQ(settings.Device, -1);
    EXPECT_EQ(settings.Bounds, (TRect{kSettingLeft.Default, kSettingTop.Default,
                                      kSettingWidth.Default, kSettingHeight.Default}));
}

TEST_F(PlayerSettings, SavedSettingsComeBackWithTheVolumeToThreeDecimals) {
    TFavoriteList favorites;
    favorites.push_back(std::make_unique<TFavorite>(TFavorite{"A", "a", "http://a", ""}));
    TFavoriteList history;
    history.push_back(std::make_unique<TFavorite>(TFavorite{"B", "b", "http://b", "b.png"}));
    {
        TIniFile ini(File());
        // Stored before the save, which is given Device -1; reading 2 back shows the save left
        // this key as it was.
        WriteSetting(ini, kSettingDevices, 2);
        SavePlayerSettings(ini, {0.123456F, -1, {10, 20, 800, 600}, TPlayerKind::pkDefault, {}},
                           favorites, history);
        // The inner scope closes this TIniFile before the file is opened again, so the reread sees
        // only what UpdateFile put on disk.
        ASSERT_TRUE(ini.UpdateFile());
    }
    TIniFile reread(File());
    const TPlayerSettings settings = ReadPlayerSettings(reread);
    // 0.123456 stored to three decimals gives 0.123 in the file's own value, not just in the float
    // that ReadPlayerSettings returns.
    EXPECT_DOUBLE_EQ(ReadSetting(reread, kSettingVolume), 0.123);
    EXPECT_FLOAT_EQ(settings.Volume, 0.123F);
    EXPECT_EQ(settings.Device, 2) << "the device is written when chosen, not on save";
    EXPECT_EQ(settings.Bounds, (TRect{10, 20, 800, 600}));
    EXPECT_EQ(ReadSetting(reread, kSettingPlayerKind), 0);
    EXPECT_EQ(reread.ReadString(kSectionFavorites, "0", ""), favorites[0]->ToString());
    EXPECT_EQ(reread.ReadString(kSectionHistory, "0", ""), history[0]->ToString());
}

} // namespace
