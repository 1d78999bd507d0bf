#include "support/URtspTestServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::uint64_t Le64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text += kAlphabet[v >> 18];
        text += kAlphabet[(v >> 12) & 63];
        text += kAlphabet[(v >> 6) & 63];
        text += kAlphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const std::uint32_t v = bytes[i] << 16;
        text += kAlphabet[v >> 18];
        text += kAlphabet[(v >> 12) & 63];
        text += "==";
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        text += kAlphabet[v >> 18];
        text += kAlphabet[(v >> 12) & 63];
        text += kAlphabet[(v >> 6) & 63];
        text += '=';
    }
    return text;
}

bool SendAll(int socket, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string HeaderValue(const std::vector<std::string>& lines, const std::string& name) {
    for (const auto& line : lines) {
        if (line.size() > name.size() &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 && line[name.size()] == ':') {
            std::string value = line.substr(name.size() + 1);
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
    }
    return {};
}

// A live station's header: the file properties carry the broadcast flag (sizes and counts
// unknown), so that readers do not stop at the end of the file the packets came from.
void AnnounceAsLive(std::vector<std::uint8_t>& header, std::uint64_t headerSize) {
    static constexpr std::uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9,
                                                         0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0,
                                                         0x0C, 0x20, 0x53, 0x65};
    std::size_t at = 30; // the header object's own header
    while (at + 24 <= headerSize) {
        const std::uint64_t size = Le64(&header[at + 16]);
        if (size < 24 || at + size > headerSize) {
            return;
        }
        if (std::equal(std::begin(kFileProperties), std::end(kFileProperties), &header[at]) &&
            size >= 100) {
            header[at + 88] |= 0x01; // broadcast
            return;
        }
        at += size;
    }
}

// An ASF data packet as a Windows Media server sends it: without its padding, the padding
// length 0 and the packet's real length in the header. Packets it cannot read stay as they are.
std::vector<std::uint8_t> WithoutPadding(const std::vector<std::uint8_t>& packet) {
    if (packet.size() < 3 || packet[0] != 0x82) {
        return packet;
    }
    std::size_t at = 3; // error correction: flags and two bytes
    if (at + 2 > packet.size()) {
        return packet;
    }
    const std::uint8_t lengthFlags = packet[at];
    const std::uint8_t property = packet[at + 1];
    at += 2;
    auto fieldSize = [](int type) -> std::size_t {
        return type == 3 ? 4 : static_cast<std::size_t>(type);
    };
    auto read = [&](std::size_t size) {
        std::size_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value |= static_cast<std::size_t>(packet[at + i]) << (8 * i);
        }
        at += size;
        return value;
    };
    const std::size_t lengthSize = fieldSize((lengthFlags >> 5) & 3);
    const std::size_t sequenceSize = fieldSize((lengthFlags >> 1) & 3);
    const std::size_t paddingSize = fieldSize((lengthFlags >> 3) & 3);
    if (at + lengthSize + sequenceSize + paddingSize + 6 > packet.size()) {
        return packet;
    }
    (void)read(lengthSize);
    const std::size_t sequenceAt = at;
    (void)read(sequenceSize);
    const std::size_t padding = read(paddingSize);
    const std::size_t bodyAt = at; // send time, duration, payloads
    if (bodyAt + 6 + padding > packet.size()) {
        return packet;
    }
    const std::size_t bodyEnd = packet.size() - padding;
    std::vector<std::uint8_t> out(packet.begin(), packet.begin() + 3);
    // A word for the length, no padding field; the multiple-payloads and sequence bits kept.
    out.push_back(static_cast<std::uint8_t>((lengthFlags & 0x07) | 0x40));
    out.push_back(property);
    const std::size_t length = 3 + 2 + 2 + sequenceSize + (bodyEnd - bodyAt);
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.insert(out.end(), packet.begin() + static_cast<std::ptrdiff_t>(sequenceAt),
               packet.begin() + static_cast<std::ptrdiff_t>(sequenceAt + sequenceSize));
    out.insert(out.end(), packet.begin() + static_cast<std::ptrdiff_t>(bodyAt),
               packet.begin() + static_cast<std::ptrdiff_t>(bodyEnd));
    return out;
}

} // namespace

