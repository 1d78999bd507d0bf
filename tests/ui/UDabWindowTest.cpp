// The window's DAB path as a user takes it, over the real tuner library replaying the fixture
// recordings: "DAB Scanner" › "Europe TDAB", the scan panel, the "DAB Radio" folder, a DAB+
// service with its label as title and the signal indicator, and the slideshow service.
// With TUNELARK_SCREENSHOTS set to a folder, the window is saved there at each step.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <QGraphicsEffect>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "core/USettings.h"
#include "dab/platform/URealtek.h"
#include "engine/UAudioEngine.h"
#include "recording/UVCR.h"
#include "support/DabFixture.h"
#include "support/UAudioFileCheck.h"
#include "support/UQtTestHelpers.h"
#include "ui/controls/UScrollLabel.h"
#include "ui/windows/UDabControls.h"
#include "ui/windows/UMainForm.h"
#include "ui/windows/USmallPlayer.h"
#include "ui/windows/UTilePlayer.h"

namespace {

namespace fs = std::filesystem;

IDabTuner* FixtureTuner() {
    static TRealtek tuner(fs::path(TUNELARK_BINARY_DIR) / "app");
    return tuner.Error() ? nullptr : &tuner;
}

// A stick that is plugged in once the test says so.
std::atomic<bool> GStickIn{false};
IDabTuner* LateTuner() {
    return GStickIn ? FixtureTuner() : nullptr;
}

void Screenshot(QWidget& window, const char* name) {
    const char* folder = std::getenv("TUNELARK_SCREENSHOTS");
    if (folder != nullptr && *folder != 0) {
        QTest::qWait(300);
        (void)window.grab().save(QString::fromStdString((fs::path(folder) / name).string()));
    }
}

int RowOf(const QTreeWidget* list, const QString& caption) {
    return static_cast<int>(RowTitles(list).indexOf(caption));
}

void Open(QTreeWidget* list, const QString& caption) {
    ASSERT_TRUE(WaitFor([&] { return RowOf(list, caption) >= 0; }));
    list->setCurrentItem(list->topLevelItem(RowOf(list, caption)));
    QTest::keyClick(list, Qt::Key_Return);
}

// The tuner library replays the fixture recordings: paced, looped, through a private settings
// file.
// With baseband, the blocks come as a stick's 8-bit I/Q from our test transmitter, and the
// library's own receiver demodulates them.
void MapRecordings(bool ensembleB, bool baseband = false) {
    const auto ini = fs::path(GetConfigDir()) / "rtkdab.ini";
    const auto source = [&](const std::string& fixture) {
        if (!baseband) {
            return DabFixture(fixture).string();
        }
        const fs::path iq = fs::path(GetConfigDir()) / (fixture + ".u8");
        if (!fs::exists(iq)) {
            EXPECT_TRUE(WriteIqRecording(DabFixture(fixture), iq));
        }
        return "iq:" + iq.string();
    };
    std::ofstream file(ini);
    file << "[Options]\nPaced=1\nLoop=1\n[Sources]\n5C=" << source(kEnsembleA) << "\n";
    if (ensembleB) {
        file << "12B=" << source(kEnsembleB) << "\n";
    }
    ::setenv("TUNELARK_RTKDAB_CONFIG", ini.c_str(), 1);
    fs::remove(fs::path(GetConfigDir()) / "dabradio.dat");
    InstallDabTunerProvider(FixtureTuner);
}

// Scans the band from the menu and opens the "DAB Radio" folder.
void ScanAndOpenDabFolder(TfrmMain& form) {
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() > 0; }));
    form.findChild<QAction*>("mnuEuropeTDAB")->trigger();
    auto* panel = form.findChild<QWidget*>("rectScanner");
    ASSERT_TRUE(WaitFor([&] { return !panel->isVisible(); }, 30000));
    Open(list, "DAB Radio");
    ASSERT_TRUE(WaitFor([&] { return RowOf(list, "Radio Sixteen 16") >= 0; }));
}

