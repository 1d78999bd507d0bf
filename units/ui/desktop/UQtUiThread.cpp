#include "ui/desktop/UQtUiThread.h"

#include <QCoreApplication>
#include <QThread>

TQtUiThread::TQtUiThread() {
    FContext.moveToThread(QCoreApplication::instance()->thread());
}

void TQtUiThread::Post(std::function<void()> work) {
    QMetaObject::invokeMethod(
        &FContext,
        [this, work = std::move(work)] {
            if (!FTerminating) {
                work();
            }
        },
        Qt::QueuedConnection);
}

bool TQtUiThread::Send(std::function<void()> work) {
    return SendThroughPost(std::move(work));
}

bool TQtUiThread::IsUiThread() const {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}
