#pragma once

#include <memory>

#include "streams/UDatagramSocket.h"

// IDatagramSocket over a POSIX UDP socket (IPv4).
[[nodiscard]] std::unique_ptr<IDatagramSocket> CreateUdpSocket();
// Installs CreateUdpSocket as the datagram socket factory.
void InstallDatagramSockets();
