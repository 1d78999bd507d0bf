#include "player/UUpdateCheck.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "core/UAnonymousThread.h"
#include "core/UDownload.h"
#include "core/USettingsKeys.h"
#include "core/UUiThread.h"
#include "directory/UNetworkStreams.h"
#include "directory/UStationDatabase.h"
#include "support/UTestFiles.h"
#include "support/UTestHttpServer.h"

namespace {

std::string TreeBytes(const std::string& rootCaption, const std::string& station) {
    TVirtualTree tree(rootCaption);
    const PVirtualNode folder = tree.Add(tree.Root());
    folder->Caption = "Folder";
    const PVirtualNode node = tree.Add(folder);
    node->Caption = station;
    node->Url = "http://stream.example/" + station;
    const auto bytes = tree.SaveToBytes();
    return {bytes.begin(), bytes.end()};
}

void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream stream(file, std::ios::binary);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct TVersionCase {
    const char* Newest;
    const char* Installed;
    bool Newer;
};

TEST(UpdateVersion, ComparesTextsOrdinally) {
    const TVersionCase cases[] = {
        {"29.06.2017", "28.06.2017", true},
        {"28.06.2017", "28.06.2017", false},
        // Later date, smaller day number: older as text.
        {"01.07.2017", "28.06.2017", false},
        {"", "28.06.2017", false},
        {"28.06.2017a", "28.06.2017", true},
        {"a", "B", true}, // case-sensitive: 'a' (0x61) sorts after 'B' (0x42)
        // UTF-16 order: U+1F600 (surrogates D83D DE00) sorts before U+FFFD, unlike its UTF-8.
        {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD", false},
        {"\xEF\xBF\xBD", "\xF0\x9F\x98\x80", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Newest) + " vs " + c.Installed);
        EXPECT_EQ(IsNewerVersion(c.Newest, c.Installed), c.Newer);
    }
}

class TUpdateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FUi.Adopt();
        SetUiThread(&FUi);
        FDir = std::filesystem::temp_directory_path() /
               ("tunelark-update-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
        FOldDatabase = TreeBytes("Old Root", "Old Station");
        WriteFile(FDir / "update.db", FOldDatabase);
        FIni = std::make_unique<TIniFile>(FDir / "tunelark.ini");
        SetHost("http://127.0.0.1:" + std::to_string(FServer.Port()));
    }
    void TearDown() override {
        EXPECT_TRUE(TTaskRegistry::Instance().WaitForAll(5000, [this] { FUi.RunPending(); }));
        SetUiThread(nullptr);
        FIni.reset();
        std::filesystem::remove_all(FDir);
    }

    void SetHost(const std::string& host) { WriteSetting(*FIni, kSettingServerHost, host); }

    // Runs one click to its end; answer is the user's reply to the question.
    TUpdateState Click(bool answer) {
        TUpdateCheck check(*FIni, FDir,
                           {[this](bool enabled) { FMenuEnabled = enabled; },
                            [this, answer] {
                                ++FQuestions;
                                return answer;
                            },
                            [this] {
                                const TLoadedDatabase loaded = LoadStationDatabase(FDir, {});
                                FReloadedRoot = loaded.Tree->Root()->Caption;
                            }});
        check.mnuUpdateClick();
        EXPECT_FALSE(FMenuEnabled);
        const auto busy = [&] {
            return check.State() == TUpdateState::usChecking ||
                   check.State() == TUpdateState::usDownloading;
        };
        EXPECT_TRUE(FUi.PumpUntil([&] { return !busy(); }, 15000));
        return check.State();
    }

    [[nodiscard]] std::string SavedVersion() const {
        return ReadSetting(TIniFile(FDir / "tunelark.ini"), kSettingServerVersion);
    }
    [[nodiscard]] std::vector<std::string> FolderFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(FDir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TQueuedUiThread FUi;
    TTestHttpServer FServer;
    std::filesystem::path FDir;
    std::unique_ptr<TIniFile> FIni;
    std::string FOldDatabase;
    bool FMenuEnabled = true;
    int FQuestions = 0;
    std::string FReloadedRoot;
};

TEST_F(TUpdateFixture, YesInstallsTheNewerDatabaseAndRemembersItsVersion) {
    TTestReply version;
    version.Body = "29.06.2017\r\n";
    FServer.Reply("/Quarn/update.txt", version);
    TTestReply database;
    database.Body = TreeBytes("New Root", "New Station");
    FServer.Reply("/Quarn/update.db", database);

    EXPECT_EQ(Click(true), TUpdateState::usUpdated);
    EXPECT_EQ(FQuestions, 1);
    EXPECT_EQ(FReloadedRoot, "New Root");
    EXPECT_EQ(ReadFileText(FDir / "update.db"), database.Body);
    // Saved at once: a fresh read of the file already holds it.
    EXPECT_EQ(SavedVersion(), "29.06.2017");
    EXPECT_FALSE(FMenuEnabled);
    EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"tunelark.ini", "update.db"}));
}