TRtspTestServer::TRtspTestServer(TRtspServerOptions options, std::filesystem::path asf)
    : FOptions(std::move(options)) {
    if (asf.empty()) {
        asf = std::filesystem::temp_directory_path() /
              ("tunelark-rtsp-" + std::to_string(::getpid()) + ".asf");
        if (!std::filesystem::exists(asf)) {
            const std::string command =
                "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=6 "
                "-c:a wmav2 -b:a 64k -f asf '" +
                asf.string() + "' 2>/dev/null";
            if (std::system(command.c_str()) != 0) {
                return;
            }
        }
    }
    std::ifstream in(asf, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    // Header object (its size at 16), then the data object: 50 bytes of its own header, then
    // the total packet count at 40 and packets of equal size.
    if (file.size() < 30) {
        return;
    }
    const std::uint64_t headerSize = Le64(&file[16]);
    if (headerSize + 50 > file.size()) {
        return;
    }
    // What a Windows Media server announces: the header object and the data object's own
    // header, so that the data packets follow it as in a file.
    FHeader.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(headerSize + 50));
    AnnounceAsLive(FHeader, headerSize);
    const std::uint8_t* data = &file[headerSize];
    const std::uint64_t dataSize = Le64(data + 16);
    const std::uint64_t packets = Le64(data + 40);
    if (packets == 0 || headerSize + dataSize > file.size()) {
        return;
    }
    FPacketSize = static_cast<std::uint32_t>((dataSize - 50) / packets);
    for (std::uint64_t i = 0; i < packets; ++i) {
        const std::uint8_t* packet = data + 50 + i * FPacketSize;
        FPackets.push_back(WithoutPadding({packet, packet + FPacketSize}));
    }

    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FListen, 8) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(FListen);
        FListen = -1;
        return;
    }
    FPort = ntohs(address.sin_port);
    // RTP leaves from a port of its own, announced as the server port (clients may only take
    // packets from there).
    FRtpSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in rtp{};
    rtp.sin_family = AF_INET;
    rtp.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t rtpLength = sizeof rtp;
    ::bind(FRtpSocket, reinterpret_cast<sockaddr*>(&rtp), sizeof rtp);
    ::getsockname(FRtpSocket, reinterpret_cast<sockaddr*>(&rtp), &rtpLength);
    FRtpPort = ntohs(rtp.sin_port);
    FAcceptor = std::thread([this] { Serve(); });
}

TRtspTestServer::~TRtspTestServer() {
    FStopping = true;
    if (FAcceptor.joinable()) {
        FAcceptor.join();
    }
    for (auto& connection : FConnections) {
        connection.join();
    }
    // Last: the connections start and stop the sender too.
    StopSending();
    if (FListen >= 0) {
        ::close(FListen);
    }
    if (FRtpSocket >= 0) {
        ::close(FRtpSocket);
    }
}

std::string TRtspTestServer::Url(const std::string& path) const {
    return "rtsp://127.0.0.1:" + std::to_string(FPort) + "/" + path;
}

std::vector<TRtspTestServer::TRequest> TRtspTestServer::Requests() const {
    std::lock_guard guard(FLock);
    return FRequests;
}

std::size_t TRtspTestServer::Count(const std::string& method) const {
    std::lock_guard guard(FLock);
    return static_cast<std::size_t>(std::count_if(
        FRequests.begin(), FRequests.end(), [&](const TRequest& r) { return r.Method == method; }));
}

