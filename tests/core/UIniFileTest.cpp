#include "core/UIniFile.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>

#include "core/USettingsKeys.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

// glibc keeps the LOCPATH search list of every locale it loads (only in the sanitizer build's
// leak check, and only when LOCPATH is set, as the locale test below does).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n";
}

namespace {

class IniFile : public ::testing::Test {
protected:
    void SetUp() override {
        FFolder = fs::temp_directory_path() /
                  ("tunelark-ini-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
        FFile = FFolder / "tunelark.ini";
    }
    void TearDown() override {
        fs::remove_all(FFolder);
        fs::remove_all(fs::temp_directory_path() /
                       ("tunelark-locales-" + std::to_string(::getpid())));
    }

    void WriteRaw(std::string_view bytes) const { std::ofstream(FFile, std::ios::binary) << bytes; }
    [[nodiscard]] std::string ReadRaw() const {
        std::ifstream file(FFile, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    [[nodiscard]] std::size_t FilesInFolder() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()));
    }

    fs::path FFolder;
    fs::path FFile;
};

TEST_F(IniFile, RoundTripsEveryTypeAndKeepsOrder) {
    {
        TIniFile ini(FFile, '.');
        ini.WriteString("General", "LastStation", "Radio Eins|http://a/b?c=d|Berlin|logo.png");
        ini.WriteInteger("General", "Devices", -1);
        ini.WriteBool("General", "AutoSplit", true);
        ini.WriteFloat("General", "Volume", 0.35);
        ini.WriteString("Favorites", "1", "second");
        ini.WriteString("Favorites", "0", "first");
        ini.WriteString("Server", "Version", "Zuletzt gehörte Sender 历史记录");
    }
    EXPECT_EQ(ReadRaw().find("AutoSplit=1\n") != std::string::npos, true) << ReadRaw();

    TIniFile ini(FFile, '.');
    // Windows-style lookups ignore case.
    EXPECT_EQ(ini.ReadString("general", "LASTSTATION", ""),
              "Radio Eins|http://a/b?c=d|Berlin|logo.png");
    EXPECT_EQ(ini.ReadInteger("General", "Devices", 7), -1);
    EXPECT_TRUE(ini.ReadBool("General", "AutoSplit", false));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("General", "Volume", 1.0), 0.35);
    EXPECT_EQ(ini.ReadString("Server", "Version", ""), "Zuletzt gehörte Sender 历史记录");
    EXPECT_EQ(ini.ReadSection("Favorites"), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"General", "Favorites", "Server"}));
    EXPECT_TRUE(ini.SectionExists("FAVORITES"));
    EXPECT_FALSE(ini.ValueExists("Favorites", "2"));
    EXPECT_EQ(ini.ReadString("Missing", "Key", "dflt"), "dflt");

    ini.DeleteKey("favorites", "1");
    ini.EraseSection("server");
    TIniFile reloaded(FFile, '.');
    EXPECT_EQ(reloaded.ReadSection("Favorites"), std::vector<std::string>{"0"});
    EXPECT_FALSE(reloaded.SectionExists("Server"));
}

TEST_F(IniFile, ValueCannotStartANewLineInTheFile) {
    {
        TIniFile ini(FFile, '.');
        ini.WriteString("History", "0", "Evil\r\n[General]\nVolume=0");
    }
    TIniFile ini(FFile, '.');
    EXPECT_FALSE(ini.ValueExists("General", "Volume"));
    EXPECT_EQ(ini.ReadSection("History"), std::vector<std::string>{"0"});
}

TEST_F(IniFile, DamagedFileLoadsWhatCanBeRead) {
    WriteRaw("\xEF\xBB\xBF[General]\r\n"
             "Volume=loud\r\n"
             "Devices=99999999999\r\n"
             "Left= 12 \r\n"
             "garbage line without equals\r\n"
             "=no key\r\n"
             "Name=Zuletzt geh\xF6rte\r\n" // Windows-1252, not UTF-8
             "Bad\xC3\x28Key=x\r\n"
             "Null=a\0b\r\n"
             "[Broken\r\n"
             "Orphan=1\r\n"
             "[Equalizer]\r\n"
             "Enabled=yes\r\n"
             "Range=0x0C\r\n"
             "\xFF\xFE\x00\x01 binary tail"s);
    TIniFile ini(FFile, '.');
    EXPECT_DOUBLE_EQ(ReadSetting(ini, kSettingVolume), 1.0);
    EXPECT_EQ(ReadSetting(ini, kSettingDevices), -1);
    EXPECT_EQ(ReadSetting(ini, kSettingLeft), 12);
    EXPECT_EQ(ini.ReadString("General", "Name", ""), "Zuletzt gehörte");
    EXPECT_FALSE(ini.ValueExists("General", "Null"));
    EXPECT_FALSE(ini.ValueExists("General", "Orphan"));
    EXPECT_FALSE(ReadSetting(ini, kSettingEqualizerEnabled));
    EXPECT_EQ(ReadSetting(ini, kSettingEqualizerRange), 12);
    EXPECT_EQ(ini.ReadSection("Equalizer"), (std::vector<std::string>{"Enabled", "Range"}));

    // Saving writes valid UTF-8 back.
    ini.WriteInteger("General", "Top", 5);
    TIniFile reloaded(FFile, '.');
    EXPECT_EQ(reloaded.ReadString("General", "Name", ""), "Zuletzt gehörte");
    EXPECT_EQ(reloaded.ReadInteger("General", "Top", 0), 5);
}

