#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QTreeWidget>

#include "support/UAccessibilityCheck.h"
#include "support/UQtTestHelpers.h"
#include "ui/controls/UScrollLabel.h"
#include "ui/windows/UEqualizerForm.h"
#include "ui/windows/UHistoryForm.h"
#include "ui/windows/UMainForm.h"
#include "ui/windows/UMainVisuals.h"
#include "ui/windows/UNewStationForm.h"
#include "ui/windows/URecorderForm.h"
#include "ui/windows/UUpdateForm.h"

namespace {

// Every window a user opens from the main window, with its controls as they are at first show:
// none may leave a screen reader saying only "button" or "slider".
TEST(Accessibility, EveryControlOfEveryWindowHasAName) {
    TfrmMain form(nullptr);
    form.show();
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() > 0; }));
    form.ShowRecorder();
    ASSERT_NE(form.Recorder(), nullptr);
    form.findChild<QAction*>("actEqualizer")->trigger();
    ASSERT_NE(form.Visuals().EqualizerWindow(), nullptr);
    auto* history = form.findChild<TfrmHistory*>();
    ASSERT_NE(history, nullptr);
    // Rows are checked too: a station header and a song.
    history->Add("Radio Eins", "Song of the Day", "The Band", "The+Band+Song", QPixmap());
    ASSERT_GT(history->lvSongs->count(), 1);
    ASSERT_TRUE(WaitFor([&] { return form.Recorder()->Stations().count() > 0; }));
    TfrmNewStation newStation(nullptr);
    TfrmUpdate update;

    const std::vector<std::pair<const char*, QWidget*>> windows = {
        {"main window", &form},
        {"recorder", form.Recorder()},
        {"equalizer", form.Visuals().EqualizerWindow()},
        {"played songs", history},
        {"new station", &newStation},
        {"update question", &update},
    };
    for (const auto& [name, window] : windows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(UnnamedControls(window).join("\n").toStdString(), "");
    }
}

// The station list's rows read as their captions; the station and title labels read as text.
// (That a new title reaches the bus as a name change is checked by the AT-SPI test: the
// offscreen platform has no accessibility bridge to deliver events to.)
TEST(Accessibility, StationRowsAndPlayerLabelsAreReadable) {
    TfrmMain form(nullptr);
    form.show();
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() > 0; }));
    QAccessibleInterface* listIface = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(listIface, nullptr);
    EXPECT_EQ(listIface->role(), QAccessible::Tree);
    QStringList rowNames;
    for (int i = 0; i < listIface->childCount(); ++i) {
        QAccessibleInterface* row = listIface->child(i);
        if (row->role() == QAccessible::TreeItem) {
            rowNames << row->text(QAccessible::Name);
        }
    }
    EXPECT_EQ(rowNames, RowTitles(list));

    auto* station = form.findChild<TScrollLabel*>("lblStation");
    auto* title = form.findChild<TScrollLabel*>("lblTitle");
    form.SetStationLabel("Radio Eins");
    form.SetTitleLabel("Song of the Day");
    for (TScrollLabel* label : {station, title}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::StaticText);
        EXPECT_EQ(iface->text(QAccessible::Name), label->Text());
        EXPECT_FALSE(iface->text(QAccessible::Description).isEmpty());
    }
}

} // namespace