TEST_F(TUpdateFixture, NoNewerVersionAsksNothingAndKeepsTheItemDisabled) {
    for (const char* text : {"28.06.2017", "01.07.2017", ""}) {
        SCOPED_TRACE(text);
        TTestReply version;
        version.Body = text;
        FServer.Reply("/Quarn/update.txt", version);
        EXPECT_EQ(Click(true), TUpdateState::usUpToDate);
    }
    TTestReply missing;
    missing.Status = 404;
    FServer.Reply("/Quarn/update.txt", missing);
    EXPECT_EQ(Click(true), TUpdateState::usUpToDate);
    EXPECT_EQ(FQuestions, 0);
    EXPECT_FALSE(FMenuEnabled);
    EXPECT_EQ(FServer.RequestCount("/Quarn/update.db"), 0U);
    EXPECT_EQ(SavedVersion(), "28.06.2017");
}

TEST_F(TUpdateFixture, WithoutServerNothingIsAsked) {
    SetHost("");
    // Without a server the community directory is the source, unless it is switched off.
    WriteSetting(*FIni, kSettingOnlineDirectory, false);
    TUpdateCheck check(*FIni, FDir, {});
    EXPECT_FALSE(check.HasServer());
    EXPECT_EQ(Click(true), TUpdateState::usUpToDate);
    EXPECT_TRUE(FServer.Requests().empty());
}

TEST_F(TUpdateFixture, NoEnablesTheItemAgainAndDownloadsNothing) {
    TTestReply version;
    version.Body = "30.06.2017";
    FServer.Reply("/Quarn/update.txt", version);
    EXPECT_EQ(Click(false), TUpdateState::usDeclined);
    EXPECT_TRUE(FMenuEnabled);
    EXPECT_EQ(FServer.RequestCount("/Quarn/update.db"), 0U);
    EXPECT_EQ(ReadFileText(FDir / "update.db"), FOldDatabase);
}

struct TBrokenDownload {
    const char* Name;
    TTestReply Reply;
};

TEST_F(TUpdateFixture, ABrokenDownloadLeavesTheOldDatabaseInUse) {
    const std::string good = TreeBytes("New Root", "New Station");
    std::vector<TBrokenDownload> cases;
    {
        TTestReply r;
        r.Body = good.substr(0, good.size() / 2);
        r.ContentLength = good.size();
        cases.push_back({"connection ends early", r});
    }
    {
        TTestReply r;
        r.Body = good.substr(0, good.size() - 3);
        cases.push_back({"tree cut off", r});
    }
    {
        TTestReply r;
        r.Body = "<html><body>Database moved</body></html>";
        cases.push_back({"not a tree", r});
    }
    {
        TTestReply r;
        r.Body = good + "trailing";
        cases.push_back({"bytes after the tree", r});
    }
    {
        TTestReply r;
        r.Body = "";
        cases.push_back({"empty", r});
    }
    {
        TTestReply r;
        r.Status = 500;
        r.Body = good;
        cases.push_back({"server error", r});
    }
    {
        TTestReply r;
        r.CloseWithoutReply = true;
        cases.push_back({"no reply", r});
    }
    TTestReply version;
    version.Body = "29.06.2017";
    FServer.Reply("/Quarn/update.txt", version);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FServer.Reply("/Quarn/update.db", c.Reply);
        FReloadedRoot.clear();
        EXPECT_EQ(Click(true), TUpdateState::usFailed);
        EXPECT_TRUE(FMenuEnabled);
        EXPECT_EQ(FReloadedRoot, "");
        EXPECT_EQ(ReadFileText(FDir / "update.db"), FOldDatabase);
        EXPECT_EQ(LoadStationDatabase(FDir, {}).Tree->Root()->Caption, "Old Root");
        EXPECT_EQ(SavedVersion(), "28.06.2017");
        EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"tunelark.ini", "update.db"}));
    }
}