TEST_F(IniFile, NulInASectionHeaderCostsOnlyThatLine) {
    WriteRaw("[General]\nVolume=0.5\n[Favorites]\0\n0=A|http://a\n1=B|http://b\n"
             "[\0History]\n0=C|http://c\n"s);
    TIniFile ini(FFile, '.');
    EXPECT_EQ(ini.ReadSection("Favorites"), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(ini.ReadString("History", "0", ""), "C|http://c");
    EXPECT_EQ(ini.ReadSection("General"), (std::vector<std::string>{"Volume"}));
}

// Many sections and keys read in linear time: lookups go through hash tables (a hundred
// thousand of each took tens of seconds with a linear search per line).
TEST_F(IniFile, ManySectionsAndKeysReadBack) {
    std::string text = "[Favorites]\n";
    for (int i = 0; i < 100000; ++i) {
        text += std::to_string(i) + "=Station " + std::to_string(i) + "|http://h/" +
                std::to_string(i) + "\n";
    }
    for (int i = 0; i < 100000; ++i) {
        text += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    }
    text += "[s5]\nK=late\n"; // same section and key in another case: the first value stays
    WriteRaw(text);
    TIniFile ini(FFile, '.');
    EXPECT_EQ(ini.ReadString("favorites", "99999", ""), "Station 99999|http://h/99999");
    EXPECT_EQ(ini.ReadInteger("S77777", "K", 0), 77777);
    EXPECT_EQ(ini.ReadString("S5", "k", ""), "5");
    EXPECT_EQ(ini.ReadSections().size(), 100001U);
    // Erasing and deleting keep the lookups right.
    ini.BeginUpdate();
    ini.EraseSection("S0");
    ini.DeleteKey("Favorites", "0");
    ini.WriteString("S1", "new", "x");
    ini.EndUpdate();
    EXPECT_FALSE(ini.SectionExists("S0"));
    EXPECT_EQ(ini.ReadInteger("S2", "k", 0), 2);
    EXPECT_EQ(ini.ReadString("S1", "NEW", ""), "x");
    EXPECT_FALSE(ini.ValueExists("Favorites", "0"));
    EXPECT_EQ(ini.ReadString("Favorites", "1", ""), "Station 1|http://h/1");
}

// A file too large to read whole is moved aside (never rewritten with its first part) and
// the program starts from defaults.
TEST_F(IniFile, TooLargeFileIsKeptAsideAndNeverRewritten) {
    WriteRaw("[General]\nVolume=0.5\n");
    constexpr std::uintmax_t kSize = 40U * 1024 * 1024;
    fs::resize_file(FFile, kSize); // the favourites would be in the part not read
    {
        TIniFile ini(FFile, '.');
        EXPECT_FALSE(ini.ValueExists("General", "Volume"));
        ini.WriteInteger("General", "Top", 5);
    }
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(FFolder)) {
        if (entry.path() != FFile) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(fs::file_size(aside.front()), kSize);
    EXPECT_EQ(ReadRaw(), "[General]\nTop=5\n");
}

TEST_F(IniFile, FloatsUseTheUserSeparatorAndReadADotToo) {
    struct TCase {
        char Separator;
        std::string_view Text;
        double Expected;
    };
    const TCase cases[] = {
        {',', "0,75", 0.75},    {',', "0.75", 0.75},  {'.', "0.75", 0.75}, {'.', "0,75", 0.75},
        {',', "1,000.5", -1.0}, {',', "1", 1.0},      {',', "nan", -1.0},  {',', "inf", -1.0},
        {',', "", -1.0},        {'.', "1e-3", 0.001}, {',', "0,5x", -1.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(1, c.Separator) + " " + std::string(c.Text));
        WriteRaw("[General]\nVolume=" + std::string(c.Text) + "\n");
        TIniFile ini(FFile, c.Separator);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("General", "Volume", -1.0), c.Expected);
    }

    {
        TIniFile ini(FFile, ',');
        ini.WriteFloat("General", "Volume", 0.25);
    }
    EXPECT_NE(ReadRaw().find("Volume=0,25\n"), std::string::npos) << ReadRaw();
}

