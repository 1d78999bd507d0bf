#include "streams/URTSPClient.h"

#include <random>
#include <utility>

#include "core/UUrl.h"

namespace {

constexpr std::int32_t kReadTimeoutMs = 15000;
constexpr std::uint32_t kConnectTimeoutMs = 1000;
constexpr std::int32_t kKeepAliveReadTimeoutMs = 500;
constexpr std::int32_t kReceiveWaitMs = 100;
constexpr std::uint32_t kRtcpBufferSize = 4096;

} // namespace

TRTSPClient::TRTSPClient(std::string_view url) : FServerURL(RtspPresentationUrl(url)) {
    std::string protocol;
    std::string user;
    std::string path;
    std::string port;
    std::string password;
    SplitUrl(FServerURL, protocol, user, path, port, FServerHost, password);
}

TRTSPClient::~TRTSPClient() {
    Close();
}

void TRTSPClient::SetOnCallback(TCallbackFunc callback) {
    std::lock_guard guard(FStreamLock);
    FOnCallback = std::move(callback);
}

std::uint32_t TRTSPClient::KeepAliveInterval() const {
    return FTimer ? FTimer->Interval() : 0;
}

bool TRTSPClient::Request(std::string_view method, std::string_view suffix) {
    std::lock_guard guard(FSendLock);
    if (!FRTSPSend) {
        return false;
    }
    const bool describe = method == "DESCRIBE";
    const bool ok = FRTSPSend->RTSPMethod(method, FServerURL + std::string(suffix)) &&
                    FRTSPSend->ResultCode() == 200;
    // The reply body of DESCRIBE must stay readable; every other request clears its headers.
    if (!describe) {
        FRTSPSend->Clear();
    }
    return ok;
}

bool TRTSPClient::BindPorts() {
    std::random_device seed;
    std::uint16_t port = static_cast<std::uint16_t>(kFirstPort + (seed() % 50)) & 0xFFFE;
    for (; port + 1 <= kLastPort; port = static_cast<std::uint16_t>(port + 2)) {
        auto rtp = CreateDatagramSocket();
        auto rtcp = CreateDatagramSocket();
        if (!rtp || !rtcp) {
            return false;
        }
        if (rtcp->Bind(static_cast<std::uint16_t>(port + 1)) && rtp->Bind(port)) {
            // Only the server's datagrams are played; anyone else's are dropped.
            (void)rtp->AcceptOnlyFrom(FServerHost);
            (void)rtcp->AcceptOnlyFrom(FServerHost);
            rtcp->SetReceiveBufferSize(kRtcpBufferSize);
            FRtpSocket = std::move(rtp);
            FRtcpSocket = std::move(rtcp);
            FRtpPort = port;
            return true;
        }
    }
    return false;
}

bool TRTSPClient::Open() {
    if (FOpen) {
        return true;
    }
    if (FAbort.stop_requested()) {
        return false;
    }
    FRTSPSend = std::make_unique<TRTSPSend>();
    FRTSPSend->SetStopToken(FAbort.get_token());
    FRTSPSend->FReadTimeout = kReadTimeoutMs;
    FRTSPSend->FConnectionTimeOut = kConnectTimeoutMs;
    FHasAudio = false;
    FHasVideo = false;
    FMaxPS = kAsfDefaultPacketSize;

    (void)Request("DESCRIBE");
    if (FAbort.stop_requested()) {
        return false;
    }
    const TAsfDescription description = ParseAsfDescription(FRTSPSend->FDocument);
    FRTSPSend->Clear();
    FHasAudio = description.HasAudio;
    FHasVideo = description.HasVideo;
    FMaxPS = description.MaxPacketSize;
    FMaxBitRate = description.MaxBitRate;
    FASFHeader = description.AsfHeader;

    if (!Request("OPTIONS")) {
        return false;
    }
    if (!BindPorts()) {
        return false;
    }
    FRtpThread = std::jthread([this](std::stop_token stop) { RtpLoop(stop); });
    FRtcpThread = std::jthread([this](std::stop_token stop) { RtcpLoop(stop); });
    FTimer = std::make_unique<TThreadTimer>();
    FTimer->SetOnTimer([this](TThreadTimer&) { KeepAlive(); });
    FOpen = true;

    if (FSession.empty()) {
        {
            std::lock_guard guard(FSendLock);
            FRTSPSend->FHeaders.push_back(
                "Transport: RTP/AVP;unicast;client_port=" + std::to_string(FRtpPort) + "-" +
                std::to_string(FRtpPort + 1));
        }
        if (FHasVideo && !Request("SETUP", "/video")) {
            return false;
        }
        if (FHasAudio && !Request("SETUP", "/audio")) {
            return false;
        }
        FSession = FRTSPSend->State().Session;
    }
    FConnected = Play();
    return FConnected;
}

