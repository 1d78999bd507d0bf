#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "core/UIniFile.h"
#include "recording/UVCR.h"
#include "support/UIcecastServer.h"
#include "support/UTestFiles.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

} // namespace

// A real icecast2 fed by ffmpeg: one file per title, together holding every audio byte the
// source delivered, none of them metadata.
TEST(VCRIcecast, SplitsARealServerStreamPerTitle) {
    if (!TIcecastServer::ToolsInstalled()) {
        GTEST_SKIP() << "icecast2 or ffmpeg missing";
    }
    TIcecastServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(server.FeedMp3Sine("/live", 440));
    ASSERT_TRUE(server.SetTitle("/live", "First Artist - Song: One?"));

    const fs::path folder =
        fs::temp_directory_path() / ("tunelark-vcr-ice-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "rec");
    std::uint64_t recorded = 0;
    {
        TIniFile ini(folder / "tunelark.ini");
        ini.WriteString(kRecorderGeneral, kKeyRecordingDir, (folder / "rec").string());
        ini.WriteString(kRecorderGeneral, kKeyNameScheme, "%event_%title");
        ini.WriteBool(kRecorderGeneral, kKeyAutoSplit, true);
        TVCR vcr(ini, (folder / "music").string());
        ASSERT_TRUE(vcr.Add("Ice", "Desc", server.Url("/live")));
        const auto recording = vcr.Item(0);
        ASSERT_TRUE(WaitUntil([&] { return recording->Recorded() > 40000; }));
        EXPECT_TRUE(recording->Connected());
        ASSERT_TRUE(server.SetTitle("/live", "Second Artist - Song Two"));
        ASSERT_TRUE(WaitUntil([&] {
            const auto last = recording->Last();
            return last && last->Artist == "Second Artist";
        }));
        const std::uint64_t atChange = recording->Recorded();
        ASSERT_TRUE(WaitUntil([&] { return recording->Recorded() > atChange + 40000; }));
        recording->StopSource();
        recorded = recording->Recorded();
    }
    const std::string first = ReadFileText(folder / "rec" / "First Artist_Song One.mp3");
    const std::string second = ReadFileText(folder / "rec" / "Second Artist_Song Two.mp3");
    EXPECT_GT(first.size(), 30000U);
    EXPECT_GT(second.size(), 30000U);
    std::uint64_t written = 0;
    for (const auto& entry : fs::directory_iterator(folder / "rec")) {
        const std::string data = ReadFileText(entry.path());
        written += data.size();
        EXPECT_EQ(data.find("StreamTitle"), std::string::npos) << entry.path();
    }
    // Nothing lost, nothing twice: the files hold exactly what the source delivered, less the
    // unfinished frame at the stop.
    EXPECT_LE(written, recorded);
    EXPECT_LT(recorded - written, 1500U);
    fs::remove_all(folder);
}
