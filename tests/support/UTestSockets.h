#pragma once

// Loopback endpoints for tests of how the program copes with servers that fail it.

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/UTestHttpServer.h"

// A port on 127.0.0.1 where nobody listens: bound, read and closed again.
[[nodiscard]] std::uint16_t RefusedPort();

// Accepts every connection on 127.0.0.1 and never answers; counts them. The connections stay
// open until the server is destroyed.
class TSilentServer {
public:
    TSilentServer();
    ~TSilentServer();
    TSilentServer(const TSilentServer&) = delete;
    TSilentServer& operator=(const TSilentServer&) = delete;

    [[nodiscard]] std::string Url(const std::string& path) const;
    [[nodiscard]] std::size_t Accepted() const;

private:
    int FSocket = -1;
    std::uint16_t FPort = 0;
    mutable std::mutex FLock;
    std::vector<int> FClients;
    std::thread FThread;
};

// A handler that answers with a playlist and then sends it one byte a second, forever (until
// the client goes): a station's playlist that never finishes.
[[nodiscard]] TTestHandler TrickledPlaylist();
