#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>

#include "UDesktopTestHelpers.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "ui/desktop/UCommandLine.h"
#include "ui/desktop/UMpris.h"

namespace {

QString ArtistTitle() {
    return Playerctl({"metadata", "--format", "{{artist}}|{{title}}"});
}

TEST(SingleInstance, SecondStartHandsItsAddressToTheFirstAndEnds) {
    if (TestMp3Bytes().empty() || !HasPlayerctl()) {
        GTEST_SKIP() << "the ffmpeg or playerctl command is not available";
    }
    TTestHttpServer server;
    server.Handle("/one", IcyStream(std::make_shared<TStreamTitle>("First Artist - Song One"), 30));
    server.Handle("/two",
                  IcyStream(std::make_shared<TStreamTitle>("Second Artist - Song Two"), 30));
    TProgramEnvironment environment;

    TRunningProgram first({QString::fromStdString(server.Url("/one"))}, environment.Environment);
    ASSERT_TRUE(WaitFor([] { return ArtistTitle() == "First Artist|Song One"; }, 20000));

    const TToolResult second = RunTool(
        TUNELARK_PROGRAM, {QString::fromStdString(server.Url("/two"))}, environment.Environment);
    ASSERT_TRUE(second.Finished);
    EXPECT_EQ(second.ExitCode, 0) << second.Err.toStdString();
    ASSERT_TRUE(WaitFor([] { return ArtistTitle() == "Second Artist|Song Two"; }));
    EXPECT_EQ(Playerctl({"metadata", "xesam:url"}), QString::fromStdString(server.Url("/two")));

    // Without an address a second start only raises the window.
    const TToolResult raise = RunTool(TUNELARK_PROGRAM, {}, environment.Environment);
    EXPECT_TRUE(raise.Finished && raise.ExitCode == 0);
    EXPECT_TRUE(first.Running());

    // Quit from the desktop ends the program normally.
    const QDBusMessage quit = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(kMprisService, kMprisPath, kMprisRootInterface, "Quit"));
    EXPECT_EQ(quit.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(first.WaitForExit(15000), 0);
}

TEST(SingleInstance, RunsAloneWithoutASessionBus) {
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    TTestHttpServer server;
    server.Handle("/one", IcyStream(std::make_shared<TStreamTitle>("A - B"), 30));
    TProgramEnvironment environment;
    environment.Environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    TRunningProgram program({QString::fromStdString(server.Url("/one"))}, environment.Environment);
    ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/one") > 0; }, 20000));
    EXPECT_TRUE(program.Running());
    program.Terminate();
    EXPECT_EQ(program.WaitForExit(15000), 0);
}

TEST(CommandLine, AnswersHelpAndVersionWithoutADisplay) {
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        bare.remove(name);
    }
    const TToolResult version = RunTool(TUNELARK_PROGRAM, {"--version"}, bare);
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_TRUE(version.Out.startsWith("Tunelark ")) << version.Out.toStdString();
    const TToolResult help = RunTool(TUNELARK_PROGRAM, {"--help"}, bare);
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.Out.contains("[ADDRESS|FILE]"));
    EXPECT_TRUE(help.Out.contains("-jaws"));

    TProgramEnvironment environment;
    EXPECT_EQ(RunTool(TUNELARK_PROGRAM, {"--no-such-option"}, environment.Environment).ExitCode, 2);
    EXPECT_EQ(
        RunTool(TUNELARK_PROGRAM, {"http://a/", "http://b/"}, environment.Environment).ExitCode, 2);
}

TEST(CommandLine, ReadsTheOldSwitchesInEverySpellingBesideAnAddress) {
    struct TCase {
        QStringList Arguments;
        bool Jaws;
        bool GMaps;
    };
    const TCase cases[] = {
        {{"-jaws"}, true, false},  {{"/JAWS"}, true, false},  {{"--Jaws"}, true, false},
        {{"-gmaps"}, false, true}, {{"/GMaps"}, false, true}, {{"-GMAPS", "/jaws"}, true, true},
        {{}, false, false},
    };
    for (const TCase& entry : cases) {
        const TCommandLine parsed =
            ParseCommandLine(QStringList{"tunelark"} + entry.Arguments + QStringList{"http://x/s"});
        EXPECT_FALSE(parsed.Exit) << entry.Arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.Options.Jaws, entry.Jaws) << entry.Arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.Options.GMaps, entry.GMaps) << entry.Arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.Options.Address, "http://x/s");
    }
}

TEST(CommandLine, MakesLocalAddressesAbsoluteAndLeavesOthersAlone) {
    const std::string cwd = QDir::currentPath().toStdString();
    EXPECT_EQ(NormalizeAddress("https://example.org/live?x=1"), "https://example.org/live?x=1");
    EXPECT_EQ(NormalizeAddress("file:///tmp/a%20b.pls"), "/tmp/a b.pls");
    EXPECT_EQ(NormalizeAddress("lists/radio.m3u"), cwd + "/lists/radio.m3u");
    EXPECT_EQ(NormalizeAddress("/music/song.mp3"), "/music/song.mp3");
    EXPECT_EQ(NormalizeAddress("  "), "");
    // An address of megabytes from the bus or a second start is refused, not passed on.
    EXPECT_EQ(NormalizeAddress("http://x/" + QString(3 * 1024 * 1024, 'a')), "");
    const TCommandLine huge =
        ParseCommandLine({"tunelark", "http://x/" + QString(3 * 1024 * 1024, 'a')});
    EXPECT_TRUE(huge.Exit);
    EXPECT_EQ(huge.ExitCode, 2);
}

} // namespace
