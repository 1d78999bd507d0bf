#pragma once

#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include "support/UQtTestHelpers.h"
#include "ui/windows/UMainForm.h"

// What a user does in the main window, for the window tests.

// Opens the folder "Loopback" of a test database (see UUpdateDatabase.h) when the list shows the
// root, then plays the station in row `row` of the folder, with the keyboard.
inline void PlayLoopbackRow(TfrmMain& form, int row = 0) {
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list).contains("Loopback"); }));
    if (RowTitles(list) == QStringList{"Loopback"}) {
        list->setCurrentItem(list->topLevelItem(0));
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return RowTitles(list).value(0) != "Loopback"; }));
    }
    list->setCurrentItem(list->topLevelItem(row));
    QTest::keyClick(list, Qt::Key_Return);
}
