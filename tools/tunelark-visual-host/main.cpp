// Runs visualisation plug-ins for the player, one request at a time, so that a plug-in that
// crashes or hangs ends this process and never the player. Started by the player with its
// socket on fd 0 and the shared frame memory on fd 3, as the leader of its own process group;
// not meant to be run by hand.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "visuals/platform/UPluginLibrary.h"
#include "visuals/platform/UPluginProtocol.h"

namespace {

bool ReadAll(void* data, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = read(kPluginSocketFd, bytes, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t sent = write(kPluginSocketFd, bytes, size);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool ReadText(std::uint32_t length, std::string& text) {
    if (length > kPluginMaxText) {
        return false;
    }
    text.assign(length, '\0');
    return ReadAll(text.data(), text.size());
}

// The shared frame, mapped again whenever the player grew it.
class TSharedFrame {
public:
    ~TSharedFrame() {
        if (FMapped != nullptr) {
            munmap(FMapped, FSize);
        }
    }
    [[nodiscard]] std::uint8_t* Map(std::size_t needed) {
        struct stat info {};
        if (fstat(kPluginMemoryFd, &info) != 0 || static_cast<std::size_t>(info.st_size) < needed) {
            return nullptr;
        }
        const auto size = static_cast<std::size_t>(info.st_size);
        if (FMapped == nullptr || size != FSize) {
            if (FMapped != nullptr) {
                munmap(FMapped, FSize);
                FMapped = nullptr;
            }
            void* mapped =
                mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, kPluginMemoryFd, 0);
            if (mapped == MAP_FAILED) {
                return nullptr;
            }
            FMapped = mapped;
            FSize = size;
        }
        return static_cast<std::uint8_t*>(FMapped);
    }

private:
    void* FMapped = nullptr;
    std::size_t FSize = 0;
};

// Ends the whole process group (this process and whatever a plug-in forked) once the player's
// end of the socket closes, even while a plug-in hangs in a call: a player that died leaves
// nothing behind.
void WatchPlayer() {
    for (;;) {
        pollfd socket{kPluginSocketFd, POLLRDHUP, 0};
        const int polled = poll(&socket, 1, -1);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled < 0 || (socket.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            break;
        }
    }
    kill(0, SIGKILL);
    _exit(1);
}

} // namespace

int main() {
    std::thread(WatchPlayer).detach();
    TPluginLibrary library;
    TSharedFrame frame;
    TPluginRequest request;
    while (ReadAll(&request, sizeof(request))) {
        std::string path;
        std::string settings;
        if (!ReadText(request.PathLength, path) || !ReadText(request.SettingsLength, settings)) {
            return 1;
        }
        TPluginReply reply;
        std::string name;
        switch (request.Command) {
        case TPluginCommand::pcQuery: {
            TPluginLibrary probe;
            if (probe.Open(path)) {
                name = probe.Name();
                reply.Ok = name.empty() ? 0 : 1;
            }
            break;
        }
        case TPluginCommand::pcLoad:
            if (library.Open(path)) {
                library.Initialize(settings);
                reply.Ok = 1;
                reply.Required = library.Required();
            }
            break;
        case TPluginCommand::pcRender: {
            if (request.Width <= 0 || request.Height <= 0 || request.Width > kPluginMaxSide ||
                request.Height > kPluginMaxSide) {
                return 1;
            }
            std::uint8_t* shared = frame.Map(PluginMemorySize(request.Width, request.Height));
            if (shared == nullptr) {
                return 1;
            }
            TVisData data;
            std::memcpy(&data, shared, sizeof(data));
            auto* pixels = reinterpret_cast<std::uint32_t*>(shared + kPluginPixelsOffset);
            reply.Ok = library.Render(pixels, request.Width, request.Height, data) ? 1 : 0;
            break;
        }
        case TPluginCommand::pcUnload:
            library.Close();
            reply.Ok = 1;
            break;
        default:
            return 1;
        }
        if (name.size() > kPluginMaxText) {
            name.resize(kPluginMaxText);
        }
        reply.NameLength = static_cast<std::uint32_t>(name.size());
        if (!WriteAll(&reply, sizeof(reply)) || !WriteAll(name.data(), name.size())) {
            return 1;
        }
    }
    kill(0, SIGKILL);
    return 0;
}