// Plays "Radio Sixteen 16" from the opened DAB folder until its first dynamic label shows.
void PlayRadioSixteen(TfrmMain& form, int timeoutMs) {
    auto* title = form.findChild<TScrollLabel*>("lblTitle");
    Open(form.findChild<QTreeWidget*>("tvMain"), "Radio Sixteen 16");
    ASSERT_TRUE(
        WaitFor([&] { return title->Text() == "Radio Sixteen 16: 440 Hz test tone"; }, timeoutMs))
        << title->Text().toStdString();
}

// An empty recording folder of its own for a test, files named "%station_%event_%title",
// Split off.
fs::path UseRecordingFolder(const std::string& name) {
    const fs::path folder =
        fs::temp_directory_path() / ("tunelark-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    GetIniFile().WriteString(kRecorderGeneral, kKeyRecordingDir, folder.string());
    GetIniFile().WriteString(kRecorderGeneral, kKeyNameScheme, "%station_%event_%title");
    GetIniFile().WriteBool(kRecorderGeneral, kKeyAutoSplit, false);
    return folder;
}

std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& ext) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ext) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(DabWindow, ScanFromTheMenuThenPlayWithLabelSignalAndSlideshow) {
    MapRecordings(true);
    {
        TfrmMain form(CreateAudioEngine());
        form.resize(1000, 640);
        form.show();
        auto* list = form.findChild<QTreeWidget*>("tvMain");
        auto* scanner = form.findChild<QMenu*>("mnuScanner");
        ASSERT_TRUE(scanner->isEnabled());
        ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() > 0; }));
        EXPECT_LT(RowOf(list, "DAB Radio"), 0); // nothing scanned yet
        // The mini player's list walks the same tree on its own thread while the scan adds the
        // folder; afterwards it lists the folder too.
        form.SmallPlayer()->LoadDatabase();
        auto* miniList = form.SmallPlayer()->findChild<QTreeWidget*>("lvMain");
        ASSERT_NE(miniList, nullptr);

        QAction* europe = form.findChild<QAction*>("mnuEuropeTDAB");
        ASSERT_NE(europe, nullptr);
        europe->trigger();
        auto* panel = form.findChild<QWidget*>("rectScanner");
        auto* progress = form.findChild<QProgressBar*>("pbProgress");
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(list->isEnabled());
        EXPECT_FALSE(scanner->isEnabled());
        // The window keeps painting while the scan waits on 12B.
        ASSERT_TRUE(WaitFor([&] { return progress->value() > 40; }, 20000));
        const QString scanText = form.findChild<QLabel*>("lblScanner")->text();
        EXPECT_TRUE(scanText.startsWith("Found Channels: 5"));
        EXPECT_TRUE(scanText.endsWith("Current Ensemble: Test Ensemble A"))
            << scanText.toStdString();
        Screenshot(form, "dab-1-scanner.png");
        // The tile window's scan panel shows the same scan.
        auto* tilePanel = form.TilePlayer()->findChild<QWidget*>("pnlScanner");
        EXPECT_FALSE(tilePanel->isHidden());
        EXPECT_EQ(form.TilePlayer()->findChild<QProgressBar*>("prgScanner")->value(),
                  progress->value());
        EXPECT_EQ(form.TilePlayer()->findChild<QLabel*>("lblScanner")->text(),
                  QString(scanText).replace('\n', ' '));
        ASSERT_TRUE(WaitFor([&] { return !panel->isVisible(); }, 30000));
        EXPECT_TRUE(tilePanel->isHidden());
        EXPECT_TRUE(list->isEnabled());
        EXPECT_TRUE(scanner->isEnabled());
        EXPECT_EQ(fs::file_size(fs::path(GetConfigDir()) / "dabradio.dat"), 9u * 36u);
        EXPECT_TRUE(WaitFor([&] { return RowOf(miniList, "DAB Radio") >= 0; }));

        Open(list, "DAB Radio");
        ASSERT_TRUE(WaitFor([&] { return RowOf(list, "Pictures Only") >= 0; }));
        EXPECT_EQ(list->topLevelItemCount(), 9);
        Screenshot(form, "dab-2-folder.png");

        Open(list, "Radio Sixteen 16");
        auto* title = form.findChild<TScrollLabel*>("lblTitle");
        auto* signal = form.findChild<TSignalIndicator*>("pthSignal");
        ASSERT_TRUE(WaitFor([&] { return form.Player().IsDAB(); }, 10000));
        ASSERT_TRUE(
            WaitFor([&] { return title->Text() == "Radio Sixteen 16: 440 Hz test tone"; }, 5000))
            << title->Text().toStdString();
        EXPECT_TRUE(signal->isVisible());
        EXPECT_TRUE(WaitFor([&] { return signal->Color() == 0xF000F931; }, 3000));
        Screenshot(form, "dab-3-playing.png");

        Open(list, "Pictures Only");
        ASSERT_TRUE(WaitFor(
            [&] { return form.Player().IsDAB() && !form.Dab().SlideFile().empty(); }, 10000));
        Screenshot(form, "dab-4-pictures.png");
        // Closing while a scan runs ends it at once.
        form.findChild<QAction*>("mnuTaiwanVB")->trigger();
        EXPECT_TRUE(panel->isVisible());
        form.FormDestroy();
    }
    InstallDabTunerProvider(nullptr);
    ::unsetenv("TUNELARK_RTKDAB_CONFIG");
}

