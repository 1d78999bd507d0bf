/*
 * Tests the settings module: the per-user configuration folder and its XDG_CONFIG_HOME or
 * ~/.config fallback, the application subfolder taken from the version record, and copying shipped
 * defaults from the program folder (once, without overwriting, with wildcards, never outside the
 * folder). It also covers the shared ini object, the music folder from user-dirs.dirs, and fitting
 * a window onto the screen. The fixture points XDG_CONFIG_HOME, HOME and the program folder into a
 * fresh temporary tree. It releases the shared ini object before and after each test so no test
 * sees another's file, and it restores the environment afterwards.
 */
#include "core/USettings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include "core/USettingsKeys.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    // The unnamed stream is closed at the end of the statement, so the bytes are on disk before
    // the next line reads them.
    std::ofstream(file, std::ios::binary) << text;
}

// Points the configuration home, the home folder and the program folder into a temp folder.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep concurrent runs and separate tests apart.
        // remove_all clears anything a killed earlier run left behind.
        FRoot = fs::temp_directory_path() /
                ("tunelark-settings-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FRoot);
        fs::create_directories(FRoot / "program");
        fs::create_directories(FRoot / "home");
        // The old values are saved before being overwritten, so TearDown can put them back.
        SaveEnv("XDG_CONFIG_HOME");
        SaveEnv("HOME");
        setenv("XDG_CONFIG_HOME", (FRoot / "config").c_str(), 1);
        setenv("HOME", (FRoot / "home").c_str(), 1);
        SetProgramDir((FRoot / "program").string());
        // GetIniFile opens a fresh object under this test's folder rather than reusing one from an
        // earlier test.
        ReleaseIniFile();
    }
    void TearDown() override {
        // The shared ini object is released before its folder is removed.
        ReleaseIniFile();
        SetProgramDir("");
        for (const auto& [name, value] : FSavedEnv) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        fs::remove_all(FRoot);
    }
    void SaveEnv(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        // An empty optional marks a variable that was unset, so TearDown unsets it instead of
        // setting it to an empty string.
        FSavedEnv.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    [[nodiscard]] fs::path ConfigFolder() const { return FRoot / "config" / "Olvek" / "Tunelark"; }

    fs::path FRoot;
    std::vector<std::pair<std::string, std::optional<std::string>>> FSavedEnv;
};

TEST(ApplicationSubfolder, ComesFromTheVersionRecordOrTheProgramName) {
    struct TCase {
        const char* Name;
        std::optional<TVersionRecord> Record;
        std::string Expected;
    };
    // If the company or the product is blank after trimming, or there is no record at all, the
    // program file name without its extension is used.
    const TCase cases[] = {
        {"full record", TVersionRecord{"Olvek", "Tunelark"}, "Olvek/Tunelark"},
        {"trimmed", TVersionRecord{"  Olvek ", "\tTunelark "}, "Olvek/Tunelark"},
        {"no company", TVersionRecord{"", "Tunelark"}, "tunelark-bin"},
        {"blank product", TVersionRecord{"Olvek", "   "}, "tunelark-bin"},
        {"no record", std::nullopt, "tunelark-bin"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ApplicationSubfolder(c.Record, "/opt/tl/tunelark-bin.exe"), c.Expected);
    }
    // The real version record is complete, so the program path is not consulted here.
    EXPECT_EQ(ApplicationSubfolder(GetVersionRecord(), "/x/y"), "Olvek/Tunelark");
}

TEST_F(Settings, ConfigFolderIsCreatedUnderXdgConfigHomeOrDotConfig) {
    // The folder comes back with a trailing slash and is created by the call.
    EXPECT_EQ(GetConfigDir(), ConfigFolder().string() + "/");
    EXPECT_TRUE(fs::is_directory(ConfigFolder()));

    // Removed while running: asked again, it is created again.
    fs::remove_all(FRoot / "config");
    (void)GetConfigDir();
    EXPECT_TRUE(fs::is_directory(ConfigFolder()));

    // Unset or relative XDG_CONFIG_HOME falls back to ~/.config.
    const std::string fallback = (FRoot / "home" / ".config" / "Olvek" / "Tunelark").string() + "/";
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(GetConfigDir(), fallback);
    setenv("XDG_CONFIG_HOME", "relative/path", 1);
    EXPECT_EQ(GetConfigDir(), fallback);
    EXPECT_TRUE(fs::is_directory(fallback));
}

TEST_F(Settings, ConfigFileCopiesDefaultsOnceWithoutOverwriting) {
    WriteAll(FRoot / "program" / "dabradio.dat", "shipped");
    const std::string file = GetConfigFile("dabradio.dat", true);
    EXPECT_EQ(file, (ConfigFolder() / "dabradio.dat").string());
    // On the first call the shipped file is copied, and the returned path has no trailing slash.
    EXPECT_EQ(ReadAll(file), "shipped");

    // The user's copy changed; a later call with the file in both places leaves it alone.
    WriteAll(file, "user");
    WriteAll(FRoot / "program" / "dabradio.dat", "shipped v2");
    EXPECT_EQ(GetConfigFile("dabradio.dat", true), file);
    EXPECT_EQ(ReadAll(file), "user");

    // Without copyDefaults nothing is copied.
    WriteAll(FRoot / "program" / "update.db", "db");
    // The path is returned even though no file exists there.
    EXPECT_EQ(GetConfigFile("update.db", false), (ConfigFolder() / "update.db").string());
    EXPECT_FALSE(fs::exists(ConfigFolder() / "update.db"));

    // No temporary files are left in the configuration folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(ConfigFolder())) {
        ++files;
    }
    // Only the copied dabradio.dat is in the folder.
    EXPECT_EQ(files, 1u);
}

