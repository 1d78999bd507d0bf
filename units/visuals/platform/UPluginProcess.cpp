#include "visuals/platform/UPluginProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

int RemainingMs(TClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

std::string EndText(int status) {
    if (WIFSIGNALED(status)) {
        const char* name = strsignal(WTERMSIG(status));
        return std::string("crashed (") + (name != nullptr ? name : "signal") + ")";
    }
    return "ended unexpectedly";
}

std::string SecondsText(std::chrono::milliseconds timeout) {
    const auto tenths = (timeout.count() + 50) / 100;
    return std::to_string(tenths / 10) +
           (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "");
}

} // namespace

TPluginProcessRunner::TPluginProcessRunner(std::filesystem::path helper,
                                           std::chrono::milliseconds loadTimeout,
                                           std::chrono::milliseconds frameTimeout)
    : FHelper(std::move(helper)), FLoadTimeout(loadTimeout), FFrameTimeout(frameTimeout) {}

TPluginProcessRunner::~TPluginProcessRunner() {
    Kill();
    DropMemory();
}

void TPluginProcessRunner::DropMemory() {
    if (FMapped != nullptr) {
        munmap(FMapped, FMappedSize);
        FMapped = nullptr;
    }
    FMappedSize = 0;
    if (FMemory >= 0) {
        close(FMemory);
        FMemory = -1;
    }
}