// "Record in Background" for DAB services: the receiver decodes one service at a time, so the
// service that plays is recorded as what plays (and the user is told so), and any other is
// refused with the reason; neither joins the background list, whose sources could not reach
// the receiver.
TEST(DabWindow, RecordInBackgroundRecordsThePlayingServiceAndExplainsTheRest) {
    MapRecordings(false);
    const fs::path folder =
        fs::temp_directory_path() / ("tunelark-dabbg-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    GetIniFile().WriteString(kRecorderGeneral, kKeyRecordingDir, folder.string());
    {
        TfrmMain form(CreateAudioEngine());
        form.resize(1000, 640);
        form.show();
        ScanAndOpenDabFolder(form);
        auto* list = form.findChild<QTreeWidget*>("tvMain");
        auto* actRecord = form.findChild<QAction*>("actRecord");
        const auto message = [&form] {
            QMessageBox* box = nullptr;
            EXPECT_TRUE(WaitFor([&] {
                box = form.findChild<QMessageBox*>("msgInform");
                return box != nullptr && box->isVisible();
            }));
            if (box == nullptr) {
                return std::string();
            }
            const std::string text = box->text().toStdString();
            box->button(QMessageBox::Ok)->click();
            EXPECT_TRUE(
                WaitFor([&] { return form.findChild<QMessageBox*>("msgInform") == nullptr; }));
            return text;
        };
        ASSERT_NO_FATAL_FAILURE(PlayRadioSixteen(form, 10000));

        // Another service of the list, from its right-click menu: refused, with the reason.
        QTreeWidgetItem* other = list->topLevelItem(RowOf(list, "Classic MP2"));
        ASSERT_NE(other, nullptr);
        emit list->customContextMenuRequested(list->visualItemRect(other).center());
        QMenu* menu = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            menu = form.findChild<QMenu*>("mnuStation");
            return menu != nullptr && menu->isVisible();
        }));
        menu->findChild<QAction*>("mnuStationRecord")->trigger();
        menu->close();
        EXPECT_NE(message().find("one service at a time"), std::string::npos);
        EXPECT_FALSE(actRecord->isChecked());
        EXPECT_EQ(VCR().Count(), 0);

        // The service that plays, from the Controls menu: recorded as what plays.
        auto* background = form.findChild<QAction*>("actRecordInBackground");
        form.findChild<QMenu*>("mnuControls")->aboutToShow();
        ASSERT_TRUE(background->isEnabled());
        background->trigger();
        EXPECT_NE(message().find("recorded while it plays"), std::string::npos);
        EXPECT_TRUE(actRecord->isChecked());
        EXPECT_EQ(VCR().Count(), 0);
        EXPECT_TRUE(WaitFor([&] {
            const auto files = FilesIn(folder, ".m4a");
            return !files.empty() && fs::file_size(files.front()) > 8000;
        }));
        form.FormDestroy();
    }
    ReleaseVCR();
    InstallDabTunerProvider(nullptr);
    ::unsetenv("TUNELARK_RTKDAB_CONFIG");
    fs::remove_all(folder);
}

