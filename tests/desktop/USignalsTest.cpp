#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#include "UDesktopTestHelpers.h"
#include "directory/UVirtualTree.h"
#include "support/UHostileRtsp.h"
#include "support/UTestFiles.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long the program took to end after SIGTERM, or -1 ms when it did not end normally with
// exit code 0. The limit only catches a hang: the time itself is printed, as a loaded machine
// stretches it (bench/desktop/run-signal-bench.sh measures it).
std::chrono::milliseconds TerminateAndTime(TRunningProgram& program) {
    const auto start = std::chrono::steady_clock::now();
    program.Terminate();
    if (program.WaitForExit(20000) != 0) {
        return -1ms;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

} // namespace

// A station that sends a new title every four bytes keeps the window busy; SIGTERM still ends
// the program at once, with the station saved.
TEST(Signals, TerminateDuringATitleFloodEndsAtOnceAndSaves) {
    const std::string& mp3 = TestMp3Bytes();
    if (mp3.empty()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    TTestHttpServer server;
    auto sent = std::make_shared<std::atomic<int>>(0);
    server.Handle("/flood", [sent, &mp3](const TTestRequest&, TTestConnection& connection) {
        if (!connection.Write("ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-metaint: 4\r\n\r\n")) {
            return;
        }
        for (int pass = 0; pass < 20; ++pass) {
            for (std::size_t at = 0; at + 4 <= mp3.size(); at += 4) {
                const int n = ++*sent;
                if (!connection.Write(mp3.substr(at, 4) +
                                      IcyMetaBlock("Flood - Title " + std::to_string(n)))) {
                    return;
                }
                if (at % 1024 == 0 && !connection.Wait(100ms)) {
                    return;
                }
            }
        }
    });
    TProgramEnvironment environment;
    environment.Environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    TRunningProgram program({QString::fromStdString(server.Url("/flood"))},
                            environment.Environment);
    ASSERT_TRUE(WaitFor([&] { return sent->load() > 2000; }, 20000));
    // Let the flood run against the window for a moment.
    const int before = sent->load();
    ASSERT_TRUE(WaitFor([&] { return sent->load() > before + 2000; }, 10000));
    const auto took = TerminateAndTime(program);
    ASSERT_GE(took.count(), 0) << "the program did not end normally";
    std::printf("ended %lld ms after SIGTERM\n", static_cast<long long>(took.count()));
    const std::string settings = ReadFileText(environment.SettingsFolder() / "tunelark.ini");
    EXPECT_NE(settings.find(server.Url("/flood")), std::string::npos) << settings;
}

// A settings file of about 20 MB is read before the window is up; SIGTERM meanwhile ends the
// program normally, and the file keeps every favourite.
TEST(Signals, TerminateBeforeTheWindowIsUpEndsTheProgramAndKeepsTheSettings) {
    TProgramEnvironment environment;
    fs::create_directories(environment.SettingsFolder());
    const fs::path ini = environment.SettingsFolder() / "tunelark.ini";
    constexpr int kFavourites = 100000;
    {
        std::ofstream out(ini, std::ios::binary);
        out << "[General]\nVolume=40\n[Favorites]\n";
        for (int i = 0; i < kFavourites; ++i) {
            out << i << "=Station " << i << "|http://127.0.0.1:9/" << i << "|desc|\n";
        }
        for (int i = 0; out.tellp() < 20 * 1024 * 1024; ++i) {
            out << "[Junk" << i << "]\nKey=" << std::string(100, 'x') << "\n";
        }
    }
    TRunningProgram program({}, environment.Environment);
    ASSERT_TRUE(program.WaitForStart());
    // Past loading the libraries (a signal before main can only kill), and as early as that:
    // the settings are still being read. Waited for, however loaded the machine is.
    ASSERT_TRUE(program.WaitForTerminationHandler());
    const auto took = TerminateAndTime(program);
    ASSERT_GE(took.count(), 0) << "the program did not end normally";
    std::printf("ended %lld ms after SIGTERM\n", static_cast<long long>(took.count()));
    const std::string settings = ReadFileText(ini);
    EXPECT_NE(settings.find("Station 0|http://127.0.0.1:9/0|"), std::string::npos);
    EXPECT_NE(settings.find("Station 99999|http://127.0.0.1:9/99999|"), std::string::npos);
}

// A background recording of an rtsp:// station whose server holds the set-up (silent, one byte
// at a time, interim replies without end) does not hold up the end, and the recording stays
// listed.
TEST(Signals, TerminateWhileAnRtspServerHoldsARecordingEndsAndKeepsTheRecording) {
    TTestHttpServer server;
    for (const THostileRtsp& hostile : HostileRtspServers()) {
        SCOPED_TRACE(hostile.Name);
        const std::string url =
            "rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/" + hostile.Name;
        server.Handle(url, hostile.Handler);
        TProgramEnvironment environment;
        environment.Environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        fs::create_directories(environment.SettingsFolder());
        const fs::path ini = environment.SettingsFolder() / "tunelark.ini";
        {
            std::ofstream out(ini, std::ios::binary);
            out << "[General]\nRecordingDir=" << (environment.SettingsFolder() / "rec").string()
                << "\n[Recorder]\n0=Held|" << hostile.Name << "|" << url << "\n";
        }
        TRunningProgram program({}, environment.Environment);
        ASSERT_TRUE(WaitFor([&] { return server.RequestCount(url) > 0; }, 60000));
        std::this_thread::sleep_for(300ms);
        const auto start = std::chrono::steady_clock::now();
        program.Terminate();
        // Before, 25 s with a silent server and no end at all with the others.
        ASSERT_EQ(program.WaitForExit(10000), 0) << "the program did not end normally";
        std::printf("%s: ended %lld ms after SIGTERM\n", hostile.Name.c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count()));
        EXPECT_NE(ReadFileText(ini).find(url), std::string::npos);
    }
}

// The logo of the station opened comes one byte at a time; the end does not wait for it.
TEST(Signals, TerminateWhileALogoTricklesEndsAndSaves) {
    TTestHttpServer server;
    server.Handle("/logo.png", [](const TTestRequest&, TTestConnection& connection) {
        if (!connection.Write("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n\x89PNG")) {
            return;
        }
        while (connection.Write(std::string(1, '\0')) && connection.Wait(100ms)) {
        }
    });
    TProgramEnvironment environment;
    environment.Environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    fs::create_directories(environment.SettingsFolder());
    const fs::path ini = environment.SettingsFolder() / "tunelark.ini";
    {
        std::ofstream out(ini, std::ios::binary);
        out << "[Favorites]\n0=Slow logo|" << server.Url("/none") << "|desc|"
            << server.Url("/logo.png") << "\n";
    }
    TRunningProgram program({QString::fromStdString(server.Url("/none"))}, environment.Environment);
    ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/logo.png") > 0; }, 60000));
    std::this_thread::sleep_for(300ms);
    const auto took = TerminateAndTime(program);
    ASSERT_GE(took.count(), 0) << "the program did not end normally";
    std::printf("ended %lld ms after SIGTERM\n", static_cast<long long>(took.count()));
    EXPECT_NE(ReadFileText(ini).find("Slow logo|"), std::string::npos);
}

// The station opened sends bytes that are not audio without end; SIGTERM breaks the open off
// (before, the end waited for it and then crashed under it).
TEST(Signals, TerminateWhileAnEndlessNonAudioBodyOpensEndsAndSaves) {
    TTestHttpServer server;
    server.Handle("/noise", [](const TTestRequest&, TTestConnection& connection) {
        if (!connection.Write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")) {
            return;
        }
        std::uint32_t state = 12345;
        std::string noise(256, '\0');
        do {
            for (char& byte : noise) {
                state = state * 1103515245U + 12345U;
                byte = static_cast<char>(state >> 24);
            }
        } while (connection.Write(noise) && connection.Wait(100ms));
    });
    TProgramEnvironment environment;
    environment.Environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    TRunningProgram program({QString::fromStdString(server.Url("/noise"))},
                            environment.Environment);
    ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/noise") > 0; }, 60000));
    std::this_thread::sleep_for(500ms);
    const auto took = TerminateAndTime(program);
    ASSERT_GE(took.count(), 0) << "the program did not end normally";
    std::printf("ended %lld ms after SIGTERM\n", static_cast<long long>(took.count()));
    EXPECT_TRUE(fs::exists(environment.SettingsFolder() / "tunelark.ini"));
}

// The tile window on a folder of 100,000 stations shows a bounded number of tiles, so it stays
// free to hear SIGTERM (before: 10 s of CPU making tiles and 47 s to end after the signal).
TEST(Signals, TerminateTheTileWindowOnAHugeFolderEndsAndSaves) {
    TProgramEnvironment environment;
    environment.Environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    fs::create_directories(environment.SettingsFolder());
    {
        TVirtualTree tree("Stations");
        for (int i = 0; i < 100000; ++i) {
            PVirtualNode station = tree.Add(tree.Root());
            station->Caption = "Station " + std::to_string(i);
            station->Url = "http://127.0.0.1:9/" + std::to_string(i);
        }
        std::ofstream out(environment.SettingsFolder() / "update.db", std::ios::binary);
        tree.SaveToStream(out);
    }
    const fs::path ini = environment.SettingsFolder() / "tunelark.ini";
    std::ofstream(ini, std::ios::binary) << "[General]\nPlayerKind=2\nVolume=37\n";
    TRunningProgram program({}, environment.Environment);
    ASSERT_TRUE(program.WaitForStart());
    ASSERT_TRUE(program.WaitForTerminationHandler());
    std::this_thread::sleep_for(3s); // the tile window lists the folder meanwhile
    const auto took = TerminateAndTime(program);
    ASSERT_GE(took.count(), 0) << "the program did not end normally";
    std::printf("ended %lld ms after SIGTERM\n", static_cast<long long>(took.count()));
    EXPECT_NE(ReadFileText(ini).find("PlayerKind=2"), std::string::npos);
}