std::string TRtspTestServer::SdpText() const {
    if (!FOptions.Sdp.empty()) {
        return FOptions.Sdp;
    }
    return "v=0\r\n"
           "o=- 1 1 IN IP4 127.0.0.1\r\n"
           "s=Tunelark test station\r\n"
           "c=IN IP4 0.0.0.0\r\n"
           "t=0 0\r\n"
           "a=maxps:" +
           std::to_string(FOptions.AnnouncedPacketSize != 0 ? FOptions.AnnouncedPacketSize
                                                            : FPacketSize) +
           "\r\n"
           "a=pgmpu:data:application/vnd.ms.wms-hdr.asfv1;base64," +
           Base64(FHeader) +
           "\r\n"
           // A Windows Media server announces its retransmission channel first.
           "m=application 0 RTP/AVP 96\r\n"
           "a=rtpmap:96 x-wms-rtx/1000\r\n"
           "a=control:rtx\r\n"
           "a=stream:65536\r\n"
           "m=audio 0 RTP/AVP 96\r\n"
           "a=rtpmap:96 x-asf-pf/1000\r\n"
           "a=control:audio\r\n"
           "a=stream:1\r\n";
}

void TRtspTestServer::Serve() {
    while (!FStopping) {
        pollfd ready{FListen, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) {
            continue;
        }
        const int socket = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            continue;
        }
        std::lock_guard guard(FLock);
        FConnections.emplace_back([this, socket] {
            ServeConnection(socket);
            ::close(socket);
        });
    }
}

