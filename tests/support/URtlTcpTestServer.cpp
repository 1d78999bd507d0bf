#include "support/URtlTcpTestServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

std::vector<std::uint8_t> DefaultHeader() {
    return {'R', 'T', 'L', '0', 0, 0, 0, 5, 0, 0, 0, 29};
}

} // namespace

TRtlTcpTestServer::TRtlTcpTestServer(TRtlTcpServerOptions options) : FOptions(std::move(options)) {
    if (FOptions.Header.empty()) {
        FOptions.Header = DefaultHeader();
    }
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(FOptions.Port);
    // On every server, so that a server on the port of one that went away can bind while the
    // old connections linger.
    if (FListener >= 0) {
        const int on = 1;
        (void)::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    socklen_t size = sizeof(address);
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(FListener, 4) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return;
    }
    FPort = ntohs(address.sin_port);
    FThread = std::jthread([this](std::stop_token stop) { Execute(std::move(stop)); });
}

TRtlTcpTestServer::~TRtlTcpTestServer() {
    FThread.request_stop();
    if (FThread.joinable()) {
        FThread.join();
    }
    if (FListener >= 0) {
        ::close(FListener);
    }
}

std::vector<TRtlTcpCommandSeen> TRtlTcpTestServer::Commands() const {
    std::lock_guard lock(FLock);
    return FCommands;
}

void TRtlTcpTestServer::Execute(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd p{FListener, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        const int connection = FConnections++;
        Serve(client, connection, stop);
        ::close(client);
    }
}

void TRtlTcpTestServer::Serve(int client, int connection, const std::stop_token& stop) {
    if (::send(client, FOptions.Header.data(), FOptions.Header.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(FOptions.Header.size())) {
        return;
    }
    const std::size_t cut = FOptions.CutAfter ? FOptions.CutAfter(connection) : 0;
    const auto start = TClock::now();
    std::size_t sent = 0;
    std::size_t position = 0;
    std::vector<std::uint8_t> command;
    // Records the commands that came: 1 when some did, 0 when none, -1 when the client left.
    const auto readCommands = [&](int waitMs) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) {
            return 0;
        }
        std::uint8_t bytes[64];
        const auto n = ::recv(client, bytes, sizeof(bytes), 0);
        if (n <= 0) {
            return -1;
        }
        command.insert(command.end(), bytes, bytes + n);
        std::lock_guard lock(FLock);
        while (command.size() >= 5) {
            FCommands.push_back({command[0], (std::uint32_t{command[1]} << 24) |
                                                 (std::uint32_t{command[2]} << 16) |
                                                 (std::uint32_t{command[3]} << 8) | command[4]});
            command.erase(command.begin(), command.begin() + 5);
        }
        return 1;
    };
    while (!stop.stop_requested() && (cut == 0 || sent < cut)) {
        if (readCommands(0) < 0) {
            return;
        }
        if (FOptions.Samples.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        std::size_t chunk = 16 * 1024;
        if (FOptions.BytesPerSecond > 0) {
            const auto due = static_cast<std::size_t>(
                std::chrono::duration<double>(TClock::now() - start).count() *
                static_cast<double>(FOptions.BytesPerSecond));
            chunk = due > sent ? std::min(chunk, due - sent) : 0;
            if (chunk == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
        }
        if (cut > 0) {
            chunk = std::min(chunk, cut - sent);
        }
        chunk = std::min(chunk, FOptions.Samples.size() - position);
        pollfd w{client, POLLOUT, 0};
        if (::poll(&w, 1, 20) <= 0) {
            continue;
        }
        const auto n =
            ::send(client, FOptions.Samples.data() + position, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
        FBytesSent += static_cast<std::size_t>(n);
        position = (position + static_cast<std::size_t>(n)) % FOptions.Samples.size();
    }
    // Cut off: the commands the client sent meanwhile still count.
    while (!stop.stop_requested() && readCommands(200) > 0) {
    }
}
