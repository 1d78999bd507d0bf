#include "support/URunProgram.h"

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <unistd.h>

#include "support/UTestFiles.h"

extern char** environ;

using namespace std::chrono_literals;

TSpawnedProgram::TSpawnedProgram(const std::string& program,
                                 const std::vector<std::string>& arguments, TSpawnOptions options) {
    std::array<int, 2> pipe{};
    if (::pipe(pipe.data()) != 0) {
        return;
    }
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    // The child inherits the limit; this process writes no file meanwhile.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    if (options.FileSizeLimit > 0) {
        const rlimit limit{options.FileSizeLimit, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        FPid = -1;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    FReader = std::thread([this, input = pipe[0]] {
        std::array<char, 4096> buffer{};
        ssize_t got = 0;
        while ((got = ::read(input, buffer.data(), buffer.size())) > 0) {
            std::lock_guard guard(FLock);
            FOutput.append(buffer.data(), static_cast<std::size_t>(got));
        }
        ::close(input);
    });
}

TSpawnedProgram::~TSpawnedProgram() {
    if (FPid > 0 && !Ended()) {
        ::kill(FPid, SIGKILL);
        (void)WaitEnd(10s);
    }
    if (FReader.joinable()) {
        FReader.join();
    }
}

std::string TSpawnedProgram::Output() const {
    std::lock_guard guard(FLock);
    return FOutput;
}

std::size_t TSpawnedProgram::Count(const std::string& text) const {
    const std::string output = Output();
    std::size_t count = 0;
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
        ++count;
    }
    return count;
}

bool TSpawnedProgram::WaitOutput(const std::string& text, std::size_t times,
                                 std::chrono::milliseconds limit) {
    return WaitUntil([&] { return Count(text) >= times; }, limit);
}

void TSpawnedProgram::Signal(int signal) const {
    ::kill(FPid, signal);
}

std::chrono::milliseconds TSpawnedProgram::Terminate() {
    const auto start = std::chrono::steady_clock::now();
    ::kill(FPid, SIGTERM);
    if (!WaitEnd(30s) || FExitCode != 0) {
        return -1ms;
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::printf("ended %lld ms after SIGTERM\n", static_cast<long long>(took.count()));
    return took;
}

int TSpawnedProgram::Threads() const {
    std::ifstream status("/proc/" + std::to_string(FPid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Threads:")) {
            return std::stoi(line.substr(8));
        }
    }
    return 0;
}

bool TSpawnedProgram::Ended() {
    if (FPid > 0 && !FEnded) {
        int status = 0;
        if (::waitpid(FPid, &status, WNOHANG) == FPid) {
            FEnded = true;
            FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    return FEnded;
}

bool TSpawnedProgram::WaitEnd(std::chrono::milliseconds limit) {
    return WaitUntil([&] { return Ended(); }, limit);
}
