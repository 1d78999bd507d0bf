#include "ui/windows/UScreenreader.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenuBar>

namespace {

// Design size of the window's client area; the main window's bounds replace it at once.
constexpr int kDesignWidth = 392;
constexpr int kDesignHeight = 311;
constexpr int kRelayoutDelayMs = 1000;

// The one plain window. Deleted with the main window it took the controls of, so the moved
// controls go at the same point of shutdown as they would have in the main window.
QPointer<TfrmScreenreader>& Instance() {
    static QPointer<TfrmScreenreader> instance;
    return instance;
}

} // namespace

TfrmScreenreader::TfrmScreenreader(QWidget* parent) : QMainWindow(parent) {
    setObjectName("frmScreenreader");
    setWindowTitle("Tunelark");
    setAccessibleName("Tunelark");
    resize(kDesignWidth, kDesignHeight);
    Timer1.setInterval(kRelayoutDelayMs);
    connect(&Timer1, &QTimer::timeout, this, &TfrmScreenreader::Timer1Timer);
    Timer1.start();
}

bool TfrmScreenreader::Copy(QMainWindow& form) {
    FView = nullptr;
    setGeometry(form.geometry());
    form.hide();
    show();
    bool moved = false;
    // The central widget moves whole: the controls keep their layout, their order and the
    // connections the main window made to them.
    if (QWidget* content = form.takeCentralWidget()) {
        moved = !content->findChildren<QWidget*>().isEmpty();
        // A list's header is an item view too, but not one to type into.
        for (QAbstractItemView* view : content->findChildren<QAbstractItemView*>()) {
            if (qobject_cast<QHeaderView*>(view) == nullptr) {
                FView = view;
            }
        }
        setCentralWidget(content);
        content->show();
    }
    // menuWidget(), unlike menuBar(), does not make an empty bar when there is none.
    if (auto* bar = qobject_cast<QMenuBar*>(form.menuWidget())) {
        setMenuBar(bar);
        bar->show();
    }
    raise();
    activateWindow();
    return moved;
}

void TfrmScreenreader::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        QApplication::quit();
    }
}

// Tab walks through every control, so that a keyboard alone reaches the search box and the
// buttons; the station list comes first, and Tab from outside the window's controls lands on it.
bool TfrmScreenreader::focusNextPrevChild(bool next) {
    QWidget* focused = QApplication::focusWidget();
    if (FView != nullptr && (focused == nullptr || !isAncestorOf(focused))) {
        FView->setFocus(Qt::TabFocusReason);
        return true;
    }
    return QMainWindow::focusNextPrevChild(next);
}

void TfrmScreenreader::Timer1Timer() {
    Timer1.stop();
    resize(width(), height() + 1);
    resize(width(), height() - 1);
}

void StartScreenreaderMode(QMainWindow& form) {
    QPointer<TfrmScreenreader>& instance = Instance();
    if (!instance.isNull()) {
        return;
    }
    // Parentless, so that it is a window of its own rather than one that follows the hidden
    // main window; owned through form's lifetime below.
    auto* window = new TfrmScreenreader;
    instance = window;
    QObject::connect(&form, &QObject::destroyed, window, [window] { delete window; });
    (void)window->Copy(form);
}

bool IsScreenreaderMode() {
    return !Instance().isNull();
}

TfrmScreenreader* Screenreader() {
    return Instance().data();
}
