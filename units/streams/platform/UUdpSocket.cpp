#include "streams/platform/UUdpSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class TUdpSocket final : public IDatagramSocket {
public:
    TUdpSocket() : FSocket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~TUdpSocket() override {
        if (FSocket >= 0) {
            ::close(FSocket);
        }
    }
    TUdpSocket(const TUdpSocket&) = delete;
    TUdpSocket& operator=(const TUdpSocket&) = delete;

    bool Bind(std::uint16_t port) override {
        if (FSocket < 0) {
            return false;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        return ::bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }

    void SetReceiveBufferSize(std::uint32_t bytes) override {
        if (FSocket >= 0 && bytes > 0) {
            const int size = static_cast<int>(std::min<std::uint32_t>(bytes, 1U << 24));
            ::setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
    }

    bool AcceptOnlyFrom(std::string_view host) override {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        const std::string name(host);
        if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
            return false;
        }
        FPeer = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
        ::freeaddrinfo(found);
        return true;
    }

    std::int32_t Receive(std::span<std::uint8_t> into, std::int32_t timeoutMs) override {
        if (FSocket < 0) {
            return -1;
        }
        pollfd ready{FSocket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, timeoutMs);
        if (polled == 0 || (polled < 0 && errno == EINTR)) {
            return 0;
        }
        if (polled < 0) {
            return -1;
        }
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = ::recvfrom(FSocket, into.data(), into.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0) {
            return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
        }
        // A datagram from anyone but the server is not ours to play.
        if (FPeer && from.sin_addr.s_addr != *FPeer) {
            return 0;
        }
        return static_cast<std::int32_t>(got);
    }

private:
    int FSocket;
    std::optional<in_addr_t> FPeer;
};

} // namespace

std::unique_ptr<IDatagramSocket> CreateUdpSocket() {
    return std::make_unique<TUdpSocket>();
}

void InstallDatagramSockets() {
    SetDatagramSocketFactory([] { return CreateUdpSocket(); });
}