TEST_F(Settings, ConfigFileCopiesWildcardMatchesInASubfolder) {
    WriteAll(FRoot / "program" / "Visuals" / "a.svp", "A");
    WriteAll(FRoot / "program" / "Visuals" / "b.svp", "B");
    WriteAll(FRoot / "program" / "Visuals" / "readme.txt", "R");
    WriteAll(ConfigFolder() / "Visuals" / "b.svp", "mine");

    // For a wildcard, the returned path keeps the pattern. Matching files are copied unless the
    // user already has them, and non-matching files are not copied.
    const std::string result = GetConfigFile("Visuals/*.svp", true);
    EXPECT_EQ(result, (ConfigFolder() / "Visuals" / "*.svp").string());
    EXPECT_EQ(ReadAll(ConfigFolder() / "Visuals" / "a.svp"), "A");
    EXPECT_EQ(ReadAll(ConfigFolder() / "Visuals" / "b.svp"), "mine");
    EXPECT_FALSE(fs::exists(ConfigFolder() / "Visuals" / "readme.txt"));

    // A missing program subfolder is ignored.
    EXPECT_FALSE(GetConfigFile("Nothing/*.x", true).empty());
}

TEST_F(Settings, ConfigFileNameCannotLeaveTheConfigFolder) {
    // The secret lies above the configuration folder. Every name that climbs out, even one that
    // starts inside a subfolder, or that is absolute, gives an empty result.
    WriteAll(FRoot / "secret.txt", "secret");
    for (const char* name :
         {"../secret.txt", "../../../secret.txt", "Logos/../../x", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetConfigFile(name, true), "");
    }
    // Nothing was copied next to the configuration folder either.
    EXPECT_FALSE(fs::exists(ConfigFolder().parent_path() / "secret.txt"));
}

TEST_F(Settings, SharedIniFileLivesInTheConfigFolderAndSurvivesRelease) {
    TIniFile& ini = GetIniFile();
    // Each call returns the same object.
    EXPECT_EQ(&ini, &GetIniFile());
    EXPECT_EQ(ini.FileName(), ConfigFolder() / "tunelark.ini");
    // Keys that were never written return their defaults.
    EXPECT_EQ(ReadSetting(ini, kSettingNameScheme), "%date_%time_%station_%event_%title");
    EXPECT_EQ(ReadSetting(ini, kSettingServerVersion), "28.06.2017");
    WriteSetting(ini, kSettingPlayerKind, 2);
    // Writes reach the file at once.
    EXPECT_NE(ReadAll(ConfigFolder() / "tunelark.ini").find("PlayerKind=2"), std::string::npos);
    ReleaseIniFile();
    // A new object, opened after the release, reads the value back from the file.
    EXPECT_EQ(ReadSetting(GetIniFile(), kSettingPlayerKind), 2);
}

TEST_F(Settings, MusicFolderFollowsUserDirs) {
    const std::string home = (FRoot / "home").string();
    // Without a user-dirs.dirs file, the music folder is $HOME/Music/. The file is read from the
    // XDG_CONFIG_HOME root, not the application subfolder.
    EXPECT_EQ(GetMusicDir(), home + "/Music/");
    WriteAll(FRoot / "config" / "user-dirs.dirs",
             "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
             "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    EXPECT_EQ(GetMusicDir(), home + "/Musik/");

    struct TCase {
        std::string_view Text;
        std::string Expected;
    };
    // The second argument replaces $HOME only when it is followed by '/' or the closing quote.
    // Relative, unquoted or unterminated values, and empty text, all give "". The parser adds no
    // trailing slash, though GetMusicDir does.
    const TCase cases[] = {
        {"XDG_MUSIC_DIR=\"/srv/music\"", "/srv/music"},
        {"XDG_MUSIC_DIR=\"$HOME\"", "/h"},
        {"XDG_MUSIC_DIR=\"relative\"", ""},
        {"XDG_MUSIC_DIR=\"$HOMEX/a\"", ""},
        {"XDG_MUSIC_DIR=unquoted", ""},
        {"XDG_MUSIC_DIR=\"", ""},
        {"", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Text));
        EXPECT_EQ(ParseUserDirsMusic(c.Text, "/h"), c.Expected);
    }
}

TEST(FitToScreen, PullsWindowsOntoTheScreen) {
    struct TCase {
        const char* Name;
        TRect Form;
        TRect Expected;
    };
    // The size is first cut to the screen, then the position is clamped into the screen. For
    // "right of screen", 1920 - 800 = 1120. For "far away", the width becomes 1920, so left
    // becomes 0.
    const TCase cases[] = {
        {"inside stays", {100, 50, 800, 600}, {100, 50, 800, 600}},
        {"too large is cut", {0, 0, 3000, 2000}, {0, 0, 1920, 1080}},
        {"negative position", {-300, -20, 800, 600}, {0, 0, 800, 600}},
        {"right of screen", {2500, 100, 800, 600}, {1120, 100, 800, 600}},
        {"below screen", {100, 1200, 800, 600}, {100, 480, 800, 600}},
        {"far away and too large", {5000, 5000, 4000, 4000}, {0, 0, 1920, 1080}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRect fitted = FitToScreen(c.Form, 1920, 1080);
        EXPECT_EQ(fitted, c.Expected)
            << fitted.Left << "," << fitted.Top << " " << fitted.Width << "x" << fitted.Height;
    }
}

} // namespace
