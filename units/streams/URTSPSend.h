#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "streams/URtspProtocol.h"
#include "streams/UStreamConnection.h"

// One RTSP/1.0 request and its reply at a time, over a TCP connection kept open between
// requests (and made again when the server closed it). A reply must arrive whole within
// FReadTimeout of its request: a server that trickles its headers or sends interim replies
// without end gets no more time than a silent one. Not thread-safe: the RTSP client makes sure
// its thread and its keep-alive timer never use it at once; only Abort and a stop requested on
// the token given to SetStopToken may come from another thread.
class TRTSPSend {
public:
    TRTSPSend();

    // Empties the headers and the body.
    void Clear();
    // One request: method in capitals, url as given, cSeq -1 for the next number. FHeaders and
    // FDocument hold the caller's headers and body before, the reply's after. True when no
    // socket error occurred and an announced body arrived whole; the status is in ResultCode.
    [[nodiscard]] bool RTSPMethod(std::string_view method, std::string_view url,
                                  std::int32_t cSeq = -1);
    // Breaks off a request in progress and fails every later one (any thread).
    void Abort();
    // A stop requested on stop acts as Abort, and also ends a connect in progress.
    void SetStopToken(std::stop_token stop) { FStop = std::move(stop); }

    [[nodiscard]] std::uint32_t ResultCode() const { return FResultCode; }
    [[nodiscard]] const std::string& ResultString() const { return FResultString; }
    [[nodiscard]] const TRtspSessionState& State() const { return FState; }
    void SetSession(std::string session) { FState.Session = std::move(session); }
    [[nodiscard]] const std::string& UploadSize() const { return FUploadSize; }

    std::uint32_t FConnectionTimeOut = 0; // ms; 0: the system's
    std::int32_t FReadTimeout = 20000;    // ms for a whole reply
    std::string FUserAgent;
    std::vector<std::string> FHeaders;
    std::string FDocument;

private:
    // fresh: always a new connection.
    [[nodiscard]] bool Connect(std::string_view host, std::string_view port, bool fresh);
    // One line without its end (CR LF, LF or CR); nullopt on a socket error, the time-out or a
    // line longer than kRtspMaxLine.
    [[nodiscard]] std::optional<std::string> ReadLine();
    [[nodiscard]] bool ReadBytes(std::size_t count, std::string& into);
    [[nodiscard]] bool Fill();
    [[nodiscard]] bool Aborted() const { return FAborted.load() || FStop.stop_requested(); }

    std::unique_ptr<IStreamConnection> FSock;
    std::string FPending; // bytes received and not yet taken
    bool FPendingCr = false;
    bool FReused = false; // the request went on a kept connection
    TRtspSessionState FState;
    std::uint32_t FResultCode = 0;
    std::string FResultString;
    std::string FUploadSize;
    std::atomic<bool> FAborted{false};
    std::stop_token FStop;
    std::chrono::steady_clock::time_point FReplyDeadline{};
};