bool TPluginProcessRunner::Start() {
    if (FSocket >= 0) {
        return true;
    }
    {
        std::lock_guard guard(FChildLock);
        if (FAborted) {
            FFailure = "was stopped";
            return false;
        }
    }
    if (!EnsureMemory(PluginMemorySize(1, 1))) {
        FFailure = "no memory for the frame";
        return false;
    }
    int pair[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        FFailure = "the plug-in helper could not be started";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies the helper sees.
    posix_spawn_file_actions_adddup2(&actions, pair[1], kPluginSocketFd);
    posix_spawn_file_actions_adddup2(&actions, FMemory, kPluginMemoryFd);
    // Its own process group, so that killing the group also ends what a plug-in forked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string program = FHelper.string();
    char* const argv[] = {program.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        FFailure = "the plug-in helper could not be started";
        return false;
    }
    FSocket = pair[0];
    std::lock_guard guard(FChildLock);
    FChild = child;
    if (FAborted) {
        kill(-FChild, SIGKILL);
        kill(FChild, SIGKILL);
    }
    return true;
}

int TPluginProcessRunner::Kill() {
    if (FSocket >= 0) {
        close(FSocket);
        FSocket = -1;
    }
    std::lock_guard guard(FChildLock);
    int status = 0;
    if (FChild > 0) {
        kill(-FChild, SIGKILL);
        kill(FChild, SIGKILL); // in case the group could not be made
        while (waitpid(FChild, &status, 0) < 0 && errno == EINTR) {
        }
        FChild = 0;
    }
    return status;
}

void TPluginProcessRunner::Abort() {
    std::lock_guard guard(FChildLock);
    FAborted = true;
    if (FChild > 0) {
        kill(-FChild, SIGKILL);
        kill(FChild, SIGKILL);
    }
}

bool TPluginProcessRunner::MemoryIntact() const {
    struct stat info {};
    return FMemory >= 0 && fstat(FMemory, &info) == 0 &&
           static_cast<std::size_t>(info.st_size) >= FMappedSize;
}

bool TPluginProcessRunner::EnsureMemory(std::size_t size) {
    if (FMemory < 0) {
        FMemory = memfd_create("tunelark-visual", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (FMemory < 0) {
            return false;
        }
        // The helper (and the plug-in in it) shares this memory: sealed against shrinking, a
        // truncation there fails instead of turning the player's next access into SIGBUS.
        // Sealing the seals keeps the helper from forbidding growth or writes. Where sealing
        // is not available, MemoryIntact checks the size around every frame.
        (void)fcntl(FMemory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
    }
    if (FMapped != nullptr && FMappedSize >= size && MemoryIntact()) {
        return true;
    }
    if (ftruncate(FMemory, static_cast<off_t>(size)) != 0) {
        return false;
    }
    if (FMapped != nullptr) {
        munmap(FMapped, FMappedSize);
        FMapped = nullptr;
    }
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, FMemory, 0);
    if (mapped == MAP_FAILED) {
        FMappedSize = 0;
        return false;
    }
    FMapped = mapped;
    FMappedSize = size;
    return true;
}

bool TPluginProcessRunner::SendAll(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL: a helper that died must not take the player down with SIGPIPE.
        const ssize_t sent = send(FSocket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

TPluginProcessRunner::TReceive TPluginProcessRunner::ReceiveAll(void* data, std::size_t size,
                                                                TClock::time_point deadline) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        pollfd ready{FSocket, POLLIN, 0};
        const int polled = poll(&ready, 1, RemainingMs(deadline));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled == 0) {
            return TReceive::rcTimeOut;
        }
        if (polled < 0) {
            return TReceive::rcGone;
        }
        const ssize_t got = recv(FSocket, bytes, size, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return TReceive::rcGone;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return TReceive::rcOk;
}

bool TPluginProcessRunner::Call(const TPluginRequest& request, const std::string& path,
                                const std::string& settings, TPluginReply& reply, std::string* name,
                                std::chrono::milliseconds timeout) {
    FFailure.clear();
    if (!Start()) {
        return false;
    }
    const auto deadline = TClock::now() + timeout;
    TReceive received = TReceive::rcGone;
    if (SendAll(&request, sizeof(request)) && SendAll(path.data(), path.size()) &&
        SendAll(settings.data(), settings.size())) {
        received = ReceiveAll(&reply, sizeof(reply), deadline);
    }
    if (received == TReceive::rcOk && reply.NameLength > kPluginMaxText) {
        received = TReceive::rcGone;
    }
    if (received == TReceive::rcOk && reply.NameLength > 0) {
        std::string text(reply.NameLength, '\0');
        received = ReceiveAll(text.data(), text.size(), deadline);
        if (received == TReceive::rcOk && name != nullptr) {
            *name = std::move(text);
        }
    }
    if (received == TReceive::rcOk) {
        return true;
    }
    const int status = Kill();
    FFailure = received == TReceive::rcTimeOut
                   ? "did not answer within " + SecondsText(timeout) + " s"
                   : EndText(status);
    return false;
}

std::string TPluginProcessRunner::QueryName(const std::filesystem::path& library) {
    const std::string path = library.string();
    if (path.size() > kPluginMaxText) {
        return {};
    }
    TPluginRequest request;
    request.Command = TPluginCommand::pcQuery;
    request.PathLength = static_cast<std::uint32_t>(path.size());
    TPluginReply reply;
    std::string name;
    if (!Call(request, path, {}, reply, &name, FLoadTimeout)) {
        return {};
    }
    if (reply.Ok == 0) {
        FFailure = "is not a visual plug-in";
        return {};
    }
    // Names are shown in menus: one line of text.
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
               name.end());
    return name;
}

bool TPluginProcessRunner::Load(const std::filesystem::path& library,
                                const std::filesystem::path& settingsFile,
                                std::uint32_t& required) {
    const std::string path = library.string();
    const std::string settings = settingsFile.string();
    if (path.size() > kPluginMaxText || settings.size() > kPluginMaxText) {
        return false;
    }
    TPluginRequest request;
    request.Command = TPluginCommand::pcLoad;
    request.PathLength = static_cast<std::uint32_t>(path.size());
    request.SettingsLength = static_cast<std::uint32_t>(settings.size());
    TPluginReply reply;
    if (!Call(request, path, settings, reply, nullptr, FLoadTimeout)) {
        return false;
    }
    if (reply.Ok == 0) {
        FFailure = "is not a visual plug-in";
        return false;
    }
    required = reply.Required;
    return true;
}

bool TPluginProcessRunner::Render(std::span<std::uint32_t> pixels, std::int32_t width,
                                  std::int32_t height, const TVisData& data) {
    if (width <= 0 || height <= 0 || width > kPluginMaxSide || height > kPluginMaxSide ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return false;
    }
    if (FSocket < 0) {
        FFailure = "is not loaded";
        return false;
    }
    if (!EnsureMemory(PluginMemorySize(width, height))) {
        FFailure = "no memory for the frame";
        return false;
    }
    auto* shared = static_cast<std::uint8_t*>(FMapped);
    std::memcpy(shared, &data, sizeof(data));
    std::memcpy(shared + kPluginPixelsOffset, pixels.data(), pixels.size_bytes());
    TPluginRequest request;
    request.Command = TPluginCommand::pcRender;
    request.Width = width;
    request.Height = height;
    TPluginReply reply;
    if (!Call(request, {}, {}, reply, nullptr, FFrameTimeout)) {
        return false;
    }
    if (!MemoryIntact()) {
        // Without seals a plug-in could truncate the memory; reading the mapping now would
        // fault. The memory is given up with the helper and made anew for the next one.
        (void)Kill();
        DropMemory();
        FFailure = "broke the shared frame memory";
        return false;
    }
    // A frame the plug-in declined to draw keeps what it was.
    if (reply.Ok != 0) {
        std::memcpy(pixels.data(), shared + kPluginPixelsOffset, pixels.size_bytes());
    }
    return true;
}

void TPluginProcessRunner::Unload() {
    if (FSocket < 0) {
        return;
    }
    TPluginRequest request;
    request.Command = TPluginCommand::pcUnload;
    TPluginReply reply;
    (void)Call(request, {}, {}, reply, nullptr, FLoadTimeout);
}
