#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

// A UDP socket for the RTP and RTCP receivers of the RTSP client. One receiver thread owns one
// socket. The platform installs the factory at start (POSIX sockets); tests may install their
// own.
class IDatagramSocket {
public:
    virtual ~IDatagramSocket() = default;
    // Binds to port on every local IPv4 address; false when the port is taken or on error.
    [[nodiscard]] virtual bool Bind(std::uint16_t port) = 0;
    // Bytes the system may queue for us; 0 keeps the system's default.
    virtual void SetReceiveBufferSize(std::uint32_t bytes) = 0;
    // From now on only datagrams sent from host (a name or an address) are taken; any other
    // is read and dropped. False when host does not resolve.
    [[nodiscard]] virtual bool AcceptOnlyFrom(std::string_view host) = 0;
    // Waits up to timeoutMs for one datagram: its size (0 < size <= into.size(), the rest of a
    // longer one is dropped), 0 at the time-out, -1 on error.
    [[nodiscard]] virtual std::int32_t Receive(std::span<std::uint8_t> into,
                                               std::int32_t timeoutMs) = 0;
};

using TDatagramSocketFactory = std::function<std::unique_ptr<IDatagramSocket>()>;

void SetDatagramSocketFactory(TDatagramSocketFactory factory);
// A new socket from the installed factory; nullptr when none is installed.
[[nodiscard]] std::unique_ptr<IDatagramSocket> CreateDatagramSocket();
