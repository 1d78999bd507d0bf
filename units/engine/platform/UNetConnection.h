#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/platform/UEngineInterrupt.h"

// An HTTP(S)/ICY connection read through FFmpeg's protocols: redirects, certificate checks,
// icy-metaint blocks removed (the titles are reported), time-out on every read. Opened on the
// caller's thread, then read by one thread at a time (the opener, later the network thread).
class TNetConnection {
public:
    ~TNetConnection();
    TNetConnection(const TNetConnection&) = delete;
    TNetConnection& operator=(const TNetConnection&) = delete;

    // Nothing unless the address is http(s) and the server answered within `timeout`.
    // `interrupt` must outlive the connection.
    [[nodiscard]] static std::unique_ptr<TNetConnection>
    Open(const std::string& url, TInterrupt& interrupt, std::chrono::milliseconds timeout);

    // Blocks up to the time-out, or `limit` when that is shorter. >0 bytes, 0 = end of
    // stream, <0 = failure, abort or no byte within the limit.
    [[nodiscard]] std::int32_t Read(std::span<std::uint8_t> buffer,
                                    std::chrono::milliseconds limit = {});
    // The last ICY metadata block ("StreamTitle='…';"), when it changed since the last call.
    [[nodiscard]] std::optional<std::string> TakeMetadata();
    [[nodiscard]] std::string MimeType() const;
    [[nodiscard]] std::string IcyHeaders() const;
    [[nodiscard]] std::string Location() const; // the address after redirects

private:
    TNetConnection() = default;
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
