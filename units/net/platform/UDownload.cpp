/*
 * Implements the download functions of core/UDownload.h over libcurl. A local Transfer runs one
 * GET through the multi interface and feeds each body block to a callable sink. The DownloadStream
 * overloads collect the body in memory and leave it empty on any failure, and DownloadText decodes
 * such a body. DownloadToFile streams the body into a TTempFile beside the target and renames it
 * into place only after the whole transfer succeeded. State shared with libcurl's callbacks lives
 * in a TTransfer on Transfer's stack, and the polling loop checks the stop token and the read gap
 * between polls of at most 50 ms.
 */
#include "core/UDownload.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

#include "core/UUrl.h"
#include "core/UText.h"

namespace {

using TClock = std::chrono::steady_clock;
// Receives each block of the body; false aborts the transfer.
using TBodySink = std::function<bool(const char* data, std::size_t size)>;

struct TCurlEasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TCurlMultiFree {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using TCurlEasy = std::unique_ptr<CURL, TCurlEasyFree>;
using TCurlMulti = std::unique_ptr<CURLM, TCurlMultiFree>;

// curl_global_init must precede any handle and is not thread-safe itself; call_once runs it once,
// on the first caller's thread.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared with the callbacks through libcurl's user pointer and holds its own copy of the sink.
// Received never exceeds MaxBytes, since it only grows by blocks that fit.
struct TTransfer {
    TBodySink Sink;
    std::size_t MaxBytes = 0;
    std::size_t Received = 0;
    TClock::time_point LastActivity;
    bool Failed = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<TTransfer*>(user);
    const std::size_t bytes = size * count;
    transfer.LastActivity = TClock::now();
    // Tested against the remainder so nothing overflows. Example: with MaxBytes 100 and Received
    // 90, a block of 20 exceeds the 10 left.
    if (bytes > transfer.MaxBytes - transfer.Received) {
        transfer.Failed = true;
        return 0; // aborts with CURLE_WRITE_ERROR
    }
    transfer.Received += bytes;
    if (!transfer.Sink(data, bytes)) {
        transfer.Failed = true;
        return 0;
    }
    return bytes;
}

// Headers are activity too, so a slow header block or redirect does not trip the read time-out.
std::size_t WriteHeader(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<TTransfer*>(user)->LastActivity = TClock::now();
    return size * count;
}

// Runs one GET; the body goes to sink. The multi interface lets us watch the gap between
// received bytes ourselves: libcurl's own low-speed limit only counts whole seconds.
bool Transfer(std::string_view url, int timeoutMs, std::size_t maxBytes,
              const std::stop_token& stop, const TBodySink& sink) {
    if (url.empty() || !HasScheme(url)) {
        return false;
    }
    if (timeoutMs <= 0) {
        timeoutMs = kDownloadTimeoutMs;
    }
    InitCurlOnce();
    TCurlEasy easy(curl_easy_init());
    TCurlMulti multi(curl_multi_init());
    if (!easy || !multi) {
        return false;
    }
    const std::string address(url);
    TTransfer transfer{sink, maxBytes, 0, TClock::now(), false};
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Tunelark/0.1");
    // Never shorter than kConnectTimeoutMs, whatever the read time-out.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(timeoutMs, kConnectTimeoutMs)));
    // A size libcurl knows in advance to be over the cap fails early; WriteBody enforces the cap
    // on the bytes received.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, WriteHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
        return false;
    }
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    bool ok = true;
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            ok = false;
            break;
        }
        if (running == 0) {
            break;
        }
        if (stop.stop_requested()) {
            ok = false;
            break;
        }
        // Until the request has gone out the connect time-out governs; afterwards the gap
        // since the last received byte.
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        const auto now = TClock::now();
        // Refreshing the stamp while nothing has been sent keeps the connect phase out of the read
        // gap.
        if (pretransfer == 0) {
            transfer.LastActivity = now;
        } else if (now - transfer.LastActivity > timeout) {
            ok = false;
            break;
        }
        // The 50 ms wait bounds how late a stop request or a time-out is seen.
        if (curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr) != CURLM_OK) {
            ok = false;
            break;
        }
    }
    CURLcode result = CURLE_OK;
    if (ok) {
        int pending = 0;
        // Counts as failure unless a done message for this handle says otherwise.
        result = CURLE_RECV_ERROR;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
                result = message->data.result;
            }
        }
    }
    // Removed before the handles are cleaned up and before transfer, which the callbacks point at,
    // leaves scope.
    curl_multi_remove_handle(multi.get(), h);
    return ok && result == CURLE_OK && !transfer.Failed;
}

