#pragma once

#include <memory>
#include <string>

#include "streams/UStreamConnection.h"

// The stream sources' connection over POSIX sockets, with TLS by OpenSSL (the library Debian's
// libcurl uses, so no second TLS stack is loaded): certificate chain checked against the system
// store (or caFile) and the host name against the certificate; SNI is sent.

struct TStreamTlsOptions {
    // PEM file of trusted certificates; empty: the system's default store.
    std::string CaFile;
};

[[nodiscard]] std::unique_ptr<IStreamConnection>
CreateSocketConnection(TStreamTlsOptions options = {});

// Installs CreateSocketConnection as the stream sources' connection factory.
void InstallStreamConnections(TStreamTlsOptions options = {});
