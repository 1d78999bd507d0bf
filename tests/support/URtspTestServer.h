#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An RTSP server on 127.0.0.1 for tests: it serves one ASF file (made by the ffmpeg command) as
// a Windows Media station: DESCRIBE gives an SDP with the ASF header in Base64 and the packet
// size; SETUP takes the client's UDP ports; PLAY sends every ASF data packet as RTP payload
// type 96, split into fragments (the last with the marker), paced at PacketInterval. Every
// request is recorded. Hostile switches make it misbehave on purpose.
struct TRtspServerOptions {
    std::chrono::milliseconds PacketInterval{2};
    std::int32_t SessionTimeoutSeconds = 60;
    // Fragments per ASF packet (1: whole packets with the length flag).
    int Fragments = 2;
    // Replaces the whole SDP when not empty.
    std::string Sdp;
    // Sends every RTP packet from a second socket as well, with garbage in it.
    bool AlsoSendFromStranger = false;
    // Loops the file's packets until stopped.
    bool Loop = true;
    // The "maxps" of the SDP when not 0, in place of the file's packet size (a lie).
    std::uint32_t AnnouncedPacketSize = 0;
};

class TRtspTestServer {
public:
    struct TRequest {
        std::string Method;
        std::string Url;
        std::string Session; // the Session header
        std::string Transport;
        std::chrono::steady_clock::time_point When;
    };

    // asf: the file to serve; empty makes a 440 Hz WMA file with ffmpeg (nothing is served when
    // that fails: Ready() is false).
    explicit TRtspTestServer(TRtspServerOptions options = {}, std::filesystem::path asf = {});
    ~TRtspTestServer();
    TRtspTestServer(const TRtspTestServer&) = delete;
    TRtspTestServer& operator=(const TRtspTestServer&) = delete;

    [[nodiscard]] bool Ready() const { return FListen >= 0 && !FPackets.empty(); }
    [[nodiscard]] std::uint16_t Port() const { return FPort; }
    // "rtsp://127.0.0.1:PORT/" + path.
    [[nodiscard]] std::string Url(const std::string& path = "live") const;
    [[nodiscard]] std::vector<TRequest> Requests() const;
    [[nodiscard]] std::size_t Count(const std::string& method) const;
    [[nodiscard]] const std::vector<std::uint8_t>& AsfHeader() const { return FHeader; }
    [[nodiscard]] std::uint32_t PacketSize() const { return FPacketSize; }
    [[nodiscard]] std::size_t PacketsSent() const { return FSent.load(); }
    [[nodiscard]] std::string SdpText() const;

private:
    void Serve();
    void ServeConnection(int socket);
    void StartSending(std::uint16_t clientRtpPort);
    void StopSending();
    void StopSendingLocked();
    void SendLoop(std::uint16_t port);

    TRtspServerOptions FOptions;
    std::vector<std::uint8_t> FHeader;
    std::vector<std::vector<std::uint8_t>> FPackets;
    std::uint32_t FPacketSize = 0;
    int FListen = -1;
    std::uint16_t FPort = 0;
    int FRtpSocket = -1;
    std::uint16_t FRtpPort = 0;
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FSending{false};
    std::atomic<std::size_t> FSent{0};
    mutable std::mutex FLock;
    std::vector<TRequest> FRequests;
    std::vector<std::thread> FConnections;
    // Connection threads and the destructor start and stop the sender: one at a time.
    std::mutex FSenderLock;
    std::thread FSender;
    std::thread FAcceptor;
};
