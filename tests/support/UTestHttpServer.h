#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// A small HTTP/1.0-1.1 server on 127.0.0.1 with a free port, for tests that need a real peer:
// downloads, ICY streams, logos, update checks. Replies are scripted per path; every request is
// recorded. Each connection is served on its own thread and closed after one reply. The
// destructor stops the server, wakes every delay and joins all threads.

struct TTestRequest {
    std::string Method;
    std::string Target; // path with query, as sent
    std::string Path;   // Target without the query
    std::string Version;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body; // up to Content-Length bytes
    // Value of the first header of that name (any case); empty when absent.
    [[nodiscard]] std::string Header(std::string_view name) const;
};

struct TTestReply {
    int Status = 200;
    // Replaces the whole status line when set, e.g. "ICY 200 OK".
    std::string StatusLine;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    // Content-Length to announce; Body.size() when unset. A larger value gives a truncated body.
    std::optional<std::size_t> ContentLength;
    bool SendContentLength = true;
    // Close the connection after reading the request, without sending anything.
    bool CloseWithoutReply = false;
    // Waits before the status line.
    std::chrono::milliseconds DelayBeforeReply{0};
    // After StallAfter body bytes, waits DelayInsideBody before the rest.
    std::size_t StallAfter = 0;
    std::chrono::milliseconds DelayInsideBody{0};
};

// The connection handed to a handler: it writes raw bytes (status line included) at its own
// pace. Wait returns false as soon as the server is stopping; handlers then return.
class TTestConnection {
public:
    TTestConnection(int socket, const std::function<bool(std::chrono::milliseconds)>& wait)
        : FSocket(socket), FWait(wait) {}
    // False once the peer has gone.
    [[nodiscard]] bool Write(std::string_view bytes);
    [[nodiscard]] bool Wait(std::chrono::milliseconds time) { return FWait(time); }

private:
    int FSocket;
    const std::function<bool(std::chrono::milliseconds)>& FWait;
};

using TTestHandler = std::function<void(const TTestRequest&, TTestConnection&)>;

class TTestHttpServer {
public:
    TTestHttpServer();
    ~TTestHttpServer();
    TTestHttpServer(const TTestHttpServer&) = delete;
    TTestHttpServer& operator=(const TTestHttpServer&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return FPort; }
    // "http://127.0.0.1:PORT" + path.
    [[nodiscard]] std::string Url(std::string_view path) const;

    // A request is matched by its whole target first, then by its path; unmatched: 404.
    void Reply(std::string_view path, TTestReply reply);
    void Redirect(std::string_view path, std::string_view location, int status = 302);
    void Handle(std::string_view path, TTestHandler handler);

    [[nodiscard]] std::vector<TTestRequest> Requests() const;
    [[nodiscard]] std::size_t RequestCount(std::string_view path) const;

private:
    void AcceptLoop();
    void Serve(int socket);
    [[nodiscard]] bool WaitUnlessStopping(std::chrono::milliseconds time);
    [[nodiscard]] bool Stopping() const;

    int FListener = -1;
    std::uint16_t FPort = 0;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    bool FStopping = false;
    std::map<std::string, TTestHandler, std::less<>> FHandlers;
    std::vector<TTestRequest> FRequests;
    std::vector<int> FOpenSockets;
    std::vector<std::thread> FConnections;
    std::thread FAcceptThread;
};
