#pragma once

#include <functional>

#include <QStringList>
#include <QTest>
#include <QTreeWidget>

// Helpers of the Qt window tests.

// The captions of a list's rows, top to bottom.
inline QStringList RowTitles(const QTreeWidget* list) {
    QStringList titles;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        titles << list->topLevelItem(i)->text(0);
    }
    return titles;
}

// Processes events until pred() holds or timeoutMs passed; returns pred().
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (pred()) {
            return true;
        }
        QTest::qWait(10);
    }
    return pred();
}
