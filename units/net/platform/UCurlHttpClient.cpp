/*
 * Performs one HTTP or HTTPS GET through libcurl for TCurlHttpClient::Transfer and passes each
 * body block to the caller's sink. A TTransfer on the stack is shared by the two write callbacks
 * and the polling loop. The callbacks count bytes against the cap and stamp the time of each
 * header or body block. Between polls of at most 50 ms, the loop checks the stop token and the gap
 * since that stamp. The result is true only when libcurl reports success and no callback flagged a
 * failure.
 */
#include "net/platform/UCurlHttpClient.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "core/UUrl.h"

namespace {

using TClock = std::chrono::steady_clock;

struct TCurlEasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TCurlMultiFree {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using TCurlEasy = std::unique_ptr<CURL, TCurlEasyFree>;
using TCurlMulti = std::unique_ptr<CURLM, TCurlMultiFree>;

// curl_global_init must run before any handle is made and is not thread-safe itself, so call_once
// has the first caller on any thread run it exactly once.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one transfer, which the callbacks reach through libcurl's user pointer. Sink points at
// the caller's sink, which lives for the whole call. Received never exceeds MaxBytes, since it
// only grows by blocks that fit.
struct TTransfer {
    const IHttpClient::TSink* Sink = nullptr;
    std::size_t MaxBytes = 0;
    std::size_t Received = 0;
    TClock::time_point LastActivity;
    bool Failed = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<TTransfer*>(user);
    const std::size_t bytes = size * count;
    transfer.LastActivity = TClock::now();
    // Compared against the remainder, so no sum can overflow and the subtraction never wraps.
    // Example: with MaxBytes 100 and Received 90, a block of 20 exceeds the 10 left and fails.
    if (bytes > transfer.MaxBytes - transfer.Received) {
        transfer.Failed = true;
        return 0; // aborts with CURLE_WRITE_ERROR
    }
    transfer.Received += bytes;
    // A sink that refuses a block ends the transfer the same way the cap does.
    if (!(*transfer.Sink)(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), bytes))) {
        transfer.Failed = true;
        return 0;
    }
    return bytes;
}

// Headers count as activity too, so a slow header block or redirect does not trip the read
// time-out.
std::size_t WriteHeader(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<TTransfer*>(user)->LastActivity = TClock::now();
    return size * count;
}

} // namespace

// The multi interface lets us watch the gap between received bytes ourselves: libcurl's own
// low-speed limit only counts whole seconds.
bool TCurlHttpClient::Transfer(std::string_view url, int timeoutMs, std::size_t maxBytes,
                               std::stop_token stop, const TSink& sink) {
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
    TTransfer transfer{&sink, maxBytes, 0, TClock::now(), false};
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
    // The connect time-out is never shorter than kConnectTimeoutMs, even when the caller's read
    // time-out is.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(timeoutMs, kConnectTimeoutMs)));
    // A body whose size libcurl knows in advance to be over the cap fails early; WriteBody
    // enforces the cap on the bytes that actually arrive.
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
        // Refreshing the stamp while nothing has been sent keeps the connect phase from counting
        // toward the read gap.
        if (pretransfer == 0) {
            transfer.LastActivity = now;
        } else if (now - transfer.LastActivity > timeout) {
            ok = false;
            break;
        }
        // The 50 ms wait bounds how late a stop request or a time-out is noticed.
        if (curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr) != CURLM_OK) {
            ok = false;
            break;
        }
    }
    CURLcode result = CURLE_OK;
    if (ok) {
        int pending = 0;
        // Counts as failure unless a done message for this handle reports success.
        result = CURLE_RECV_ERROR;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
                result = message->data.result;
            }
        }
    }
    // Removed before the unique_ptrs clean up both handles, and before transfer, which the
    // callbacks point at, leaves scope.
    curl_multi_remove_handle(multi.get(), h);
    return ok && result == CURLE_OK && !transfer.Failed;
}
