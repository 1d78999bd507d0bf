#include "rtkdab/USources.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "dab/UBandPlan.h"
#include "rtkdab/UIqSources.h"
#include "rtkdab/URtlSdrSource.h"
#include "rtkdab/URtlTcpSource.h"

extern char** environ;

TFileSource::TFileSource(const std::filesystem::path& file, bool loop)
    : FFile(file, std::ios::binary), FLoop(loop) {
    if (!FFile.is_open()) {
        FError = "cannot read " + file.string();
    }
}

std::int64_t TFileSource::Read(std::span<std::uint8_t> buffer) {
    if (!FFile.is_open()) {
        return -1;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        FFile.read(reinterpret_cast<char*>(buffer.data()),
                   static_cast<std::streamsize>(buffer.size()));
        const auto n = FFile.gcount();
        if (n > 0) {
            return n;
        }
        if (!FLoop) {
            FError = "end of the recording";
            return -1;
        }
        FFile.clear();
        FFile.seekg(0);
    }
    FError = "the recording is empty";
    return -1;
}

TCommandSource::TCommandSource(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // A group of its own, so that everything the command starts can be ended with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return;
    }
    FPid = pid;
    FFd = fds[0];
}

TCommandSource::~TCommandSource() {
    if (FFd >= 0) {
        close(FFd);
    }
    if (FPid <= 0) {
        return;
    }
    // The group id stays taken while any member lives, so signals to it reach no stranger.
    // Members that are not our children are reaped by their new parent.
    const pid_t group = FPid;
    bool reaped = false;
    const auto reap = [&](int options) {
        if (!reaped && waitpid(FPid, nullptr, options) == FPid) {
            reaped = true;
        }
        return reaped;
    };
    kill(-group, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + kCommandGracePeriod;
    while (std::chrono::steady_clock::now() < end) {
        if (reap(WNOHANG) && kill(-group, 0) != 0) {
            return; // the whole group is gone
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(-group, SIGKILL);
    reap(0);
}

std::int64_t TCommandSource::Read(std::span<std::uint8_t> buffer) {
    if (FFd < 0) {
        return -1;
    }
    pollfd p{FFd, POLLIN, 0};
    const int ready = poll(&p, 1, 50);
    if (ready <= 0) {
        return ready == 0 ? 0 : -1;
    }
    const auto n = read(FFd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
        return 0;
    }
    return n > 0 ? n : -1;
}

std::unique_ptr<IEtiSource> OpenSource(const TSourceSpec& spec, std::int32_t kHz,
                                       const TTunerSettings& settings) {
    using K = TSourceSpec::TKind;
    switch (spec.Kind) {
    case K::skFile:
        return std::make_unique<TFileSource>(spec.Value, settings.Loop);
    case K::skCommand:
        return std::make_unique<TCommandSource>(ExpandCommand(spec.Value, kHz, spec.Block));
    case K::skIq:
        return std::make_unique<TDemodulatingSource>(
            std::make_unique<TIqFileSource>(spec.Value, settings.Paced, settings.Loop));
    case K::skRtlSdr:
        return std::make_unique<TDemodulatingSource>(
            std::make_unique<TRtlSdrSource>(spec.Value, kHz, settings.Gain, settings.Ppm));
    case K::skRtlTcp:
        return std::make_unique<TDemodulatingSource>(
            std::make_unique<TRtlTcpSource>(spec.Value, kHz, settings.Gain, settings.Ppm));
    }
    return nullptr;
}

bool HasUsableSource(const TTunerSettings& settings) {
    std::set<std::string> sticks;
    for (const auto& [kHz, spec] : settings.Sources) {
        if (spec.Kind != TSourceSpec::TKind::skRtlSdr) {
            return true;
        }
        sticks.insert(spec.Value);
    }
    return std::any_of(sticks.begin(), sticks.end(),
                       [](const std::string& stick) { return RtlSdrPresent(stick); });
}

bool SameDevice(const TSourceSpec& a, const TSourceSpec& b) {
    return a.Kind == b.Kind && a.Value == b.Value;
}
