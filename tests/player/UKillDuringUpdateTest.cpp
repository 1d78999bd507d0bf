// A kill -9 at a random moment while the station directory update is downloaded and put in
// place leaves the old or the new "update.db", never a mix or a half file.
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "directory/UStationDatabase.h"
#include "player/UUpdateCheck.h"
#include "support/UTestHttpServer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 100;
constexpr int kStations = 4000;

// A directory whose every station names its generation, about 150 KB.
std::string Database(int generation) {
    TVirtualTree tree("Generation " + std::to_string(generation));
    const PVirtualNode folder = tree.Add(tree.Root());
    folder->Caption = "Folder";
    for (int i = 0; i < kStations; ++i) {
        const PVirtualNode station = tree.Add(folder);
        station->Caption = std::to_string(generation) + "-" + std::to_string(i);
        station->Url = "http://stream.example/" + std::to_string(generation);
    }
    const auto bytes = tree.SaveToBytes();
    return {bytes.begin(), bytes.end()};
}

// The generation of the loaded directory when it is whole and of one generation, else -1.
int LoadedGeneration(const fs::path& folder) {
    const TLoadedDatabase loaded = LoadStationDatabase(folder, {});
    if (loaded.RefusedUpdate || !loaded.Tree || loaded.Source != TDatabaseSource::dsUpdateFile) {
        return -1;
    }
    const PVirtualNode root = loaded.Tree->Root();
    const std::string caption = root->Caption;
    if (!caption.starts_with("Generation ") || root->ChildNodes.size() != 1 ||
        root->ChildNodes[0]->ChildNodes.size() != static_cast<std::size_t>(kStations)) {
        return -1;
    }
    const std::string generation = caption.substr(11);
    for (const auto& station : root->ChildNodes[0]->ChildNodes) {
        if (!station->Caption.starts_with(generation + "-")) {
            return -1;
        }
    }
    return std::stoi(generation);
}

} // namespace

TEST(KillDuringUpdate, DownloadedDirectoryIsOldOrNew) {
    const fs::path folder =
        fs::temp_directory_path() / ("tunelark-kill-update-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    TTestHttpServer server;
    auto served = std::make_shared<std::atomic<int>>(0);
    server.Handle(kUpdateDatabasePath, [served](const TTestRequest&, TTestConnection& connection) {
        const std::string body = Database(++*served);
        (void)connection.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body);
    });
    const std::string host = server.Url("");
    ASSERT_TRUE(DownloadDatabase(host, folder));
    int last = LoadedGeneration(folder);
    ASSERT_GT(last, 0);

    std::mt19937 random(4242);
    std::uniform_int_distribution<int> pause(0, 60000);
    for (int round = 1; round <= kRounds; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                (void)DownloadDatabase(host, folder);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const int generation = LoadedGeneration(folder);
        ASSERT_GT(generation, 0) << "round " << round;
        ASSERT_GE(generation, last) << "round " << round;
        last = generation;
    }
    // How many kills landed inside an update depends on the machine's load; what must hold is
    // checked in every round above. An update left alone still replaces the file.
    ASSERT_TRUE(DownloadDatabase(host, folder));
    EXPECT_GT(LoadedGeneration(folder), last);
    // A killed download leaves at most its staging file; the next update overwrites it.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "update.db" || name.starts_with("update.db.download")) << name;
    }
    fs::remove_all(folder);
}
