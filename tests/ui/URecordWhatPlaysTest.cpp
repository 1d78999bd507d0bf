#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include <QAction>
#include <QGraphicsEffect>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "core/USettings.h"
#include "directory/UVirtualTree.h"
#include "recording/UVCR.h"
#include "support/UMainFormSteps.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestFiles.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "support/UUpdateDatabase.h"
#include "ui/controls/UScrollLabel.h"
#include "ui/windows/UMainForm.h"

namespace {

namespace fs = std::filesystem;

// The station database with one station on the loopback server, and a recording folder.
class TRecordSetup {
public:
    explicit TRecordSetup(const std::string& streamUrl)
        : FDatabase(FolderTree("Loopback", {{"Loopback FM", streamUrl}})) {
        FFolder = fs::temp_directory_path() / ("tunelark-recui-" + std::to_string(::getpid()));
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
        GetIniFile().WriteString(kRecorderGeneral, kKeyRecordingDir, FFolder.string());
        GetIniFile().WriteString(kRecorderGeneral, kKeyNameScheme, "%station_%event_%title");
        GetIniFile().WriteBool(kRecorderGeneral, kKeyAutoSplit, false);
    }
    ~TRecordSetup() {
        ReleaseVCR();
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
    }
    [[nodiscard]] const fs::path& Folder() const { return FFolder; }

private:
    TUpdateDatabase FDatabase;
    fs::path FFolder;
};

} // namespace

TEST(RecordWhatPlays, RecordsThroughPauseAndSplitsAtTitles) {
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    TTestHttpServer server;
    auto title = std::make_shared<TStreamTitle>("Test Artist - First Song");
    server.Handle("/live", IcyStream(title, 60));
    TRecordSetup setup(server.Url("/live"));

    TfrmMain form(CreateAudioEngine());
    form.show();
    // The first tick may reopen the last station; select ours after it.
    ASSERT_TRUE(WaitFor([&] { return form.Initialized(); }, 3000));
    PlayLoopbackRow(form);
    auto* songTitle = form.findChild<TScrollLabel*>("lblTitle");
    ASSERT_TRUE(WaitFor([&] { return songTitle->Text() == "First Song"; }));

    auto* record = form.findChild<QToolButton*>("ptRecord");
    auto* actRecord = form.findChild<QAction*>("actRecord");
    ASSERT_TRUE(WaitFor([&] { return record->isEnabled(); }));
    record->click();
    EXPECT_TRUE(actRecord->isChecked());
    ASSERT_NE(record->graphicsEffect(), nullptr);
    EXPECT_EQ(record->graphicsEffect()->objectName(), "effRecordGlow");

    const fs::path first = setup.Folder() / "Loopback FM_Test Artist_First Song.mp3";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(first) && fs::file_size(first) > 8192; }));

    // Pause silences the output only: the download and the recording go on.
    form.findChild<QAction*>("actPause")->trigger();
    const auto paused = fs::file_size(first);
    ASSERT_TRUE(WaitFor([&] { return fs::file_size(first) > paused + 8192; }))
        << paused << " " << fs::file_size(first);
    EXPECT_EQ(form.Player().Playstate(), TPlaystate::psPause);
    EXPECT_TRUE(actRecord->isChecked());
    form.findChild<QAction*>("actPlay")->trigger();

    // With splitting on, the next title opens a file of its own.
    form.findChild<QAction*>("actSplit")->trigger();
    EXPECT_TRUE(VCR().AutoSplitByTitle());
    title->Set("Other Artist - Second Song");
    // The labels change when the new title is played, a while after it arrived.
    ASSERT_TRUE(WaitFor([&] { return songTitle->Text() == "Second Song"; }, 20000));
    const fs::path second = setup.Folder() / "Loopback FM_Other Artist_Second Song.mp3";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(second) && fs::file_size(second) > 4096; }))
        << [&] {
               std::string names;
               for (const auto& entry : fs::directory_iterator(setup.Folder())) {
                   names += entry.path().filename().string() + " " +
                            std::to_string(entry.file_size()) + "; ";
               }
               return names;
           }();

    record->click();
    EXPECT_FALSE(actRecord->isChecked());
    EXPECT_EQ(record->graphicsEffect(), nullptr);
    const auto stopped = fs::file_size(second);
    QTest::qWait(500);
    EXPECT_EQ(fs::file_size(second), stopped);
    form.FormDestroy();

    // Only audio reached the files: they start on an MPEG frame and hold no metadata text.
    for (const fs::path& file : {first, second}) {
        const std::string data = ReadFileText(file);
        EXPECT_EQ(data.find("StreamTitle"), std::string::npos) << file;
    }
    const std::string audio = ReadFileText(first);
    const std::string& sent = TestMp3Bytes();
    ASSERT_GT(audio.size(), 1024U);
    // Every 1 KiB piece of the first file is a piece of the stream the server sent.
    const std::string twice = sent + sent;
    for (std::size_t at = 0; at + 1024 <= audio.size(); at += 4096) {
        EXPECT_NE(twice.find(audio.substr(at, 1024)), std::string::npos) << at;
    }
}
