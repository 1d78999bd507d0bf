/*
 * Tests TPreferences, which edits settings in tunelark.ini and the Sources section of a separate
 * tuner file. Values are set by field name as text and checked with Error. Apply writes them only
 * when every changed value passes. It reports the changed fields, the fields in error and any save
 * failure. When it refuses or a save fails, both files and the in-memory INI keep their old
 * values. Each fixture test works in its own temporary folder, and a last test covers the
 * file-name preview for recordings.
 */
#include "player/UPreferences.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/UIniFile.h"
#include "core/USettingsKeys.h"
#include "dab/UBandPlan.h"
#include "dab/UTunerSettings.h"
#include "support/UTestFiles.h"

namespace {

namespace fs = std::filesystem;

class Preferences : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = fs::temp_directory_path() /
               ("tunelark-preferences-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }
    [[nodiscard]] fs::path IniPath() const { return FDir / "tunelark.ini"; }
    [[nodiscard]] fs::path TunerPath() const { return FDir / "rtkdab.ini"; }
    // Writes the text as given, in binary mode so line endings are not translated; used to set up
    // files before TPreferences reads them.
    static void WriteText(const fs::path& path, std::string_view text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    fs::path FDir;
};

// Message is matched as a substring, so each row names only the distinctive part of the expected
// error.
struct TCheckCase {
    const char* Field;
    std::string Value;
    // Part of the expected message; empty: the value is accepted.
    const char* Message;
};

TEST_F(Preferences, ChecksWhatTheUserTyped) {
    // Each row sets its field and then reads that field's error. The DabSources rows show the
    // accepted form: one BLOCK=SOURCE per line, with blank lines and spaces around = allowed and *
    // standing for every other block.
    const TCheckCase cases[] = {
        {"TileTemplate", "https://tiles.example/{z}/{x}/{y}.png", ""},
        {"TileTemplate", "", ""}, // the map draws offline
        {"TileTemplate", "https://tiles.example/{x}/{y}.png", "missing: {z}"},
        {"TileTemplate", "https://tiles.example/{z}.png", "missing: {x}, {y}"},
        {"TileTemplate", "ftp://tiles.example/{z}/{x}/{y}", "http://"},
        {"GMapsTileTemplate", "https://m/{x}/{y}", "{z}"},
        {"TileCacheMB", "250", ""},
        {"TileCacheMB", "-1", "0 to 100000"},
        {"TileCacheMB", "12MB", "whole number"},
        {"TileCacheMB", "", "whole number"},
        {"PreRoll", "600", ""},
        {"PostRoll", "601", "0 to 600"},
        {"ServerHost", "directory.example.org:8080", ""},
        {"ServerHost", "http://directory.example.org", ""},
        {"ServerHost", "https://directory.example.org/db", "no path"},
        {"ServerHost", "two words", "host name"},
        {"PlaceSearchHost", "", ""}, // the service is off
        {"LastFmApiKey", "0123abcd", ""},
        {"LastFmApiKey", "0123 abcd", "blanks"},
        {"SupportAddress", "stations@example.org", ""},
        {"SupportAddress", "stations", "mail address"},
        {"HomePage", "www.example.org", "http://"},
        {"DirectoryServers", "https://a.example.org, http://127.0.0.1:8080", ""},
        {"DirectoryServers", "https://a.example.org,ftp://b", "separated by commas"},
        {"OnlineDirectory", "0", ""},
        {"NameScheme", "   ", "cannot be empty"},
        {"Language", "de", ""},
        {"Language", "xx", "Choose one"},
        {"PlayLastStation", "yes", "on or off"},
        {"RecordingDir", "", ""}, // the music folder
        {"RecordingDir", FDir.string(), ""},
        {"RecordingDir", (FDir / "missing").string(), "does not exist"},
        {"RecordingDir", "relative/folder", "whole path"},
        // No one, not even root, can create a file there.
        {"RecordingDir", "/proc", "cannot be written"},
        {"DabSources", "5C=rtlsdr\n\n11D = rtltcp:192.168.1.20:1234\n*=iq:/data/x.u8", ""},
        {"DabSources", "178352=command:eti-source --channel %c\n12B=rtlsdr:1", ""},
        {"DabSources", "5C=rtlsdr\n5Z=rtlsdr", "Line 2: \"5Z\""},
        {"DabSources", "5C=rtltcp:no-port", "Line 1: the source"},
        {"DabSources", "rtlsdr", "BLOCK=SOURCE"},
    };
    TIniFile ini(IniPath());
    TPreferences preferences(ini, TunerPath());
    for (const TCheckCase& row : cases) {
        SCOPED_TRACE(std::string(row.Field) + " = \"" + row.Value + "\"");
        preferences.SetValue(row.Field, row.Value);
        const std::string message = preferences.Error(row.Field);
        // An empty Message means the value must be accepted, so the error must be empty; a
        // substring search would pass for any message, since every string contains the empty one.
        if (*row.Message == 0) {
            EXPECT_EQ(message, "");
        } else {
            EXPECT_NE(message.find(row.Message), std::string::npos) << message;
        }
    }
}

TEST_F(Preferences, OneBadValueKeepsEveryChangeOutOfTheFile) {
    WriteText(IniPath(), "[Map]\nTileCacheMB=50\n");
    const std::string before = ReadFileText(IniPath());
    TIniFile ini(IniPath());
    TPreferences preferences(ini, TunerPath());
    // A key stored in the file shows its stored value, while a key absent from the file shows its
    // default.
    EXPECT_EQ(preferences.Value("TileCacheMB"), "50");
    EXPECT_EQ(preferences.Value("TileTemplate"), kSettingTileTemplate.Default);

    preferences.SetValue("TileCacheMB", "300");
    preferences.SetValue("AutoSplit", "1");
    preferences.SetValue("TileTemplate", "https://tiles.example/{x}/{y}.png");
    preferences.SetValue("DabSources", "5C=rtlsdr");
    // Four fields changed but only the template lacks {z}: that one error blocks all four, Changed
    // stays empty, and neither file is written, as the tuner file's absence shows.
    TPreferencesApply refused = preferences.Apply();
    EXPECT_FALSE(refused.Saved);
    EXPECT_EQ(refused.Errors.size(), 1U);
    EXPECT_TRUE(refused.Errors.contains("TileTemplate"));
    EXPECT_TRUE(refused.Changed.empty());
    EXPECT_EQ(ReadFileText(IniPath()), before);
    EXPECT_EQ(ReadSetting(ini, kSettingTileCacheMB), 50) << "nor kept in memory for a later save";
    EXPECT_FALSE(fs::exists(TunerPath()));

    // Surrounding blanks are trimmed, as the reread below shows, and the other three pending
    // values are still held, so this Apply saves all four.
    preferences.SetValue("TileTemplate", " https://tiles.example/{z}/{x}/{y}.png ");
    const TPreferencesApply saved = preferences.Apply();
    ASSERT_TRUE(saved.Saved) << saved.SaveError;
    // The order is that of Changed as Apply builds it, not the order of the SetValue calls.
    EXPECT_EQ(saved.Changed,
              (std::vector<std::string>{"AutoSplit", "TileTemplate", "TileCacheMB", "DabSources"}));
    TIniFile reread(IniPath());
    EXPECT_EQ(ReadSetting(reread, kSettingTileCacheMB), 300);
    EXPECT_TRUE(ReadSetting(reread, kSettingAutoSplit));
    EXPECT_EQ(ReadSetting(reread, kSettingTileTemplate), "https://tiles.example/{z}/{x}/{y}.png");
    // Untouched keys are not written out with their defaults.
    EXPECT_FALSE(reread.ValueExists(kSettingServerHost.Section, kSettingServerHost.Key));
    EXPECT_FALSE(reread.ValueExists(kSettingLanguage.Section, kSettingLanguage.Key));

    // Nothing changed: nothing to save, nothing reported.
    const TPreferencesApply again = preferences.Apply();
    EXPECT_TRUE(again.Saved);
    EXPECT_TRUE(again.Changed.empty());
}

// A value that was in the file before (a device unplugged since) is no input of the user's.
TEST_F(Preferences, AStoredValueNeverBlocksOtherChanges) {
    // Devices=4 is not among the choices set below, so it would fail a check if the user typed it.
    WriteText(IniPath(), "[General]\nDevices=4\n");
    TIniFile ini(IniPath());
    TPreferences preferences(ini, TunerPath());
    preferences.SetChoices("Devices", {{"-1", "Automatic"}, {"0", "Speakers"}});
    preferences.SetValue("HomePage", "https://example.org");
    const TPreferencesApply result = preferences.Apply();
    ASSERT_TRUE(result.Saved);
    EXPECT_EQ(result.Changed, std::vector<std::string>{"HomePage"});
    // The stored 4 is kept, neither refused nor dropped for lying outside the choices.
    EXPECT_EQ(ReadSetting(ini, kSettingDevices), 4);
    // Typed by the user, a value outside the choices is refused.
    preferences.SetValue("Devices", "7");
    EXPECT_NE(preferences.Error("Devices"), "");
}

TEST_F(Preferences, DabSourcesReplaceOnlyTheSourcesOfTheTunerFile) {
    // The tuner file has a Tuner section besides Sources; the Gain read back after Apply shows
    // that only Sources was rewritten.
    WriteText(TunerPath(), "[Sources]\n5C=/data/old.eti\n[Tuner]\nGain=30\n");
    TIniFile ini(IniPath());
    TPreferences preferences(ini, TunerPath());
    EXPECT_EQ(preferences.Value("DabSources"), "5C=/data/old.eti");

    preferences.SetValue("DabSources", " 11D = rtltcp:127.0.0.1:1234 \n\n*=rtlsdr\n");
    const TPreferencesApply result = preferences.Apply();
    ASSERT_TRUE(result.Saved) << result.SaveError;
    EXPECT_EQ(result.Changed, std::vector<std::string>{"DabSources"});
    // The value comes back normalized: the spaces around keys and values and the blank line are
    // gone.
    EXPECT_EQ(preferences.Value("DabSources"), "11D=rtltcp:127.0.0.1:1234\n*=rtlsdr");

    const std::optional<TTunerSettings> tuner = LoadTunerSettings(TunerPath());
    ASSERT_TRUE(tuner.has_value());
    ASSERT_TRUE(tuner->Gain.has_value());
    EXPECT_DOUBLE_EQ(*tuner->Gain, 30.0);
    const std::int32_t block11D = BlockFrequency("11D").value();
    const std::int32_t block5C = BlockFrequency("5C").value();
    EXPECT_EQ(tuner->Sources.at(block11D).Kind, TSourceSpec::TKind::skRtlTcp);
    // 5C has no line of its own in the new sources, so its source comes from the * line, and the
    // old 5C entry no longer applies.
    EXPECT_EQ(tuner->Sources.at(block5C).Kind, TSourceSpec::TKind::skRtlSdr) << "from *";
}

// A folder that turned into a file: no save can succeed there, whoever runs the test.
TEST_F(Preferences, AFailedSaveKeepsBothFilesAsTheyWere) {
    WriteText(TunerPath(), "[Sources]\n5C=rtlsdr\n");
    // The INI sits in a subfolder so that the folder can be replaced after TPreferences has loaded
    // the file.
    const fs::path iniDir = FDir / "config";
    fs::create_directories(iniDir);
    WriteText(iniDir / "tunelark.ini", "[Map]\nTileCacheMB=50\n");
    TIniFile ini(iniDir / "tunelark.ini");
    TPreferences preferences(ini, TunerPath());
    preferences.SetValue("TileCacheMB", "75");
    preferences.SetValue("DabSources", "5C=rtltcp:127.0.0.1:1234");
    // The INI is already loaded; replacing its folder with a plain file makes only the INI save
    // fail, while the tuner file in FDir could still be written.
    fs::remove_all(iniDir);
    WriteText(iniDir, "not a folder");

    const TPreferencesApply result = preferences.Apply();
    EXPECT_FALSE(result.Saved);
    EXPECT_NE(result.SaveError, "");
    EXPECT_TRUE(result.Changed.empty());
    // Neither the in-memory INI nor the tuner file shows the changes, although the tuner file's
    // own folder was writable.
    EXPECT_EQ(ReadSetting(ini, kSettingTileCacheMB), 50);
    EXPECT_EQ(ReadFileText(TunerPath()), "[Sources]\n5C=rtlsdr\n");

    // The tuner file's folder fails first: tunelark.ini is not touched.
    TIniFile other(IniPath());
    // The tuner path runs through the plain file named config, so its save cannot succeed;
    // IniPath() still not existing afterwards shows the INI was never written.
    TPreferences second(other, FDir / "config" / "rtkdab.ini");
    second.SetValue("TileCacheMB", "75");
    second.SetValue("DabSources", "5C=rtlsdr");
    EXPECT_FALSE(second.Apply().Saved);
    EXPECT_FALSE(fs::exists(IniPath()));
}

TEST(PreferencesPreview, ShowsTheFileNameOfASampleSong) {
    // The sample song gives the station Radio Example and the title Artist - Title, and .mp3 is
    // appended.
    EXPECT_EQ(NameSchemePreview("%station_%title"), "Radio Example_Artist - Title.mp3");
    // Text that would leave the folder is dropped, as in real recordings.
    EXPECT_EQ(NameSchemePreview("../%station"), "Radio Example.mp3");
    // An empty scheme falls back to the name Recording.
    EXPECT_EQ(NameSchemePreview(""), "Recording.mp3");
}

} // namespace