bool TRTSPClient::Play() {
    FTimer->SetEnabled(false);
    if (!Request("PLAY")) {
        return false;
    }
    FTimer->SetInterval(KeepAliveIntervalMs(FRTSPSend->State().RTSPTimeOut));
    FTimer->SetEnabled(true);
    return true;
}

void TRTSPClient::KeepAlive() {
    std::lock_guard guard(FSendLock);
    if (!FRTSPSend) {
        return;
    }
    const std::int32_t readTimeout = FRTSPSend->FReadTimeout;
    FRTSPSend->FReadTimeout = kKeepAliveReadTimeoutMs;
    (void)FRTSPSend->RTSPMethod("OPTIONS", FServerURL);
    FRTSPSend->Clear();
    FRTSPSend->FReadTimeout = readTimeout;
}

bool TRTSPClient::Run() {
    std::lock_guard guard(FStreamLock);
    FFirstPackage = true;
    FDelivering = !FSession.empty();
    FRate = TRtpRateBound(FMaxBitRate);
    FDeliveryStart = std::chrono::steady_clock::now();
    return true;
}

std::uint64_t TRTSPClient::DroppedBytes() {
    std::lock_guard guard(FStreamLock);
    return FRate.Dropped();
}

void TRTSPClient::Stop() {
    std::lock_guard guard(FStreamLock);
    FDelivering = false;
}

void TRTSPClient::Close() {
    if (!FOpen) {
        // A failed Open may have left a connection behind.
        FRTSPSend.reset();
        return;
    }
    Stop();
    FTimer.reset(); // waits for a keep-alive in progress
    if (!FSession.empty()) {
        if (FConnected.exchange(false)) {
            // A server that does not answer must not hold up the end.
            {
                std::lock_guard guard(FSendLock);
                FRTSPSend->FReadTimeout = kTeardownTimeoutMs;
            }
            (void)Request("TEARDOWN");
        }
        FRTSPSend->Abort();
        FSession.clear();
    }
    {
        std::lock_guard guard(FSendLock);
        FRTSPSend.reset();
    }
    FRtpThread = {};
    FRtcpThread = {};
    FRtpSocket.reset();
    FRtcpSocket.reset();
    FOpen = false;
}

void TRTSPClient::Deliver(std::span<const std::uint8_t> packet) {
    // Runs with FStreamLock held.
    if (!FDelivering || !FOnCallback) {
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - FDeliveryStart);
    if (!FRate.Take(packet.size(), elapsed.count())) {
        return;
    }
    if (FFirstPackage && !FASFHeader.empty()) {
        FOnCallback(FASFHeader);
    }
    FFirstPackage = false;
    FOnCallback(packet);
}

void TRTSPClient::RtpLoop(const std::stop_token& stop) {
    TRtpAsfReassembler reassembler(FMaxPS);
    std::vector<std::uint8_t> datagram(FMaxPS + 64);
    while (!stop.stop_requested()) {
        const std::int32_t got = FRtpSocket->Receive(datagram, kReceiveWaitMs);
        if (got <= 0) {
            continue;
        }
        std::lock_guard guard(FStreamLock);
        try {
            reassembler.Feed(
                std::span<const std::uint8_t>(datagram.data(), static_cast<std::size_t>(got)),
                [this](std::span<const std::uint8_t> packet) { Deliver(packet); });
        } catch (...) {
            // A failing consumer must not end the receiver.
        }
    }
}

void TRTSPClient::RtcpLoop(const std::stop_token& stop) {
    std::vector<std::uint8_t> datagram(kRtcpBufferSize);
    while (!stop.stop_requested()) {
        (void)FRtcpSocket->Receive(datagram, kReceiveWaitMs);
    }
}
