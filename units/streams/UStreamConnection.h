#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string_view>

// The byte connection a stream source reads a station through: a TCP client, with TLS for
// https addresses. One source thread owns one connection; it is not shared between threads.
// The platform installs the factory at start (plain sockets and OpenSSL); tests may install
// their own.
class IStreamConnection {
public:
    virtual ~IStreamConnection() = default;

    // Closes any previous connection and connects to host and port (texts, as split from the
    // address). With tls the peer's certificate chain and host name are checked; a failed
    // check is a failed connect. A stop requested on stop ends the attempt within about
    // 100 ms, as a failure.
    [[nodiscard]] virtual bool Connect(std::string_view host, std::string_view port, bool tls,
                                       std::stop_token stop) = 0;
    // Sends all bytes; false on error.
    [[nodiscard]] virtual bool Send(std::span<const std::uint8_t> bytes) = 0;
    // Waits up to timeoutMs for data and returns what one read gives (at least 1 byte);
    // 0 at the time-out, -1 on error or when the peer has closed.
    [[nodiscard]] virtual std::int32_t ReceivePacket(std::span<std::uint8_t> into,
                                                     std::int32_t timeoutMs) = 0;
    // Reads until into is full, the time-out passes, the peer closes or an error occurs;
    // returns the count read (0..into.size()). Closed() tells the last two apart from a
    // time-out.
    [[nodiscard]] virtual std::size_t Receive(std::span<std::uint8_t> into,
                                              std::int32_t timeoutMs) = 0;
    // Reads until at least atLeast bytes (at most into.size()) came, the time-out passes, the
    // peer closes or an error occurs, taking whatever else is already there; returns the count
    // read. Lets a reader fill its buffer ahead with few calls.
    [[nodiscard]] virtual std::size_t ReceiveAtLeast(std::span<std::uint8_t> into,
                                                     std::size_t atLeast, std::int32_t timeoutMs) {
        return Receive(into.first(std::min(atLeast, into.size())), timeoutMs);
    }
    // True once the peer closed the connection or a read or write failed.
    [[nodiscard]] virtual bool Closed() const = 0;
    virtual void Close() = 0;
};

using TStreamConnectionFactory = std::function<std::unique_ptr<IStreamConnection>()>;

// Installs the factory used by every source created from now on; an empty one removes it.
void SetStreamConnectionFactory(TStreamConnectionFactory factory);
// A new connection from the installed factory; nullptr when none is installed.
[[nodiscard]] std::unique_ptr<IStreamConnection> CreateStreamConnection();
