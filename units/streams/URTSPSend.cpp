#include "streams/URTSPSend.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "core/UStrings.h"
#include "core/UUrl.h"

namespace {

// Reads wait in slices of this many ms, so Abort is noticed quickly.
constexpr std::int32_t kSliceMs = 100;

} // namespace

TRTSPSend::TRTSPSend() = default;

void TRTSPSend::Clear() {
    FHeaders.clear();
    FDocument.clear();
}

void TRTSPSend::Abort() {
    FAborted = true;
}

bool TRTSPSend::Connect(std::string_view host, std::string_view port, bool fresh) {
    // An open connection that has something to say before we ask was closed by the peer or
    // holds a stray reply: start afresh.
    if (!fresh && FSock && !FSock->Closed()) {
        std::array<std::uint8_t, 512> probe{};
        if (FSock->ReceivePacket(probe, 0) == 0 && !FSock->Closed()) {
            FReused = true;
            return true;
        }
    }
    FReused = false;
    FSock = CreateStreamConnection();
    FPending.clear();
    FPendingCr = false;
    if (!FSock) {
        return false;
    }
    return FSock->Connect(host, port, false, FStop);
}

bool TRTSPSend::Fill() {
    std::array<std::uint8_t, 4096> chunk{};
    while (!Aborted() && std::chrono::steady_clock::now() < FReplyDeadline) {
        const std::int32_t got = FSock->ReceivePacket(chunk, kSliceMs);
        if (got > 0) {
            FPending.append(reinterpret_cast<const char*>(chunk.data()),
                            static_cast<std::size_t>(got));
            return true;
        }
        if (got < 0) {
            return false;
        }
    }
    return false;
}

std::optional<std::string> TRTSPSend::ReadLine() {
    std::size_t scanned = 0;
    while (true) {
        // A CR LF pair split across reads: the LF that ends the previous CR is skipped.
        if (FPendingCr && !FPending.empty()) {
            if (FPending.front() == '\n') {
                FPending.erase(0, 1);
            }
            FPendingCr = false;
        }
        const auto end = FPending.find_first_of("\r\n", scanned);
        if (end != std::string::npos) {
            std::string line = FPending.substr(0, end);
            const bool cr = FPending[end] == '\r';
            FPending.erase(0, end + 1);
            if (cr) {
                if (!FPending.empty()) {
                    if (FPending.front() == '\n') {
                        FPending.erase(0, 1);
                    }
                } else {
                    FPendingCr = true;
                }
            }
            return line;
        }
        if (FPending.size() > kRtspMaxLine) {
            return std::nullopt;
        }
        scanned = FPending.size();
        if (!Fill()) {
            return std::nullopt;
        }
    }
}

bool TRTSPSend::ReadBytes(std::size_t count, std::string& into) {
    while (FPending.size() < count) {
        if (!Fill()) {
            return false;
        }
    }
    into.assign(FPending, 0, count);
    FPending.erase(0, count);
    return true;
}

bool TRTSPSend::RTSPMethod(std::string_view method, std::string_view url, std::int32_t cSeq) {
    FResultCode = 500;
    FResultString.clear();
    FUploadSize.clear();
    FState.PublicOptions.clear();
    if (Aborted()) {
        return false;
    }
    FState.CSeq = cSeq == -1 ? FState.CSeq + 1 : cSeq;

    std::string protocol;
    std::string user;
    std::string path;
    std::string port;
    std::string host;
    std::string password;
    SplitUrl(url, protocol, user, path, port, host, password);
    if (host.empty()) {
        host = "localhost";
    }
    if (port.empty()) {
        port = "554"; // the RTSP port: an address without one means the RTSP default
    }

    const auto lines = BuildRtspRequest(method, url, FState.CSeq, FState.Session, FUserAgent,
                                        FDocument.size(), FHeaders);
    std::string request;
    for (const auto& line : lines) {
        request += line;
        request += "\r\n";
    }
    FUploadSize = std::to_string(FDocument.empty() ? 0 : request.size() + FDocument.size());
    request += FDocument;
    Clear();
    // A kept connection the server closed just before our request took it: nothing comes back
    // on it, so the request goes once more on a new connection.
    std::optional<std::string> first;
    for (int attempt = 0; attempt < 2 && !first; ++attempt) {
        if (!Connect(host, port, attempt > 0)) {
            return false;
        }
        // The reply's time starts with the request, not with each byte that arrives.
        FReplyDeadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(FReadTimeout, 1));
        if (!FSock->Send(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(request.data()), request.size()))) {
            FSock->Close();
            if (!FReused) {
                return false;
            }
            continue;
        }
        first = ReadLine();
        if (!first) {
            FSock->Close();
            if (!FReused || Aborted()) {
                return false;
            }
        }
    }
    if (!first) {
        return false;
    }

    // The status line, after any interim "100" replies and blank lines.
    bool haveStatus = false;
    std::size_t skipped = 0;
    int interim = 0;
    while (true) {
        auto line = first ? std::move(first) : ReadLine();
        first.reset();
        if (!line) {
            FSock->Close();
            return false;
        }
        if (line->empty()) {
            if (++skipped > kRtspMaxHeaderLines) {
                FSock->Close();
                return false;
            }
            continue;
        }
        if (StartsWithNoCase(*line, "RTSP/")) {
            FHeaders = {*line};
            DecodeStatus(*line, FResultCode, FResultString);
            haveStatus = true;
            if (FResultCode == 100) {
                if (++interim > kRtspMaxInterimReplies) {
                    FSock->Close();
                    return false;
                }
                // Its headers up to the blank line go with it.
                while (auto header = ReadLine()) {
                    if (header->empty()) {
                        break;
                    }
                }
                FHeaders.clear();
                haveStatus = false;
                continue;
            }
        } else {
            FDocument += *line + "\r\n";
            FResultCode = 0;
        }
        break;
    }

    std::int64_t bodyLength = 0;
    if (haveStatus) {
        std::vector<std::string> raw;
        while (true) {
            auto line = ReadLine();
            if (!line) {
                FSock->Close();
                return false;
            }
            if (line->empty()) {
                break;
            }
            if (raw.size() >= kRtspMaxHeaderLines) {
                FSock->Close();
                return false;
            }
            raw.push_back(std::move(*line));
        }
        const auto headers = FoldHeaderLines(raw);
        FHeaders.insert(FHeaders.end(), headers.begin(), headers.end());
        bodyLength = ApplyReplyHeaders(headers, FState);
    }
    if (bodyLength > 0 && FResultCode != 204 && FResultCode != 304) {
        if (bodyLength > kRtspMaxBody) {
            FSock->Close();
            return false;
        }
        if (!ReadBytes(static_cast<std::size_t>(bodyLength), FDocument)) {
            FSock->Close();
            return false;
        }
    }
    return true;
}
