#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

// A one-thread HTTPS server on 127.0.0.1 for the stream tests. It makes its own CA and a
// certificate for "localhost" with the openssl command in a temp folder; each connection gets
// the scripted reply bytes and is closed. Valid() is false when the openssl command failed.
class TTlsTestServer {
public:
    explicit TTlsTestServer(std::string reply);
    ~TTlsTestServer();
    TTlsTestServer(const TTlsTestServer&) = delete;
    TTlsTestServer& operator=(const TTlsTestServer&) = delete;

    [[nodiscard]] bool Valid() const { return FValid; }
    [[nodiscard]] std::uint16_t Port() const { return FPort; }
    // The CA that signed the server certificate, for the client's trust store.
    [[nodiscard]] std::filesystem::path CaFile() const { return FFolder / "ca.pem"; }
    [[nodiscard]] int Connections() const { return FConnections.load(); }

private:
    void Serve();

    std::filesystem::path FFolder;
    std::string FReply;
    bool FValid = false;
    int FListener = -1;
    std::uint16_t FPort = 0;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FConnections{0};
    std::thread FThread;
};
