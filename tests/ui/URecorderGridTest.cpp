#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/UIniFile.h"
#include "recording/UVCR.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "ui/controls/USimpleGrid.h"
#include "ui/windows/URecorderForm.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
} // namespace

// A recording whose folder cannot be made shows why in its row, and writes by itself once the
// folder can be made.
TEST(RecorderGrid, ShowsWhyARecordingDoesNotWriteUntilItCanAgain) {
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    TTestHttpServer server;
    server.Handle("/live", IcyStream(std::make_shared<TStreamTitle>("Band - Tune"), 100));
    const fs::path folder =
        fs::temp_directory_path() / ("tunelark-recgrid-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    { std::ofstream(folder / "blocker") << "a file where the folder should be"; }
    {
        TIniFile ini(folder / "tunelark.ini");
        TReconnectPolicy policy;
        policy.WriteRetry = 200ms;
        TVCR vcr(ini, (folder / "blocker" / "music").string(), policy);
        TfrmRecorder form(
            vcr, [] { return TMainRecording{}; }, [] {});
        ASSERT_TRUE(vcr.Add("Loopback FM", "Tones", server.Url("/live")));
        const auto recording = vcr.Item(0);
        ASSERT_TRUE(WaitFor([&] { return !recording->Error().empty(); }));
        const TGridValue failing = form.Grid().Value(1, 0);
        const auto* reason = std::get_if<QString>(&failing);
        ASSERT_NE(reason, nullptr);
        EXPECT_TRUE(reason->contains("Not a directory")) << reason->toStdString();
        EXPECT_TRUE(std::holds_alternative<QPixmap>(form.Grid().Value(3, 0)));

        fs::remove(folder / "blocker");
        ASSERT_TRUE(
            WaitFor([&] { return recording->Error().empty() && recording->FileSize() > 0; }));
        const TGridValue writing = form.Grid().Value(1, 0);
        const auto* song = std::get_if<QString>(&writing);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->toStdString(), "Band - Tune");
        EXPECT_TRUE(fs::exists(recording->FileName()));
    }
    fs::remove_all(folder);
}
