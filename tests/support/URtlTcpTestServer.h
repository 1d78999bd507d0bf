#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// An rtl_tcp server on 127.0.0.1 with a free port (a real socket), for the tuner library's
// tests: it greets each client with a header, streams the given I/Q bytes in a loop and records
// every command a client sends. One client at a time, as the real server. The destructor stops
// it and joins its thread.
struct TRtlTcpCommandSeen {
    std::uint8_t Code = 0;
    std::uint32_t Value = 0;
    bool operator==(const TRtlTcpCommandSeen&) const = default;
};

struct TRtlTcpServerOptions {
    // Default: "RTL0", tuner type 5, 29 gains.
    std::vector<std::uint8_t> Header;
    std::vector<std::uint8_t> Samples; // streamed from the start for every client, looped
    // Sample bytes after which connection n (0, 1, ...) is closed; 0: never.
    std::function<std::size_t(int connection)> CutAfter;
    // Sample bytes per second; 0: as fast as the client reads.
    std::size_t BytesPerSecond = 0;
    // The port to listen on (a server back where one went away); 0: a free one.
    std::uint16_t Port = 0;
};

class TRtlTcpTestServer {
public:
    explicit TRtlTcpTestServer(TRtlTcpServerOptions options);
    ~TRtlTcpTestServer();
    TRtlTcpTestServer(const TRtlTcpTestServer&) = delete;
    TRtlTcpTestServer& operator=(const TRtlTcpTestServer&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return FPort; }
    [[nodiscard]] std::vector<TRtlTcpCommandSeen> Commands() const;
    [[nodiscard]] int Connections() const { return FConnections; }
    [[nodiscard]] std::size_t BytesSent() const { return FBytesSent; }

private:
    void Execute(std::stop_token stop);
    void Serve(int client, int connection, const std::stop_token& stop);

    TRtlTcpServerOptions FOptions;
    int FListener = -1;
    std::uint16_t FPort = 0;
    mutable std::mutex FLock;
    std::vector<TRtlTcpCommandSeen> FCommands;
    std::atomic<int> FConnections{0};
    std::atomic<std::size_t> FBytesSent{0};
    std::jthread FThread;
};
