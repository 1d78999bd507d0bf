/*
 * Wraps an AVIOContext opened by avio_open2 for http and https addresses, with ICY metadata
 * requested. Open arms the caller's interrupt around the blocking connect, and each Read re-arms
 * it around one partial read. The accessors read the protocol's options through OptString.
 */
#include "engine/platform/UNetConnection.h"

#include <algorithm>

#include "core/UStrings.h"
#include "engine/platform/UFFmpegHandles.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

// AV_OPT_SEARCH_CHILDREN lets the lookup reach the protocol context beneath the AVIOContext.
// av_opt_get returns a newly allocated string, which is copied into a std::string and freed. A
// missing option or a failed lookup gives nothing.
std::optional<std::string> OptString(void* object, const char* name) {
    std::uint8_t* value = nullptr;
    if (av_opt_get(object, name, AV_OPT_SEARCH_CHILDREN, &value) < 0 || value == nullptr) {
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(value));
    av_free(value);
    return text;
}

} // namespace

struct TNetConnection::TImpl {
    TAvioOpenedPtr Io;
    TInterrupt* Interrupt = nullptr;
    std::chrono::milliseconds Timeout{2000};
    std::string LastMeta;
};

TNetConnection::~TNetConnection() = default;

std::unique_ptr<TNetConnection> TNetConnection::Open(const std::string& url, TInterrupt& interrupt,
                                                     std::chrono::milliseconds timeout) {
    // Only addresses starting with http: or https:, in any letter case, are passed on to FFmpeg.
    if (!StartsWithNoCase(url, "http:") && !StartsWithNoCase(url, "https:")) {
        return nullptr;
    }
    AVDictionary* opts = nullptr;
    // Both time-outs are in microseconds, so 2000 ms becomes "2000000".
    const auto timeoutUs = std::to_string(timeout.count() * 1000);
    av_dict_set(&opts, "icy", "1", 0);
    av_dict_set(&opts, "rw_timeout", timeoutUs.c_str(), 0);
    av_dict_set(&opts, "timeout", timeoutUs.c_str(), 0);
    av_dict_set(&opts, "tls_verify", "1", 0);
    av_dict_set(&opts, "seekable", "0", 0);
    av_dict_set(&opts, "user_agent", "Tunelark/1.0", 0);
    AVIOInterruptCB callback{&TInterrupt::Callback, &interrupt};
    AVIOContext* io = nullptr;
    interrupt.Arm(timeout);
    const int opened = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &callback, &opts);
    interrupt.Disarm();
    av_dict_free(&opts);
    if (opened < 0 || io == nullptr) {
        return nullptr;
    }
    std::unique_ptr<TNetConnection> connection(new TNetConnection());
    connection->FImpl = std::make_unique<TImpl>();
    connection->FImpl->Io.reset(io);
    connection->FImpl->Interrupt = &interrupt;
    connection->FImpl->Timeout = timeout;
    return connection;
}

std::int32_t TNetConnection::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) {
    TImpl& impl = *FImpl;
    // limit can only shorten the wait. A 500 ms limit with a 2000 ms time-out arms 500 ms, while a
    // limit of 0 or less arms the full time-out.
    impl.Interrupt->Arm(limit.count() > 0 ? std::min(limit, impl.Timeout) : impl.Timeout);
    const int got =
        avio_read_partial(impl.Io.get(), buffer.data(), static_cast<int>(buffer.size()));
    impl.Interrupt->Disarm();
    if (got > 0) {
        return got;
    }
    // End of stream and an empty read both map to 0. Any other error, including an interrupted
    // read, maps to -1.
    return got == AVERROR_EOF || got == 0 ? 0 : -1;
}

std::optional<std::string> TNetConnection::TakeMetadata() {
    auto packet = OptString(FImpl->Io.get(), "icy_metadata_packet");
    // Returns a block only when it differs from the last one handed out, so a repeated identical
    // block is reported once.
    if (!packet || packet->empty() || *packet == FImpl->LastMeta) {
        return std::nullopt;
    }
    FImpl->LastMeta = *packet;
    return packet;
}

std::string TNetConnection::MimeType() const {
    return OptString(FImpl->Io.get(), "mime_type").value_or("");
}

std::string TNetConnection::IcyHeaders() const {
    return OptString(FImpl->Io.get(), "icy_metadata_headers").value_or("");
}

std::string TNetConnection::Location() const {
    return OptString(FImpl->Io.get(), "location").value_or("");
}