void TRtspTestServer::ServeConnection(int socket) {
    std::string pending;
    char chunk[4096];
    while (!FStopping) {
        const auto end = pending.find("\r\n\r\n");
        if (end == std::string::npos) {
            pollfd ready{socket, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) {
                continue;
            }
            const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
            if (got <= 0) {
                return;
            }
            pending.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        const std::string head = pending.substr(0, end);
        pending.erase(0, end + 4);
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start <= head.size()) {
            const auto stop = head.find("\r\n", start);
            lines.push_back(
                head.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
            if (stop == std::string::npos) {
                break;
            }
            start = stop + 2;
        }
        const std::string& requestLine = lines.front();
        TRequest request;
        request.Method = requestLine.substr(0, requestLine.find(' '));
        const auto urlStart = requestLine.find(' ') + 1;
        request.Url = requestLine.substr(urlStart, requestLine.rfind(' ') - urlStart);
        request.Session = HeaderValue(lines, "Session");
        request.Transport = HeaderValue(lines, "Transport");
        request.When = std::chrono::steady_clock::now();
        {
            std::lock_guard guard(FLock);
            FRequests.push_back(request);
        }
        const std::string cseq = HeaderValue(lines, "CSeq");
        std::string reply =
            "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\nServer: WMServer/9.1.1.5001\r\n";
        std::string body;
        const std::string session =
            "Session: 12345678;timeout=" + std::to_string(FOptions.SessionTimeoutSeconds) + "\r\n";
        if (request.Method == "OPTIONS") {
            reply += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n";
        } else if (request.Method == "DESCRIBE") {
            body = SdpText();
            reply += "Content-Type: application/sdp\r\nContent-Base: " + request.Url + "/\r\n";
        } else if (request.Method == "SETUP") {
            const auto ports = request.Transport.find("client_port=");
            const std::uint16_t rtp =
                ports == std::string::npos
                    ? 0
                    : static_cast<std::uint16_t>(std::atoi(request.Transport.c_str() + ports + 12));
            reply += session + "Transport: RTP/AVP;unicast;client_port=" + std::to_string(rtp) +
                     "-" + std::to_string(rtp + 1) + ";server_port=" + std::to_string(FRtpPort) +
                     "-" + std::to_string(FRtpPort + 1) + "\r\n";
            std::lock_guard guard(FLock);
            if (rtp != 0) {
                // The port the stream goes to; PLAY starts it.
                FSending = false;
                FSent = 0;
                FRequests.back().Transport = std::to_string(rtp);
            }
        } else if (request.Method == "PLAY") {
            reply += session + "Range: npt=0.000-\r\n";
            std::uint16_t port = 0;
            {
                std::lock_guard guard(FLock);
                for (const auto& r : FRequests) {
                    if (r.Method == "SETUP" && !r.Transport.empty()) {
                        port = static_cast<std::uint16_t>(std::atoi(r.Transport.c_str()));
                    }
                }
            }
            if (port != 0) {
                StartSending(port);
            }
        } else if (request.Method == "TEARDOWN") {
            StopSending();
        } else {
            reply = "RTSP/1.0 501 Not Implemented\r\nCSeq: " + cseq + "\r\n";
        }
        if (!body.empty()) {
            reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        reply += "\r\n" + body;
        if (!SendAll(socket, reply)) {
            return;
        }
    }
}

void TRtspTestServer::StartSending(std::uint16_t clientRtpPort) {
    std::lock_guard guard(FSenderLock);
    StopSendingLocked();
    FSending = true;
    FSender = std::thread([this, clientRtpPort] { SendLoop(clientRtpPort); });
}

void TRtspTestServer::StopSending() {
    std::lock_guard guard(FSenderLock);
    StopSendingLocked();
}

void TRtspTestServer::StopSendingLocked() {
    FSending = false;
    if (FSender.joinable() && FSender.get_id() != std::this_thread::get_id()) {
        FSender.join();
    }
}

void TRtspTestServer::SendLoop(std::uint16_t port) {
    const int socket = FRtpSocket;
    const int stranger = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(port);
    // The stranger sends from another address of the loopback range.
    sockaddr_in strangerAddress{};
    strangerAddress.sin_family = AF_INET;
    strangerAddress.sin_addr.s_addr = htonl(0x7F000002);
    ::bind(stranger, reinterpret_cast<sockaddr*>(&strangerAddress), sizeof strangerAddress);
    std::uint16_t sequence = 0;
    std::size_t index = 0;
    while (FSending && !FStopping) {
        if (index == FPackets.size()) {
            if (!FOptions.Loop) {
                break;
            }
            index = 0;
        }
        const auto& packet = FPackets[index++];
        const int fragments = std::max(1, FOptions.Fragments);
        const std::size_t piece = (packet.size() + fragments - 1) / fragments;
        for (std::size_t offset = 0; offset < packet.size(); offset += piece) {
            const std::size_t size = std::min(piece, packet.size() - offset);
            const bool last = offset + size >= packet.size();
            std::vector<std::uint8_t> rtp(12, 0);
            rtp[0] = 0x80;
            rtp[1] = static_cast<std::uint8_t>(96 | (last ? 0x80 : 0));
            rtp[2] = static_cast<std::uint8_t>(sequence >> 8);
            rtp[3] = static_cast<std::uint8_t>(sequence);
            ++sequence;
            rtp[8] = 0x12;
            // Payload-format header: the length flag with the packet's length for a whole
            // packet, else the fragment's offset in the packet.
            const bool whole = fragments == 1;
            const std::uint32_t field = whole ? static_cast<std::uint32_t>(packet.size() + 4)
                                              : static_cast<std::uint32_t>(offset);
            rtp.push_back(static_cast<std::uint8_t>(whole ? 0x40 : 0x00));
            rtp.push_back(static_cast<std::uint8_t>(field >> 16));
            rtp.push_back(static_cast<std::uint8_t>(field >> 8));
            rtp.push_back(static_cast<std::uint8_t>(field));
            rtp.insert(rtp.end(), packet.begin() + static_cast<std::ptrdiff_t>(offset),
                       packet.begin() + static_cast<std::ptrdiff_t>(offset + size));
            ::sendto(socket, rtp.data(), rtp.size(), 0, reinterpret_cast<sockaddr*>(&target),
                     sizeof target);
            if (FOptions.AlsoSendFromStranger) {
                std::vector<std::uint8_t> garbage = rtp;
                std::fill(garbage.begin() + 16, garbage.end(), 0xEE);
                ::sendto(stranger, garbage.data(), garbage.size(), 0,
                         reinterpret_cast<sockaddr*>(&target), sizeof target);
            }
        }
        ++FSent;
        std::this_thread::sleep_for(FOptions.PacketInterval);
    }
    ::close(stranger);
}