// A stick plugged in after the start: the main window's scanner menu and the tile window's
// "DAB Scanner" item both offer it the next time their menu opens.
TEST(DabWindow, AStickPluggedInLaterIsOfferedByTheMenuAndTheTileMenu) {
    MapRecordings(false);
    GStickIn = false;
    InstallDabTunerProvider(LateTuner);
    {
        TfrmMain form(CreateAudioEngine());
        form.show();
        auto* list = form.findChild<QTreeWidget*>("tvMain");
        ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() > 0; }));
        auto* scanner = form.findChild<QMenu*>("mnuScanner");
        auto* tiles = form.TilePlayer();
        auto* tileMenu = tiles->findChild<QListWidget*>("lstMenu");
        const auto dabItem = [&]() -> QListWidgetItem* {
            for (int i = 0; i < tileMenu->count(); ++i) {
                if (tileMenu->item(i)->text().startsWith("DAB Scanner")) {
                    return tileMenu->item(i);
                }
            }
            return nullptr;
        };
        ASSERT_NE(dabItem(), nullptr);
        tiles->ToggleMenu();
        EXPECT_TRUE(dabItem()->isHidden());
        tiles->ToggleMenu();
        EXPECT_FALSE(scanner->isEnabled());

        GStickIn = true;
        tiles->ToggleMenu();
        EXPECT_FALSE(dabItem()->isHidden());
        EXPECT_TRUE(form.Dab().Available());
        // The same receiver serves the main window's menu.
        EXPECT_TRUE(scanner->isEnabled());
        tiles->ToggleMenu();
        form.FormDestroy();
    }
    InstallDabTunerProvider(nullptr);
    ::unsetenv("TUNELARK_RTKDAB_CONFIG");
}

// The Record button while a DAB service plays: DAB+ into an MP4 file, Layer II into an .mp2
// file, named by the recorder's scheme, each holding its service's tone; with Split on, every
// new dynamic label starts a file of its own.
TEST(DabWindow, RecordButtonRecordsDabPlusAsMp4AndLayerIIAsMp2SplitByLabel) {
    MapRecordings(false);
    const fs::path folder = UseRecordingFolder("dabrec");
    {
        TfrmMain form(CreateAudioEngine());
        form.resize(1000, 640);
        form.show();
        ScanAndOpenDabFolder(form);
        auto* list = form.findChild<QTreeWidget*>("tvMain");
        auto* title = form.findChild<TScrollLabel*>("lblTitle");
        auto* record = form.findChild<QToolButton*>("ptRecord");
        auto* actRecord = form.findChild<QAction*>("actRecord");

        ASSERT_NO_FATAL_FAILURE(PlayRadioSixteen(form, 10000));
        ASSERT_TRUE(WaitFor([&] { return record->isEnabled(); }));
        record->click();
        EXPECT_TRUE(actRecord->isChecked());
        ASSERT_NE(record->graphicsEffect(), nullptr);
        const fs::path mp4 =
            folder / "Radio Sixteen 16_Radio Sixteen 16_Radio Sixteen 16 440 Hz test tone.m4a";
        ASSERT_TRUE(WaitFor([&] { return fs::exists(mp4) && fs::file_size(mp4) > 30000; }, 10000))
            << [&] {
                   std::string names;
                   for (const auto& entry : fs::directory_iterator(folder)) {
                       names += entry.path().filename().string() + "; ";
                   }
                   return names;
               }();
        Screenshot(form, "dab-5-recording.png");
        record->click();
        EXPECT_FALSE(actRecord->isChecked());
        EXPECT_EQ(record->graphicsEffect(), nullptr);
        EXPECT_EQ(ProbeAudio(mp4), "aac,48000,2");
        const auto tone = DecodeFirstChannel(mp4, 48000);
        ASSERT_GT(tone.size(), 48000u);
        EXPECT_NEAR(ToneFrequency(tone, 48000), 440.0, 440.0 * 0.02);

        // Split on: the recording goes on in a new file at every new label.
        form.findChild<QAction*>("actSplit")->trigger();
        EXPECT_TRUE(VCR().AutoSplitByTitle());
        Open(list, "Classic MP2");
        ASSERT_TRUE(WaitFor([&] { return title->Text().startsWith("Classic DAB"); }, 10000))
            << title->Text().toStdString();
        ASSERT_TRUE(WaitFor([&] { return record->isEnabled(); }));
        const QString firstLabel = title->Text();
        record->click();
        ASSERT_TRUE(WaitFor([&] { return title->Text() != firstLabel; }, 20000));
        // A file per label, each named by it.
        const std::string prefix = "Classic MP2_Classic MP2_";
        const auto labelFile = [&](const std::string& label) {
            for (const auto& file : FilesIn(folder, ".mp2")) {
                if (file.filename().string().starts_with(prefix + label) &&
                    fs::file_size(file) > 8000) {
                    return true;
                }
            }
            return false;
        };
        ASSERT_TRUE(WaitFor(
            [&] {
                return labelFile("Classic DAB MPEG Layer II") &&
                       labelFile("Antonín Dvorák - Largo");
            },
            20000));
        Screenshot(form, "dab-6-split.png");
        // Quitting while recording completes the file.
        form.FormDestroy();
    }
    // Every file holds Layer II frames of the tone (a split just before the stop may leave
    // too few frames for the probe).
    const auto files = FilesIn(folder, ".mp2");
    ASSERT_GE(files.size(), 2u);
    for (const auto& file : files) {
        if (fs::file_size(file) < 4096) {
            continue;
        }
        EXPECT_EQ(ProbeAudio(file), "mp2,48000,2") << file;
        if (fs::file_size(file) > 8000) {
            const auto tone = DecodeFirstChannel(file, 48000);
            ASSERT_GT(tone.size(), 12000u) << file;
            EXPECT_NEAR(ToneFrequency(tone, 48000), 600.0, 600.0 * 0.02) << file;
        }
    }
    ReleaseVCR();
    InstallDabTunerProvider(nullptr);
    ::unsetenv("TUNELARK_RTKDAB_CONFIG");
    fs::remove_all(folder);
}

