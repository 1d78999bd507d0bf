// The window's DAB path as a user takes it, over the real tuner library replaying the fixture
// recordings: "DAB Scanner" › "Europe TDAB", the scan panel, the "DAB Radio" folder, a DAB+
// service with its label as title and the signal indicator, and the slideshow service.
// With TUNELARK_SCREENSHOTS set to a folder, the window is saved there at each step.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>

#include "core/USettings.h"
#include "dab/platform/URealtek.h"
#include "engine/UAudioEngine.h"
#include "support/DabFixture.h"
#include "support/UQtTestHelpers.h"
#include "ui/controls/UScrollLabel.h"
#include "ui/windows/UDabControls.h"
#include "ui/windows/UMainForm.h"
#include "ui/windows/USmallPlayer.h"

namespace {

namespace fs = std::filesystem;

IDabTuner* FixtureTuner() {
    static TRealtek tuner(fs::path(TUNELARK_BINARY_DIR) / "app");
    return tuner.Error() ? nullptr : &tuner;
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

} // namespace

TEST(DabWindow, ScanFromTheMenuThenPlayWithLabelSignalAndSlideshow) {
    const auto ini = fs::path(GetConfigDir()) / "rtkdab.ini";
    std::ofstream(ini) << "[Options]\nPaced=1\nLoop=1\n[Sources]\n5C="
                       << DabFixture(kEnsembleA).string()
                       << "\n12B=" << DabFixture(kEnsembleB).string() << "\n";
    ::setenv("TUNELARK_RTKDAB_CONFIG", ini.c_str(), 1);
    fs::remove(fs::path(GetConfigDir()) / "dabradio.dat");
    InstallDabTunerProvider(FixtureTuner);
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
        ASSERT_TRUE(WaitFor([&] { return !panel->isVisible(); }, 30000));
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
