/*
 * Creates each platform implementation and hands it to the core's setters. InstallPlatformServices
 * installs HTTP, the opener, stream and datagram sockets and directory resolution, while
 * InstallRecordingTags installs only the tag writer.
 */
#include "platform/UPlatformServices.h"

#include <memory>

#include "directory/platform/UDnsDirectoryResolver.h"
#include "net/platform/UCurlHttpClient.h"
#include "net/platform/UDesktopShell.h"
#include "recording/platform/UTagWriter.h"
#include "streams/platform/UStreamSocket.h"
#include "streams/platform/UUdpSocket.h"

void InstallPlatformServices() {
    SetHttpClient(std::make_shared<TCurlHttpClient>());
    SetShell(std::make_shared<TDesktopShell>());
    InstallStreamConnections();
    InstallDatagramSockets();
    SetDirectoryResolver(std::make_shared<TDnsDirectoryResolver>());
}

void InstallRecordingTags() {
    SetTagWriter(std::make_shared<TTagWriter>());
}
