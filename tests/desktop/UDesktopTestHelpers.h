#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "support/UQtTestHelpers.h"

// Helpers of the desktop tests: outside programs (playerctl, the player itself) run while this
// process keeps its event loop turning, so that a window in this process answers them.

struct TToolResult {
    bool Finished = false;
    int ExitCode = -1;
    QString Out;
    QString Err;
};

inline TToolResult
RunTool(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        int timeoutMs = 10000) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    TToolResult result;
    if (!process.waitForStarted(5000)) {
        return result;
    }
    result.Finished = WaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!result.Finished) {
        process.kill();
        process.waitForFinished(2000);
        return result;
    }
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.Err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}

inline bool HasPlayerctl() {
    return RunTool("playerctl", {"--version"}).ExitCode == 0;
}

// playerctl's answer about the player on this bus, or "" when it failed.
inline QString Playerctl(const QStringList& arguments) {
    const TToolResult result = RunTool("playerctl", QStringList{"-p", "tunelark"} + arguments);
    return result.ExitCode == 0 ? result.Out : QString();
}

// Sends a command through playerctl; true when it was delivered.
inline bool PlayerctlDoes(const QStringList& arguments) {
    return RunTool("playerctl", QStringList{"-p", "tunelark"} + arguments).ExitCode == 0;
}
