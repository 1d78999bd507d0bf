#pragma once

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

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

// The program as a desktop starts it: offscreen, silent, with a settings folder of its own.
class TProgramEnvironment {
public:
    TProgramEnvironment()
        : FConfig(std::filesystem::temp_directory_path() /
                  ("tunelark-program-test-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(FConfig);
        Environment = QProcessEnvironment::systemEnvironment();
        Environment.insert("QT_QPA_PLATFORM", "offscreen");
        Environment.insert("SDL_AUDIODRIVER", "dummy");
        Environment.insert("XDG_CONFIG_HOME", QString::fromStdString(FConfig.string()));
    }
    ~TProgramEnvironment() {
        std::error_code ignored;
        std::filesystem::remove_all(FConfig, ignored);
    }
    QProcessEnvironment Environment;
    // Where the program keeps its settings file.
    [[nodiscard]] std::filesystem::path SettingsFolder() const {
        return FConfig / "Olvek" / "Tunelark";
    }

private:
    std::filesystem::path FConfig;
};

// A program running in the background; killed if the test leaves it running.
class TRunningProgram {
public:
    TRunningProgram(const QStringList& arguments, const QProcessEnvironment& environment) {
        FProcess.setProcessEnvironment(environment);
        FProcess.start(TUNELARK_PROGRAM, arguments);
    }
    ~TRunningProgram() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(3000);
        }
    }
    [[nodiscard]] bool Running() const { return FProcess.state() == QProcess::Running; }
    bool WaitForStart() { return FProcess.waitForStarted(5000); }
    // Waits until the program catches SIGTERM (its handler is installed first thing in main),
    // read from the caught-signals mask in /proc; false when that did not happen in time.
    bool WaitForTerminationHandler(int timeoutMs = 60000) {
        const auto path = "/proc/" + std::to_string(FProcess.processId()) + "/status";
        return WaitFor(
            [&] {
                std::ifstream status(path);
                std::string line;
                while (std::getline(status, line)) {
                    if (line.rfind("SigCgt:", 0) == 0) {
                        const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
                        return (caught & (1ULL << (SIGTERM - 1))) != 0;
                    }
                }
                return false;
            },
            timeoutMs);
    }
    // Waits (turning the event loop) for the end; -1 unless it ended normally in time.
    int WaitForExit(int timeoutMs) {
        if (!WaitFor([&] { return FProcess.state() == QProcess::NotRunning; }, timeoutMs)) {
            return -1;
        }
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    }
    void Terminate() { FProcess.terminate(); }

private:
    QProcess FProcess;
};
