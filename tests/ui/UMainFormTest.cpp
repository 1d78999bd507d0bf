#include "ui/UMainForm.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include "core/UIniFile.h"
#include "core/USettings.h"
#include "support/UQtTestHelpers.h"
#include "ui/UNavigator.h"
#include "ui/UScrollLabel.h"

namespace {

// Waits for the browser thread's rebuild to reach the list.
bool WaitForRows(QTreeWidget* list, const std::function<bool(const QStringList&)>& pred) {
    return WaitFor([&] { return pred(RowTitles(list)); }, 5000);
}

TEST(MainForm, ShowsTheBuiltInDirectoryAndBrowsesIt) {
    TfrmMain form(nullptr);
    form.show();
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    auto* bar = form.findChild<TNavigator*>("navStations");
    auto* search = form.findChild<QLineEdit*>("edSearch");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(search, nullptr);

    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Countries"); }));
    EXPECT_EQ(list->headerItem()->text(0), "Stations");
    EXPECT_EQ(bar->GetCount(), 1);
    EXPECT_EQ(bar->GetItem(0), "Root");

    // Enter opens the highlighted folder; Backspace goes back up.
    list->setCurrentItem(list->topLevelItem(RowTitles(list).indexOf("Countries")));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Germany"); }));
    EXPECT_EQ(bar->GetItem(1), "Countries");
    QTest::keyClick(list, Qt::Key_Backspace);
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Countries"); }));
    EXPECT_EQ(bar->GetCount(), 1);

    // Typing searches the whole directory; clearing the box returns to the root.
    search->setText("jazz");
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) {
        return !t.isEmpty() && t.first().contains("jazz", Qt::CaseInsensitive);
    }));
    search->clear();
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Countries"); }));
}

// Without an audio engine nothing opens: no connection leaves the machine.
TEST(MainForm, SelectingAStationShowsItsNameAndDescription) {
    TfrmMain form(nullptr);
    form.show();
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    auto* search = form.findChild<QLineEdit*>("edSearch");
    auto* station = form.findChild<TScrollLabel*>("lblStation");
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Countries"); }));
    search->setText("Eurostar Radio");
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) {
        return !t.isEmpty() && t.first().startsWith("Eurostar Radio");
    }));
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(station->Text().startsWith("Eurostar Radio"));
    EXPECT_EQ(form.Player().CurrentStation().Url, "http://radioeurostar.al:9000/stream");
    form.FormDestroy();
}

// A change is on disk a moment later, without a clean exit: a kill loses at most that moment.
TEST(MainForm, VolumeChangeIsSavedWithoutAnExit) {
    TfrmMain form(nullptr);
    form.show();
    auto* volume = form.findChild<QSlider*>("tbVolume");
    ASSERT_NE(volume, nullptr);
    volume->setValue(volume->value() == 30 ? 40 : 30);
    const double expected = volume->value() / 100.0;
    EXPECT_TRUE(WaitFor(
        [&] {
            const TIniFile disk(GetIniFile().FileName(), '.');
            return std::abs(disk.ReadFloat("General", "Volume", -1) - expected) < 0.005;
        },
        4000));
    form.FormDestroy();
}

} // namespace
