#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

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
