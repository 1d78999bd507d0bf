#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "streams/UDatagramSocket.h"
#include "streams/URTSPSend.h"
#include "streams/URtspProtocol.h"
#include "streams/UThreadTimer.h"

// Receives a Windows Media (ASF) station over RTSP: DESCRIBE for the ASF header and packet
// size, OPTIONS, SETUP of unicast RTP on a local UDP port pair, PLAY, OPTIONS every 90 % of the
// session time-out, and TEARDOWN. The ASF header and then every reassembled data packet go to
// the callback: a playable ASF byte stream, of whole packets of the header's packet size, at
// most at the rate TRtpRateBound allows for the header's bit rate (a flood is dropped).
//
// Threads: the owner's (Open, Run, Stop, Close), the RTP receiver (the callback runs there, with
// StreamLock held), the RTCP receiver and the keep-alive timer; Abort from any thread.
class TRTSPClient {
public:
    using TCallbackFunc = std::function<void(std::span<const std::uint8_t>)>;

    // Ports for RTP (even) and RTCP (odd) come from this range.
    static constexpr std::uint16_t kFirstPort = 52000;
    static constexpr std::uint16_t kLastPort = 52099;

    explicit TRTSPClient(std::string_view url);
    ~TRTSPClient();
    TRTSPClient(const TRTSPClient&) = delete;
    TRTSPClient& operator=(const TRTSPClient&) = delete;

    // Owner's thread. True once PLAY succeeded; true at once when already open.
    [[nodiscard]] bool Open();
    // Delivery starts (the ASF header first).
    bool Run();
    // Delivery stops; data are received and dropped. After return no callback runs.
    void Stop();
    // Closes; TEARDOWN is sent unless aborted, and waits at most kTeardownTimeoutMs.
    void Close();
    // Breaks off an Open in progress (any thread): a request waiting for its reply or a connect
    // ends within about 100 ms, and no request goes out afterwards. For good.
    void Abort() { FAbort.request_stop(); }

    static constexpr std::int32_t kTeardownTimeoutMs = 1000;

    void SetOnCallback(TCallbackFunc callback);
    [[nodiscard]] bool Connected() const { return FConnected.load(); }
    [[nodiscard]] const std::string& ServerUrl() const { return FServerURL; }
    [[nodiscard]] std::uint32_t MaxPacketSize() const { return FMaxPS; }
    [[nodiscard]] std::uint32_t KeepAliveInterval() const;
    [[nodiscard]] std::uint16_t RtpPort() const { return FRtpPort; }
    [[nodiscard]] bool HasAudio() const { return FHasAudio; }
    [[nodiscard]] bool HasVideo() const { return FHasVideo; }
    [[nodiscard]] std::mutex& StreamLock() { return FStreamLock; }
    // Bytes of packets dropped as beyond the stream's rate since Run.
    [[nodiscard]] std::uint64_t DroppedBytes();

private:
    [[nodiscard]] bool Request(std::string_view method, std::string_view suffix = {});
    [[nodiscard]] bool Play();
    [[nodiscard]] bool BindPorts();
    void KeepAlive();
    void RtpLoop(const std::stop_token& stop);
    void RtcpLoop(const std::stop_token& stop);
    void Deliver(std::span<const std::uint8_t> packet);

    std::string FServerURL;
    std::string FServerHost;
    bool FHasAudio = false;
    bool FHasVideo = false;
    std::uint32_t FMaxPS = kAsfDefaultPacketSize;
    std::uint32_t FMaxBitRate = 0;
    std::vector<std::uint8_t> FASFHeader;
    bool FOpen = false;
    std::atomic<bool> FConnected{false};
    std::string FSession;
    std::uint16_t FRtpPort = 0;

    std::stop_source FAbort;
    std::mutex FSendLock; // the RTSP connection: owner's thread and keep-alive never at once
    std::unique_ptr<TRTSPSend> FRTSPSend;
    std::unique_ptr<IDatagramSocket> FRtpSocket;
    std::unique_ptr<IDatagramSocket> FRtcpSocket;

    std::mutex FStreamLock; // held while the RTP receiver delivers and while delivery changes
    TCallbackFunc FOnCallback;
    bool FDelivering = false;
    bool FFirstPackage = true;
    TRtpRateBound FRate;
    std::chrono::steady_clock::time_point FDeliveryStart;

    std::unique_ptr<TThreadTimer> FTimer;
    std::jthread FRtpThread;
    std::jthread FRtcpThread;
};