// The same user path over the air: the tuner library gets its blocks as baseband (what a stick
// delivers) from our transmitter's files, and its own receiver turns them into the ensemble.
// Scan, a service's label and signal, the slideshow, and a recording of what plays.
TEST(DabWindow, FromBasebandScanPlayLabelSlideshowAndRecord) {
    MapRecordings(true, true);
    const fs::path folder = UseRecordingFolder("dabiq");
    {
        TfrmMain form(CreateAudioEngine());
        form.resize(1000, 640);
        form.show();
        ScanAndOpenDabFolder(form);
        auto* list = form.findChild<QTreeWidget*>("tvMain");
        EXPECT_TRUE(WaitFor([&] { return RowOf(list, "Pictures Only") >= 0; }));
        auto* signal = form.findChild<TSignalIndicator*>("pthSignal");
        auto* record = form.findChild<QToolButton*>("ptRecord");

        ASSERT_NO_FATAL_FAILURE(PlayRadioSixteen(form, 20000));
        EXPECT_TRUE(WaitFor([&] { return signal->Color() == 0xF000F931; }, 5000));
        ASSERT_TRUE(WaitFor([&] { return record->isEnabled(); }));
        record->click();
        const fs::path mp4 =
            folder / "Radio Sixteen 16_Radio Sixteen 16_Radio Sixteen 16 440 Hz test tone.m4a";
        ASSERT_TRUE(WaitFor([&] { return fs::exists(mp4) && fs::file_size(mp4) > 30000; }, 20000));
        record->click();
        EXPECT_EQ(ProbeAudio(mp4), "aac,48000,2");
        const auto tone = DecodeFirstChannel(mp4, 48000);
        ASSERT_GT(tone.size(), 48000u);
        EXPECT_NEAR(ToneFrequency(tone, 48000), 440.0, 440.0 * 0.02);

        Open(list, "Pictures Only");
        ASSERT_TRUE(WaitFor(
            [&] { return form.Player().IsDAB() && !form.Dab().SlideFile().empty(); }, 20000));
        Screenshot(form, "dab-7-baseband.png");
        form.FormDestroy();
    }
    fs::remove_all(folder);
    InstallDabTunerProvider(nullptr);
    ::unsetenv("TUNELARK_RTKDAB_CONFIG");
}