// Makes de_DE.UTF-8 loadable: the installed one, else one compiled with localedef into a temp
// folder named by LOCPATH. False when neither works.
bool GermanLocaleAvailable() {
    const auto loads = [] {
        try {
            (void)std::locale("de_DE.UTF-8");
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (loads()) {
        return true;
    }
    // Per process: tests may run in parallel, and localedef writes its files one by one.
    const fs::path folder =
        fs::temp_directory_path() / ("tunelark-locales-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 && !fs::exists(folder / "de_DE.UTF-8" / "LC_NUMERIC")) {
        return false;
    }
    setenv("LOCPATH", folder.c_str(), 1);
    return loads();
}

TEST_F(IniFile, FloatsFollowTheEnvironmentLocale) {
    EXPECT_EQ(DecimalSeparatorForLocale("C"), '.');
    EXPECT_EQ(DecimalSeparatorForLocale("xx_NOT_A_LOCALE"), '.');
    EXPECT_EQ(DecimalSeparatorForLocale(""), '.');
    if (!GermanLocaleAvailable()) {
        GTEST_SKIP() << "de_DE.UTF-8 cannot be loaded on this machine";
    }
    EXPECT_EQ(DecimalSeparatorForLocale("de_DE.UTF-8"), ',');

    const char* saved = std::getenv("LC_ALL");
    const std::string savedValue = saved ? saved : "";
    unsetenv("LC_ALL");
    setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    const char separator = UserDecimalSeparator();
    {
        TIniFile ini(FFile);
        ini.WriteFloat("General", "Volume", 0.75);
    }
    unsetenv("LC_NUMERIC");
    if (saved) {
        setenv("LC_ALL", savedValue.c_str(), 1);
    }
    EXPECT_EQ(separator, ',');
    EXPECT_NE(ReadRaw().find("Volume=0,75"), std::string::npos) << ReadRaw();
    // The same file read in a C locale still gives the value back.
    TIniFile ini(FFile, '.');
    EXPECT_DOUBLE_EQ(ini.ReadFloat("General", "Volume", 1.0), 0.75) << "read with a dot locale";
}

TEST_F(IniFile, FailedSaveLeavesTheOldFileWhole) {
    const std::string original = "[General]\nVolume=0.5\n";
    WriteRaw(original);
    TIniFile ini(FFile, '.');

    // A file size limit stands in for a full disk (it binds root as well).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ini.WriteString("General", "LastStation", std::string(1000, 'x'));
    const bool savedWhileFull = ini.UpdateFile();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(savedWhileFull);
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(ReadRaw(), original);
    EXPECT_EQ(FilesInFolder(), 1u) << "temporary file left behind";

    // The change was kept in memory and lands on the next save.
    EXPECT_TRUE(ini.UpdateFile());
    TIniFile reloaded(FFile, '.');
    EXPECT_EQ(reloaded.ReadString("General", "LastStation", "").size(), 1000u);
    EXPECT_DOUBLE_EQ(reloaded.ReadFloat("General", "Volume", 1.0), 0.5);
}

TEST_F(IniFile, SymbolicLinkStaysALink) {
    const fs::path real = FFolder / "real.ini";
    std::ofstream(real) << "[General]\nLeft=1\n";
    fs::create_symlink(real, FFile);
    TIniFile ini(FFile, '.');
    ini.WriteInteger("General", "Left", 2);
    EXPECT_TRUE(fs::is_symlink(FFile));
    EXPECT_EQ(TIniFile(real, '.').ReadInteger("General", "Left", 0), 2);
}

TEST_F(IniFile, BatchedWritesSaveOnceAtTheEnd) {
    TIniFile ini(FFile, '.');
    {
        TIniUpdate batch(ini);
        for (int i = 0; i < 50; ++i) {
            ini.WriteString("Favorites", ListKey(i), "Station " + std::to_string(i));
        }
        EXPECT_FALSE(fs::exists(FFile));
    }
    EXPECT_FALSE(ini.Modified());
    TIniFile reloaded(FFile, '.');
    EXPECT_EQ(reloaded.ReadSection("Favorites").size(), 50u);
}

TEST_F(IniFile, UnwritableTargetKeepsChangesUnsaved) {
    // A folder where the file should be: rename cannot replace it.
    fs::create_directories(FFile);
    TIniFile ini(FFile, '.');
    ini.WriteInteger("General", "Left", 3);
    EXPECT_TRUE(ini.Modified());
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_EQ(ini.ReadInteger("General", "Left", 0), 3);
    EXPECT_EQ(FilesInFolder(), 1u);
}

} // namespace
