#include "support/UTestHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxRequestBytes = 1024 * 1024;
constexpr int kPollMs = 20;

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view ReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool ParseRequest(std::string_view head, TTestRequest& request) {
    const auto lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace) {
        return false;
    }
    request.Method = requestLine.substr(0, firstSpace);
    request.Target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    request.Version = requestLine.substr(lastSpace + 1);
    request.Path = request.Target.substr(0, request.Target.find('?'));
    std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            request.Headers.emplace_back(std::string(Trimmed(line.substr(0, colon))),
                                         std::string(Trimmed(line.substr(colon + 1))));
        }
    }
    return true;
}

} // namespace

std::string TTestRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : Headers) {
        if (SameText(key, name)) {
            return value;
        }
    }
    return {};
}

bool TTestConnection::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

TTestHttpServer::TTestHttpServer() {
    FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListener < 0) {
        throw std::runtime_error("test server: socket failed");
    }
    const int yes = 1;
    setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(FListener, 64) != 0 ||
        getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(FListener);
        throw std::runtime_error("test server: bind failed");
    }
    FPort = ntohs(address.sin_port);
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TTestHttpServer::~TTestHttpServer() {
    {
        std::lock_guard lock(FLock);
        FStopping = true;
        // Wakes connection threads blocked in recv or send.
        for (const int socket : FOpenSockets) {
            shutdown(socket, SHUT_RDWR);
        }
    }
    FWake.notify_all();
    FAcceptThread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(FLock);
        connections.swap(FConnections);
    }
    for (std::thread& connection : connections) {
        connection.join();
    }
    close(FListener);
}

std::string TTestHttpServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + std::string(path);
}

void TTestHttpServer::Reply(std::string_view path, TTestReply reply) {
    Handle(path, [reply = std::move(reply)](const TTestRequest&, TTestConnection& out) {
        if (!out.Wait(reply.DelayBeforeReply) || reply.CloseWithoutReply) {
            return;
        }
        std::string head = reply.StatusLine;
        if (head.empty()) {
            head = "HTTP/1.1 " + std::to_string(reply.Status) + " " +
                   std::string(ReasonPhrase(reply.Status));
        }
        head += "\r\n";
        for (const auto& [name, value] : reply.Headers) {
            head += name + ": " + value + "\r\n";
        }
        if (reply.SendContentLength) {
            head += "Content-Length: " +
                    std::to_string(reply.ContentLength.value_or(reply.Body.size())) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        if (!out.Write(head)) {
            return;
        }
        const std::string_view body = reply.Body;
        const std::size_t first = std::min(reply.StallAfter, body.size());
        if (reply.DelayInsideBody.count() > 0) {
            if (!out.Write(body.substr(0, first)) || !out.Wait(reply.DelayInsideBody)) {
                return;
            }
            (void)out.Write(body.substr(first));
        } else {
            (void)out.Write(body);
        }
    });
}

void TTestHttpServer::Redirect(std::string_view path, std::string_view location, int status) {
    TTestReply reply;
    reply.Status = status;
    reply.Headers.emplace_back("Location", std::string(location));
    Reply(path, std::move(reply));
}

void TTestHttpServer::Handle(std::string_view path, TTestHandler handler) {
    std::lock_guard lock(FLock);
    FHandlers.insert_or_assign(std::string(path), std::move(handler));
}

std::vector<TTestRequest> TTestHttpServer::Requests() const {
    std::lock_guard lock(FLock);
    return FRequests;
}

std::size_t TTestHttpServer::RequestCount(std::string_view path) const {
    std::lock_guard lock(FLock);
    return static_cast<std::size_t>(
        std::count_if(FRequests.begin(), FRequests.end(),
                      [path](const TTestRequest& request) { return request.Path == path; }));
}

bool TTestHttpServer::Stopping() const {
    std::lock_guard lock(FLock);
    return FStopping;
}

bool TTestHttpServer::WaitUnlessStopping(std::chrono::milliseconds time) {
    std::unique_lock lock(FLock);
    return !FWake.wait_for(lock, time, [this] { return FStopping; });
}

void TTestHttpServer::AcceptLoop() {
    while (!Stopping()) {
        pollfd entry{FListener, POLLIN, 0};
        if (poll(&entry, 1, kPollMs) <= 0) {
            continue;
        }
        const int client = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        std::lock_guard lock(FLock);
        if (FStopping) {
            close(client);
            break;
        }
        FOpenSockets.push_back(client);
        FConnections.emplace_back([this, client] { Serve(client); });
    }
}

void TTestHttpServer::Serve(int socket) {
    std::string data;
    std::size_t headEnd = std::string::npos;
    char buffer[4096];
    while (headEnd == std::string::npos && data.size() < kMaxRequestBytes && !Stopping()) {
        pollfd entry{socket, POLLIN, 0};
        if (poll(&entry, 1, kPollMs) <= 0) {
            continue;
        }
        const ssize_t received = recv(socket, buffer, sizeof(buffer), 0);
        if (received <= 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(received));
        headEnd = data.find("\r\n\r\n");
    }
    TTestRequest request;
    TTestHandler handler;
    if (headEnd != std::string::npos &&
        ParseRequest(std::string_view(data).substr(0, headEnd), request)) {
        request.Body = data.substr(headEnd + 4);
        std::size_t bodyLength = 0;
        try {
            bodyLength = std::stoul(request.Header("Content-Length"));
        } catch (const std::exception&) {
            bodyLength = 0;
        }
        bodyLength = std::min(bodyLength, kMaxRequestBytes);
        while (request.Body.size() < bodyLength && !Stopping()) {
            pollfd entry{socket, POLLIN, 0};
            if (poll(&entry, 1, kPollMs) <= 0) {
                continue;
            }
            const ssize_t received = recv(socket, buffer, sizeof(buffer), 0);
            if (received <= 0) {
                break;
            }
            request.Body.append(buffer, static_cast<std::size_t>(received));
        }
        std::lock_guard lock(FLock);
        FRequests.push_back(request);
        auto found = FHandlers.find(request.Target);
        if (found == FHandlers.end()) {
            found = FHandlers.find(request.Path);
        }
        if (found != FHandlers.end()) {
            handler = found->second;
        }
    }
    const std::function<bool(std::chrono::milliseconds)> wait =
        [this](std::chrono::milliseconds time) { return WaitUnlessStopping(time); };
    TTestConnection connection(socket, wait);
    if (headEnd != std::string::npos) {
        if (handler) {
            handler(request, connection);
        } else {
            (void)connection.Write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                   "Connection: close\r\n\r\n");
        }
    }
    std::lock_guard lock(FLock);
    shutdown(socket, SHUT_RDWR);
    close(socket);
    FOpenSockets.erase(std::remove(FOpenSockets.begin(), FOpenSockets.end(), socket),
                       FOpenSockets.end());
}