TEST_F(TUpdateFixture, DestroyingTheCheckWhileItRunsIsSafe) {
    TTestReply version;
    version.Body = "29.06.2017";
    version.DelayBeforeReply = std::chrono::milliseconds(300);
    FServer.Reply("/Quarn/update.txt", version);
    {
        TUpdateCheck check(*FIni, FDir,
                           {[this](bool enabled) { FMenuEnabled = enabled; },
                            [this] { return ++FQuestions > 0; },
                            {}});
        check.mnuUpdateClick();
    }
    EXPECT_TRUE(TTaskRegistry::Instance().WaitForAll(5000, [this] { FUi.RunPending(); }));
    EXPECT_EQ(FQuestions, 0);
}

// The station server script shipped in tools/ serves a tunelark-db folder.
class TStationServerScript : public TUpdateFixture {
protected:
    void SetUp() override {
        TUpdateFixture::SetUp();
        FSite = FDir / "site";
        std::filesystem::create_directories(FSite / "logos");
        WriteFile(FSite / "update.txt", "3-2030-01-01\n");
        FNewDatabase = TreeBytes("Served Root", "Served Station");
        WriteFile(FSite / "update.db", FNewDatabase);
        WriteFile(FSite / "logos" / "alpha.png", std::string(2000, 'L'));
        WriteFile(FDir / "secret.txt", "secret");
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const std::string script =
            std::string(TUNELARK_SOURCE_DIR) + "/tools/station-server/station_server.py";
        const std::string site = FSite.string();
        FChild = ::fork();
        if (FChild == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::close(pipeFds[0]);
            ::execlp("python3", "python3", script.c_str(), site.c_str(), "--port", "0", "--quiet",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        std::string line;
        char c = 0;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(pipeFds[0]);
        const std::size_t space = line.rfind(' ');
        ASSERT_NE(space, std::string::npos) << "station server did not start: " << line;
        FHost = "http://127.0.0.1:" + line.substr(space + 1);
        SetHost(FHost);
    }
    void TearDown() override {
        if (FChild > 0) {
            ::kill(FChild, SIGTERM);
            ::waitpid(FChild, nullptr, 0);
        }
        TUpdateFixture::TearDown();
    }

    std::filesystem::path FSite;
    std::string FNewDatabase;
    std::string FHost;
    pid_t FChild = -1;
};

TEST_F(TStationServerScript, ServesTheUpdateAndLogosButNothingOutsideTheLogoFolder) {
    EXPECT_EQ(FetchDatabaseVersion(FHost), "3-2030-01-01");
    EXPECT_EQ(Click(true), TUpdateState::usUpdated);
    EXPECT_EQ(FReloadedRoot, "Served Root");
    EXPECT_EQ(SavedVersion(), "3-2030-01-01");

    std::string body;
    EXPECT_TRUE(DownloadStream(FHost + "/Quarn/logos.php?image=alpha.png", body));
    EXPECT_EQ(body, std::string(2000, 'L'));
    for (const char* name : {"..%2Fupdate.txt", "../../secret.txt", "..", "%2Fetc%2Fpasswd",
                             "..%5Csecret.txt", "", "missing.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(DownloadStream(FHost + "/Quarn/logos.php?image=" + name, body));
    }
    EXPECT_FALSE(DownloadStream(FHost + "/Quarn/../secret.txt", body));
}

// The community directory as the source: no station-database server, the loopback server named
// as the directory's only server.
class TDirectoryUpdateFixture : public TUpdateFixture {
protected:
    void SetUp() override {
        TUpdateFixture::SetUp();
        SetHost("");
        WriteSetting(*FIni, kSettingDirectoryServers, FServer.Url(""));
    }
    void ServeDirectory(const std::string& changed, const std::string& list) {
        TTestReply newest;
        newest.Body = R"([{"stationuuid":"u1","name":"Newest","url_resolved":"http://n/",)"
                      R"("lastcheckok":1,"lastchangetime_iso8601":")" +
                      changed + R"("}])";
        FServer.Reply("/json/stations/search", newest);
        TTestReply stations;
        stations.Body = list;
        FServer.Reply("/json/stations", stations);
    }
};

const std::string kDirectoryList =
    R"([{"stationuuid":"5a","name":"Loopback Jazz","url_resolved":"http://127.0.0.1:9/jazz",)"
    R"("countrycode":"DE","tags":"jazz","codec":"AAC","bitrate":96,"lastcheckok":1},)"
    R"({"stationuuid":"5b","name":"Dead One","url_resolved":"http://127.0.0.1:9/dead",)"
    R"("countrycode":"DE","lastcheckok":0}])";

