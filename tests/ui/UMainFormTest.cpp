#include "ui/UMainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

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

// Keys typed at a person's pace go where the focus is, as a keyboard would send them.
void TypeIntoFocus(const QString& text, int delayMs) {
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, c.toLatin1(), Qt::NoModifier, delayMs);
    }
}

TEST(MainForm, SearchBoxKeepsTheWholeWordAndSearchesWhenTypingPauses) {
    TfrmMain form(nullptr);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    auto* search = form.findChild<QLineEdit*>("edSearch");
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Countries"); }));
    const QString playing = QString::fromStdString(form.Player().CurrentStation().Url);

    search->setFocus();
    TypeIntoFocus("jazz", 80);
    EXPECT_EQ(search->text(), "jazz");
    EXPECT_EQ(QApplication::focusWidget(), search);
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) {
        return !t.isEmpty() && t.first().contains("jazz", Qt::CaseInsensitive);
    }));
    EXPECT_EQ(QApplication::focusWidget(), search);
    // Nothing was played by the typing.
    EXPECT_EQ(QString::fromStdString(form.Player().CurrentStation().Url), playing);

    // Down moves to the results; Escape in the box clears it and shows the root again.
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), list);
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Countries"); }));
    form.FormDestroy();
}

} // namespace