// Closes a file descriptor and removes the temporary file unless it was committed.
class TTempFile {
public:
    explicit TTempFile(const std::filesystem::path& target) {
        // The temporary file sits in the target's directory, so the final rename stays on one file
        // system. mkstemp replaces the XXXXXX in place and creates the file exclusively.
        std::string pattern = target.string() + ".part-XXXXXX";
        FDescriptor = mkstemp(pattern.data());
        if (FDescriptor >= 0) {
            // FPath stays empty on failure, so the destructor never removes a name it did not
            // create.
            FPath = pattern;
        }
    }
    ~TTempFile() {
        if (FDescriptor >= 0) {
            close(FDescriptor);
        }
        // After a successful Commit the descriptor is already -1 and the file carries its final
        // name, so nothing is closed or removed twice.
        if (!FCommitted && !FPath.empty()) {
            std::error_code ignored;
            std::filesystem::remove(FPath, ignored);
        }
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    [[nodiscard]] bool IsOpen() const { return FDescriptor >= 0; }

    [[nodiscard]] bool Write(const char* data, std::size_t size) {
        // Loops because write may store fewer bytes than asked, and retries a call interrupted by
        // a signal.
        while (size > 0) {
            const ssize_t written = write(FDescriptor, data, size);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    [[nodiscard]] bool Commit(const std::filesystem::path& target) {
        // Readable like any file the user creates; mkstemp makes it owner-only.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(FDescriptor, 0666 & ~mask);
        // The data reach the disk before the rename, so the target name is only given to a
        // complete file.
        if (fsync(FDescriptor) != 0) {
            return false;
        }
        const int descriptor = FDescriptor;
        // Cleared before close so the destructor never closes it again, even when close fails. In
        // that case the file is removed, because FCommitted stays false.
        FDescriptor = -1;
        if (close(descriptor) != 0) {
            return false;
        }
        std::error_code error;
        // Replaces any file already at the target.
        std::filesystem::rename(FPath, target, error);
        FCommitted = !error;
        return FCommitted;
    }

private:
    int FDescriptor = -1;
    std::filesystem::path FPath;
    bool FCommitted = false;
};

} // namespace

bool DownloadStream(std::string_view url, std::string& body, int timeoutMs, std::size_t maxBytes,
                    std::stop_token stop) {
    // Cleared first and again on failure, so the caller never sees a partial or stale body.
    body.clear();
    const bool ok =
        Transfer(url, timeoutMs, maxBytes, stop, [&body](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        });
    if (!ok) {
        body.clear();
    }
    return ok;
}

// Same as the string form, for binary bodies.
bool DownloadStream(std::string_view url, std::vector<std::uint8_t>& body, int timeoutMs,
                    std::size_t maxBytes, std::stop_token stop) {
    body.clear();
    const bool ok =
        Transfer(url, timeoutMs, maxBytes, stop, [&body](const char* data, std::size_t size) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
            body.insert(body.end(), bytes, bytes + size);
            return true;
        });
    if (!ok) {
        body.clear();
    }
    return ok;
}

// Empty on any failure; otherwise the body as DecodeReplyText returns it.
std::string DownloadText(std::string_view url, int timeoutMs, std::size_t maxBytes,
                         std::stop_token stop) {
    std::string body;
    if (!DownloadStream(url, body, timeoutMs, maxBytes, std::move(stop))) {
        return {};
    }
    return DecodeReplyText(body);
}

bool DownloadToFile(std::string_view url, const std::filesystem::path& path, int timeoutMs,
                    std::size_t maxBytes, std::stop_token stop) {
    // Checked here too, so a bad address or path creates no temporary file.
    if (url.empty() || !HasScheme(url) || path.empty()) {
        return false;
    }
    TTempFile file(path);
    if (!file.IsOpen()) {
        return false;
    }
    const bool ok =
        Transfer(url, timeoutMs, maxBytes, stop,
                 [&file](const char* data, std::size_t size) { return file.Write(data, size); });
    // Commit only runs after a complete transfer. On any failure the TTempFile destructor removes
    // the partial file and leaves the target untouched.
    return ok && file.Commit(path);
}
