#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

// One run of a command line through the shell, as a user would start a tool.
struct TProgramRun {
    int ExitCode = -1;  // -1: killed by a signal, or not started
    std::string Output; // standard output and standard error together
};

// Runs command (a shell command line; quote what needs it) and waits for its end.
inline TProgramRun RunProgram(const std::string& command) {
    TProgramRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        run.Output.append(buffer.data(), got);
    }
    const int status = ::pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Standard output of a command line (standard error goes where the test's goes); empty when it
// cannot start.
inline std::string RunText(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 512> buffer{};
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            output.append(buffer.data(), got);
        }
        ::pclose(pipe);
    }
    return output;
}

// How TSpawnedProgram starts its program.
struct TSpawnOptions {
    rlim_t FileSizeLimit = 0; // > 0: the program runs under this RLIMIT_FSIZE (a full disk)
};

// A program started without a shell and watched while it runs: its standard output and
// standard error collected together on a thread, signals sent on demand, its end awaited
// without blocking. A program still running when this is destroyed is killed.
class TSpawnedProgram {
public:
    TSpawnedProgram(const std::string& program, const std::vector<std::string>& arguments,
                    TSpawnOptions options = {});
    ~TSpawnedProgram();
    TSpawnedProgram(const TSpawnedProgram&) = delete;
    TSpawnedProgram& operator=(const TSpawnedProgram&) = delete;

    [[nodiscard]] bool Started() const { return FPid > 0; }
    [[nodiscard]] pid_t Pid() const { return FPid; }
    [[nodiscard]] std::string Output() const;
    // How often text occurs in the output so far.
    [[nodiscard]] std::size_t Count(const std::string& text) const;
    [[nodiscard]] bool WaitOutput(const std::string& text, std::size_t times = 1,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30));
    void Signal(int signal) const;
    // Sends SIGTERM; how long the program took to end, or -1 ms when it did not end with exit
    // code 0 within a limit that only catches a hang (a loaded machine stretches the time).
    std::chrono::milliseconds Terminate();
    // The thread count of the running program; 0 once it ended.
    [[nodiscard]] int Threads() const;
    [[nodiscard]] bool Ended();
    [[nodiscard]] bool WaitEnd(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // -1: killed by a signal.
    [[nodiscard]] int ExitCode() const { return FExitCode; }

private:
    pid_t FPid = -1;
    bool FEnded = false;
    int FExitCode = -1;
    mutable std::mutex FLock;
    std::string FOutput;
    std::thread FReader;
};
