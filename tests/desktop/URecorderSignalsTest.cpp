// SIGTERM to the window while its saved background recordings wait on servers that give them
// nothing: the program ends normally, and the list of recordings is still saved.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "UDesktopTestHelpers.h"
#include "support/UTestFiles.h"
#include "support/UTestHttpServer.h"
#include "support/UTestSockets.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TRecorderCase {
    std::string Name;
    std::vector<std::string> Urls;
    std::function<bool()> AtWork; // the recordings wait on their servers
};

// Starts the window with urls as saved background recordings, waits until atWork, sends
// SIGTERM; true when the program ended normally with every recording still saved.
void TerminateWithSavedRecordings(const TRecorderCase& state) {
    SCOPED_TRACE(state.Name);
    TProgramEnvironment environment;
    environment.Environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    fs::create_directories(environment.SettingsFolder());
    const fs::path ini = environment.SettingsFolder() / "tunelark.ini";
    {
        std::ofstream out(ini);
        out << "[Recorder]\n";
        for (std::size_t i = 0; i < state.Urls.size(); ++i) {
            out << i << "=Rec " << i << "||" << state.Urls[i] << "\n";
        }
    }
    TRunningProgram program({}, environment.Environment);
    ASSERT_TRUE(program.WaitForStart());
    ASSERT_TRUE(program.WaitForTerminationHandler());
    ASSERT_TRUE(WaitFor(state.AtWork, 60000));
    const auto start = std::chrono::steady_clock::now();
    program.Terminate();
    // The limit only catches a hang: the time is printed, as a loaded machine stretches it.
    ASSERT_EQ(program.WaitForExit(20000), 0) << "the program did not end normally";
    std::printf("%s: ended %lld ms after SIGTERM\n", state.Name.c_str(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()));
    const std::string settings = ReadFileText(ini);
    const std::size_t last = state.Urls.size() - 1;
    EXPECT_NE(settings.find(std::to_string(last) + "=Rec " + std::to_string(last) + "||" +
                            state.Urls[last] + "\n"),
              std::string::npos);
}

} // namespace

TEST(RecorderSignals, TerminateWhileRecordingsWaitOnTheirServersEndsAndSaves) {
    TTestHttpServer server;
    server.Handle("/list.m3u", TrickledPlaylist());
    TSilentServer silent;
    std::vector<std::string> silentUrls;
    for (int i = 0; i < 300; ++i) {
        silentUrls.push_back(silent.Url("/" + std::to_string(i)));
    }
    std::vector<std::string> refusedUrls;
    const std::string refused = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/";
    for (int i = 0; i < 10000; ++i) {
        refusedUrls.push_back(refused + std::to_string(i));
    }
    auto settled = std::make_shared<std::chrono::steady_clock::time_point>();
    TerminateWithSavedRecordings({"a playlist trickled a byte a second",
                                  {server.Url("/list.m3u")},
                                  [&] { return server.RequestCount("/list.m3u") > 0; }});
    TerminateWithSavedRecordings({"300 servers that accept and stay silent", silentUrls,
                                  [&] { return silent.Accepted() >= 10; }});
    // Nothing to see from outside: give the recorder a few seconds at its refused ports.
    TerminateWithSavedRecordings({"10,000 refused ports", refusedUrls, [settled] {
                                      const auto now = std::chrono::steady_clock::now();
                                      if (*settled == std::chrono::steady_clock::time_point{}) {
                                          *settled = now + 3s;
                                      }
                                      return now >= *settled;
                                  }});
}
