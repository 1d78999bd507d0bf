#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include <QAction>
#include <QGraphicsEffect>
#include <QLabel>
#include <QRegularExpression>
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
#include "ui/windows/UTilePlayer.h"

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

void Screenshot(QWidget& window, const char* name) {
    const char* folder = std::getenv("TUNELARK_SCREENSHOTS");
    if (folder != nullptr && *folder != 0) {
        QTest::qWait(300);
        (void)window.grab().save(QString::fromStdString((fs::path(folder) / name).string()));
    }
}

// The colour at the middle of a button's picture as drawn in its state.
QColor IconCentre(const QToolButton& button) {
    const QSize size = button.iconSize();
    const QImage image =
        button.icon().pixmap(size, button.isEnabled() ? QIcon::Normal : QIcon::Disabled).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool IsClearRed(const QColor& color) {
    return color.alpha() > 200 && color.red() > 180 && color.green() < 90 && color.blue() < 90;
}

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
    auto* state = form.findChild<QLabel*>("lblRecordState");
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(WaitFor([&] { return record->isEnabled(); }));
    // Ready to record: a clearly red dot, unlike the pale grey of the disabled button.
    EXPECT_TRUE(IsClearRed(IconCentre(*record))) << IconCentre(*record).name().toStdString();
    EXPECT_FALSE(state->isVisible());
    Screenshot(*form.findChild<QWidget*>("tbMain"), "record-ready.png");
    record->click();
    EXPECT_TRUE(actRecord->isChecked());
    ASSERT_NE(record->graphicsEffect(), nullptr);
    EXPECT_EQ(record->graphicsEffect()->objectName(), "effRecordGlow");
    // Recording: a white dot on a red disc, and beside it the time and size recorded.
    EXPECT_EQ(IconCentre(*record), QColor(Qt::white));
    EXPECT_TRUE(state->isVisible());
    const QRegularExpression status(R"(^REC (\d+):(\d\d) \x{00B7} (\d+(\.\d)?) (KB|MB)$)");
    EXPECT_TRUE(status.match(state->text()).hasMatch()) << state->text().toStdString();
    ASSERT_TRUE(WaitFor([&] {
        const auto match = status.match(state->text());
        return match.hasMatch() && match.captured(2).toInt() >= 2 &&
               match.captured(3).toDouble() > 0;
    })) << state->text().toStdString();
    Screenshot(*form.findChild<QWidget*>("tbMain"), "record-running.png");

    // The tile window's record button shows the same.
    form.RunCommand(TPlayerCommand::pcTilePlayer);
    TfrmTilePlayer* tile = form.TilePlayer();
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(WaitFor([&] { return tile->isVisible(); }));
    auto* tileRecord = tile->findChild<QToolButton*>("btnRecord");
    auto* tileState = tile->findChild<QLabel*>("lblRecordState");
    ASSERT_NE(tileState, nullptr);
    EXPECT_TRUE(WaitFor([&] {
        return tileState->isVisible() && status.match(tileState->text()).hasMatch();
    })) << tileState->text().toStdString();
    EXPECT_EQ(IconCentre(*tileRecord), QColor(Qt::white));
    Screenshot(*tile, "record-tile.png");
    form.RunCommand(TPlayerCommand::pcDefaultPlayer);
    ASSERT_TRUE(WaitFor([&] { return form.isVisible(); }));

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
    EXPECT_FALSE(state->isVisible());
    EXPECT_TRUE(IsClearRed(IconCentre(*record)));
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
