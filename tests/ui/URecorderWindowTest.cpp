#include <filesystem>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include "core/UIniFile.h"
#include "directory/UVirtualTree.h"
#include "recording/UVCR.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "ui/controls/UDiagram.h"
#include "ui/controls/UNavigator.h"
#include "ui/controls/USimpleGrid.h"
#include "ui/windows/URecorderForm.h"

namespace {

namespace fs = std::filesystem;

void ClickRow(QListWidget& list, int row) {
    const QRect rect = list.visualItemRect(list.item(row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
}

} // namespace

TEST(RecorderWindow, ClickingAStationRecordsItAndTheGridAndDiagramFollow) {
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    TTestHttpServer server;
    auto title = std::make_shared<TStreamTitle>("Band - Tune");
    server.Handle("/live", IcyStream(title, 100));
    const fs::path folder =
        fs::temp_directory_path() / ("tunelark-recwin-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "rec");
    {
        TIniFile ini(folder / "tunelark.ini");
        ini.WriteString(kRecorderGeneral, kKeyRecordingDir, (folder / "rec").string());
        TVCR vcr(ini, (folder / "music").string());

        auto tree = std::make_shared<TVirtualTree>("Local Directory");
        PVirtualNode group = tree->Add(tree->Root());
        group->Caption = "Loopback";
        PVirtualNode station = tree->Add(group);
        station->Caption = "Loopback FM";
        station->Url = server.Url("/live");
        station->Description = "Test tones";

        bool mainRecording = true;
        int stops = 0;
        TfrmRecorder form(
            vcr,
            [&] {
                TMainRecording main;
                main.Recording = mainRecording;
                main.Station = "Playing FM";
                main.Song = "A - B";
                main.Size = 3 * 1024 * 1024;
                return main;
            },
            [&] {
                ++stops;
                mainRecording = false;
            });
        form.LoadDatabase(tree);
        form.show();
        QListWidget& list = form.Stations();
        ASSERT_TRUE(WaitFor([&] { return list.count() == 1; }));
        ClickRow(list, 0);
        ASSERT_TRUE(WaitFor(
            [&] { return list.count() == 1 && list.item(0)->text().startsWith("Loopback FM"); }));
        // A second click within 500 ms of the first counts as one.
        QTest::qWait(600);
        ClickRow(list, 0);
        ClickRow(list, 0);
        ASSERT_TRUE(WaitFor([&] { return vcr.Count() == 1; }));
        EXPECT_EQ(vcr.Item(0)->Name(), "Loopback FM");
        // Background recording plus the extra row of what plays.
        EXPECT_EQ(form.Grid().RowCount(), 2);

        form.Refresh(); // the first refresh only stores the total
        EXPECT_TRUE(form.Diagram().Values().empty());
        ASSERT_TRUE(WaitFor([&] { return vcr.Item(0)->Recorded() > 0; }));
        QTest::qWait(300);
        form.Refresh();
        ASSERT_EQ(form.Diagram().Values().size(), 1U);
        EXPECT_GT(form.Diagram().Values()[0], 0.0F);
        const QString caption = form.Diagram().Text();
        EXPECT_TRUE(caption.startsWith("Recorded: 3.")) << caption.toStdString();
        // The rate is the bytes of this interval per second, not the total.
        const double rate = caption.section('(', 1).section("MB/s", 0, 0).toDouble();
        EXPECT_NEAR(rate, form.Diagram().Values()[0] / 1024.0 / 1024.0 / 2.0, 0.01);

        // Deleting the extra row stops the main recording.
        form.DeleteRow(1);
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(form.Grid().RowCount(), 1);
        form.Grid().SetSelected(0);
        // A bare Ctrl press or a refused question keeps the recording; Delete and Yes remove it.
        QTest::keyClick(&form, Qt::Key_Control, Qt::ControlModifier);
        EXPECT_EQ(form.findChild<QMessageBox*>("msgDeleteRecording"), nullptr);
        EXPECT_EQ(vcr.Count(), 1);
        const auto answer = [&form](QMessageBox::StandardButton button) {
            QMessageBox* box = nullptr;
            EXPECT_TRUE(WaitFor([&] {
                box = form.findChild<QMessageBox*>("msgDeleteRecording");
                return box != nullptr && box->isVisible();
            }));
            if (box != nullptr) {
                box->button(button)->click();
            }
        };
        QTest::keyClick(&form, Qt::Key_Delete);
        answer(QMessageBox::No);
        EXPECT_EQ(vcr.Count(), 1);
        QTest::keyClick(&form, Qt::Key_Delete);
        answer(QMessageBox::Yes);
        ASSERT_TRUE(WaitFor([&] { return vcr.Count() == 0; }));
        EXPECT_EQ(form.Grid().RowCount(), 0);
        form.hide();
    }
    fs::remove_all(folder);
}

namespace {

// A recorder over an empty list of background recordings, with what plays as the fake says.
struct TRecorderFixture {
    explicit TRecorderFixture(const char* name)
        : Folder(fs::temp_directory_path() /
                 (std::string("tunelark-") + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(Folder);
        fs::create_directories(Folder / "rec");
        Ini = std::make_unique<TIniFile>(Folder / "tunelark.ini");
        Ini->WriteString(kRecorderGeneral, kKeyRecordingDir, (Folder / "rec").string());
        Vcr = std::make_unique<TVCR>(*Ini, (Folder / "music").string());
        Form = std::make_unique<TfrmRecorder>(
            *Vcr,
            [this] {
                TMainRecording main;
                main.Recording = Recording;
                main.Station = Station;
                main.Song = Song;
                main.Size = Recording ? Size : 0;
                return main;
            },
            [this] { Recording = false; });
    }
    ~TRecorderFixture() {
        Form.reset();
        Vcr.reset();
        Ini.reset();
        fs::remove_all(Folder);
    }
    fs::path Folder;
    std::unique_ptr<TIniFile> Ini;
    std::unique_ptr<TVCR> Vcr;
    std::unique_ptr<TfrmRecorder> Form;
    bool Recording = true;
    std::string Station = "Playing FM";
    std::string Song = "A - B";
    std::uint64_t Size = 0;
};

constexpr std::uint64_t kMiB = 1024 * 1024;

} // namespace

// The diagram's total counts what was recorded: a recording that is stopped and removed takes
// nothing back, and a new one adds to it.
TEST(RecorderWindow, TheRecordedTotalNeverGoesDown) {
    TRecorderFixture recorder("rectotal");
    TfrmRecorder& form = *recorder.Form;
    recorder.Size = 2 * kMiB;
    form.Refresh();
    recorder.Size = 5 * kMiB;
    form.Refresh();
    EXPECT_TRUE(form.Diagram().Text().startsWith("Recorded: 5.00"))
        << form.Diagram().Text().toStdString();
    form.DeleteRow(0);
    EXPECT_FALSE(recorder.Recording);
    form.Refresh();
    EXPECT_TRUE(form.Diagram().Text().startsWith("Recorded: 5.00"))
        << form.Diagram().Text().toStdString();
    for (const float value : form.Diagram().Values()) {
        EXPECT_GE(value, 0.0F);
    }
    recorder.Recording = true;
    recorder.Size = 1 * kMiB;
    form.Refresh();
    EXPECT_TRUE(form.Diagram().Text().startsWith("Recorded: 6.00"))
        << form.Diagram().Text().toStdString();
}

// Station and song share the room the other columns leave, long texts end in "…", and a deep
// breadcrumb is cut short from its start so that the level shown stays whole.
TEST(RecorderWindow, ColumnsShareTheGridAndLongTextsAreCutWithAnEllipsis) {
    TRecorderFixture recorder("recgrid");
    recorder.Station = "Radio Station With A Remarkably Long Name Indeed Broadcasting Everywhere";
    recorder.Song = "Artist - A Song Whose Title Goes On And On Beyond Any Column";
    TfrmRecorder& form = *recorder.Form;
    form.resize(726, 454);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TSimpleGrid& grid = form.Grid();
    ASSERT_TRUE(WaitFor([&] { return grid.RowCount() == 1; }));
    const auto columnsFill = [&] {
        int sum = 0;
        for (int i = 0; i < grid.ColumnCount(); ++i) {
            sum += grid.Column(i).Width;
        }
        return sum == grid.width() - 10;
    };
    EXPECT_TRUE(columnsFill());
    EXPECT_NEAR(grid.Column(0).Width, grid.Column(1).Width, 2);
    const int narrow = grid.Column(0).Width;
    form.resize(1400, 454);
    ASSERT_TRUE(WaitFor([&] { return grid.Column(0).Width > narrow + 100; }, 2000));
    EXPECT_TRUE(columnsFill());
    form.resize(726, 454);
    ASSERT_TRUE(WaitFor([&] { return grid.Column(0).Width == narrow; }, 2000));
    for (const int col : {0, 1}) {
        const QString shown = grid.ShownText(col, 0);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_GT(shown.size(), 5);
    }
    EXPECT_EQ(grid.ShownText(2, 0), "0.00 MB");

    auto* bar = form.findChild<TNavigator*>("FNavigator");
    ASSERT_NE(bar, nullptr);
    bar->Clear();
    for (const char* level :
         {"Root", "Countries", "Germany", "Baden-W\u00FCrttemberg", "Freiburg im Breisgau"}) {
        bar->Add(QString::fromUtf8(level));
    }
    EXPECT_LE(bar->ItemsWidth(), bar->width());
    const QStringList shown = bar->ShownItems();
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown.last(), "Freiburg im Breisgau");
    EXPECT_TRUE(shown.first().endsWith(QChar(0x2026))) << shown.join(" > ").toStdString();
    // A press on the level shown goes there; one on the cut start goes to a level above it.
    QSignalSpy pressed(bar, &TNavigator::ButtonClick);
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      QPoint(static_cast<int>(bar->ItemsWidth()) - 20, bar->height() / 2));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(4, bar->height() / 2));
    ASSERT_EQ(pressed.size(), 2);
    EXPECT_EQ(pressed[0][0].toInt(), 4);
    EXPECT_LT(pressed[1][0].toInt(), 4);
    form.hide();
}
