#include "ui/desktop/UApplication.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

// Self-pipe: the signal handler only writes a byte; the event loop reads it and quits.
int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    SetIdentity();
    InstallSignalHandlers();
}

void TApplication::SetIdentity() {
    setApplicationName("Tunelark");
    setOrganizationName("Olvek");
    setApplicationVersion(TUNELARK_VERSION);
}

TApplication::~TApplication() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

void TApplication::CatchTerminationSignals() {
    if (gSignalPipe[0] >= 0) {
        return;
    }
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gSignalPipe[0] = gSignalPipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void TApplication::InstallSignalHandlers() {
    CatchTerminationSignals();
    if (gSignalPipe[0] < 0) {
        return;
    }
    // A byte already in the pipe (a signal during start-up) fires as soon as the loop runs.
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(gSignalPipe[0], &byte, 1);
        QApplication::quit();
    });
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        return false;
    }
}
