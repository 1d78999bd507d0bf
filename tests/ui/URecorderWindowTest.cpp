#include <filesystem>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>

#include "core/UIniFile.h"
#include "directory/UVirtualTree.h"
#include "recording/UVCR.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "ui/controls/UDiagram.h"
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