TEST_F(TDirectoryUpdateFixture, YesBuildsTheDirectoryIntoTheDatabaseAndKeepsItsChangeTime) {
    ServeDirectory("2026-12-01T10:00:00Z", kDirectoryList);
    TUpdateCheck probe(*FIni, FDir, {});
    EXPECT_TRUE(probe.HasServer());
    EXPECT_TRUE(probe.UsesDirectory());

    EXPECT_EQ(Click(true), TUpdateState::usUpdated);
    EXPECT_EQ(FQuestions, 1);
    EXPECT_EQ(SavedVersion(), "2026-12-01T10:00:00Z");
    EXPECT_EQ(FReloadedRoot, "Station");
    const TLoadedDatabase loaded = LoadStationDatabase(FDir, {});
    ASSERT_EQ(loaded.Source, TDatabaseSource::dsUpdateFile);
    const auto found = SearchStations(*loaded.Tree->Root(), "Loopback", "");
    ASSERT_FALSE(found.empty());
    EXPECT_TRUE(SearchStations(*loaded.Tree->Root(), "Dead One", "").empty());
    // Only the database and the settings remain: the reply was removed.
    EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"tunelark.ini", "update.db"}));
    // The requests as the directory documents them, with the program's user agent.
    const auto requests = FServer.Requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].Target,
              "/json/stations/search?order=changetimestamp&reverse=true&limit=1&hidebroken=true");
    EXPECT_EQ(requests[1].Target, "/json/stations?hidebroken=true");
    EXPECT_TRUE(requests[1].Header("User-Agent").starts_with("Tunelark/"));

    // The same change time again: up to date, nothing asked.
    EXPECT_EQ(Click(true), TUpdateState::usUpToDate);
    EXPECT_EQ(FQuestions, 1);
}

TEST_F(TDirectoryUpdateFixture, ARefusedListLeavesTheOldDatabaseInPlace) {
    struct TCase {
        const char* Name;
        std::string Body;
        std::optional<std::size_t> ContentLength;
    };
    const std::string longName(10240, 'w');
    const TCase cases[] = {
        {"truncated", kDirectoryList.substr(0, kDirectoryList.size() / 2), kDirectoryList.size()},
        {"cut inside the list", kDirectoryList.substr(0, kDirectoryList.size() - 2), {}},
        {"damaged", R"([{"name":"a",,}])", {}},
        {"not a list", R"({"error":"maintenance"})", {}},
        {"only hostile names",
         R"([{"name":"|","url_resolved":"http://a/","lastcheckok":1},)"
         R"({"name":"\u0000\u0000","url_resolved":"http://b/","lastcheckok":1},)"
         R"({"name":")" +
             longName + R"(","url_resolved":"http://c/","lastcheckok":1}])",
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ServeDirectory("2026-12-02T10:00:00Z", c.Body);
        TTestReply list;
        list.Body = c.Body;
        list.ContentLength = c.ContentLength;
        FServer.Reply("/json/stations", list);
        EXPECT_EQ(Click(true), TUpdateState::usFailed);
        EXPECT_EQ(ReadFileText(FDir / "update.db"), FOldDatabase);
        EXPECT_EQ(SavedVersion(), "28.06.2017");
        EXPECT_TRUE(FMenuEnabled);
        EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"tunelark.ini", "update.db"}));
    }
}

TEST_F(TDirectoryUpdateFixture, TheAutomaticCheckRunsAtMostOnceAWeek) {
    ServeDirectory("2026-12-01T10:00:00Z", kDirectoryList);
    TUpdateCheck check(*FIni, FDir, {{}, [] { return false; }, {}});
    const std::int64_t now = 2'000'000'000;
    WriteSetting(*FIni, kSettingDirectoryChecked, std::to_string(now - 3600));
    EXPECT_FALSE(check.AutoCheck(now));
    WriteSetting(*FIni, kSettingDirectoryChecked,
                 std::to_string(now - TUpdateCheck::kAutoCheckIntervalSeconds));
    EXPECT_TRUE(check.AutoCheck(now));
    EXPECT_TRUE(FUi.PumpUntil([&] { return check.State() != TUpdateState::usChecking; }, 15000));
    EXPECT_EQ(check.State(), TUpdateState::usDeclined);
    // The check that reached the directory starts the next week, counted from the real time.
    const auto realNow = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    EXPECT_GE(std::stoll(ReadSetting(*FIni, kSettingDirectoryChecked)), realNow - 600);
    // Switched off: no automatic check and no request.
    const std::size_t requests = FServer.Requests().size();
    WriteSetting(*FIni, kSettingDirectoryChecked, "");
    WriteSetting(*FIni, kSettingOnlineDirectory, false);
    EXPECT_FALSE(check.AutoCheck(now));
    EXPECT_EQ(FServer.Requests().size(), requests);
}

} // namespace
