#include "support/UTestSockets.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

std::uint16_t RefusedPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    (void)::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    (void)::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

TSilentServer::TSilentServer() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    (void)::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    (void)::listen(FSocket, 1024);
    (void)::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] {
        while (true) {
            const int client = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                return;
            }
            std::lock_guard guard(FLock);
            FClients.push_back(client);
        }
    });
}

TSilentServer::~TSilentServer() {
    ::shutdown(FSocket, SHUT_RDWR);
    ::close(FSocket);
    FThread.join();
    for (const int client : FClients) {
        ::close(client);
    }
}

std::string TSilentServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + path;
}

std::size_t TSilentServer::Accepted() const {
    std::lock_guard guard(FLock);
    return FClients.size();
}

TTestHandler TrickledPlaylist() {
    return [](const TTestRequest&, TTestConnection& connection) {
        if (!connection.Write("HTTP/1.1 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n")) {
            return;
        }
        const std::string text = "#EXTM3U\n#EXTINF:-1,Slow\nhttp://127.0.0.1:9/never\n";
        for (std::size_t at = 0; connection.Wait(std::chrono::seconds(1)); ++at) {
            if (!connection.Write(text.substr(at % text.size(), 1))) {
                return;
            }
        }
    };
}
