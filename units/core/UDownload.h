#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// HTTP(S) downloads for the update check, logos, playlists and the information services.
// Blocking; call from a worker thread (a background task), never the UI thread. Failures are
// reported by the result only: false or an empty text.
//
// Every download: GET with user agent "Tunelark/0.1"; http and https only, also across
// redirects (at most kMaxRedirects); certificates and host names are checked; an HTTP error
// status (400 and above) fails; a reply body larger than maxBytes fails. timeoutMs is a read
// time-out: once connected, the download fails when no byte arrives for that long (a slow but
// steady reply never times out). Connecting has its own limit of at least kConnectTimeoutMs.
// A stop requested on stop ends the download within about 50 ms, as a failure.

inline constexpr int kDownloadTimeoutMs = 2000;
inline constexpr int kConnectTimeoutMs = 5000;
inline constexpr long kMaxRedirects = 5;
inline constexpr std::size_t kMaxDownloadBytes = std::size_t{64} * 1024 * 1024;

// A downloaded picture (logo or artist picture) of this many bytes or fewer is a failed download.
inline constexpr std::size_t kFailedPictureMaxBytes = 1024;
[[nodiscard]] constexpr bool IsEnoughPictureData(std::size_t bytes) {
    return bytes > kFailedPictureMaxBytes;
}
// A picture download (logo, artist picture) takes at most this many bytes and this long in all,
// however steadily the bytes come.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{4} * 1024 * 1024;
inline constexpr int kMaxPictureDownloadMs = 20000;

// The HTTP client behind every download below. The platform installs one at start-up (libcurl);
// tests of code above it may install a fake. Any thread may call Transfer at the same time.
class IHttpClient {
public:
    // Receives each piece of the body in order; false aborts the transfer as a failure.
    using TSink = std::function<bool(std::span<const std::uint8_t>)>;

    virtual ~IHttpClient() = default;
    // One GET under the rules above; true once the whole body went to sink.
    [[nodiscard]] virtual bool Transfer(std::string_view url, int timeoutMs, std::size_t maxBytes,
                                        std::stop_token stop, const TSink& sink) = 0;
};

// Stops every download in progress (any thread), as a stop on its own token would: the program's
// end does not wait for a slow server. Downloads started afterwards run as usual.
void StopRunningDownloads();

// Installs the client used from now on; nullptr removes it, and every download then fails.
// Downloads already running keep the client they started with.
void SetHttpClient(std::shared_ptr<IHttpClient> client);
[[nodiscard]] std::shared_ptr<IHttpClient> GetHttpClient();

// The body replaces the contents of body; on failure body is left empty.
[[nodiscard]] bool DownloadStream(std::string_view url, std::string& body,
                                  int timeoutMs = kDownloadTimeoutMs,
                                  std::size_t maxBytes = kMaxDownloadBytes,
                                  std::stop_token stop = {});
[[nodiscard]] bool DownloadStream(std::string_view url, std::vector<std::uint8_t>& body,
                                  int timeoutMs = kDownloadTimeoutMs,
                                  std::size_t maxBytes = kMaxDownloadBytes,
                                  std::stop_token stop = {});

// The body as UTF-8 text: a body that is valid UTF-8 is kept, anything else is read as
// Windows-1252. Empty on any failure.
[[nodiscard]] std::string DownloadText(std::string_view url, int timeoutMs = kDownloadTimeoutMs,
                                       std::size_t maxBytes = kMaxDownloadBytes,
                                       std::stop_token stop = {});

// A picture: fails within kMaxPictureBytes and kMaxPictureDownloadMs, and as soon as the first
// bytes show no PNG, JPEG, GIF, WebP or BMP picture of at most kMaxPicturePixels pixels
// (core/UImageHeader.h), so an oversized picture is never downloaded whole, let alone decoded.
// Also fails for kFailedPictureMaxBytes or fewer. On failure body is left empty.
[[nodiscard]] bool DownloadPicture(std::string_view url, std::vector<std::uint8_t>& body,
                                   std::stop_token stop = {});
// The same checks (but the least size) into a file, as DownloadToFile.
[[nodiscard]] bool DownloadPictureToFile(std::string_view url, const std::filesystem::path& path,
                                         std::stop_token stop = {});

// Writes the body to a temporary file beside path and renames it over path only once the whole
// body has arrived and is on disk. On failure path is untouched and no temporary file remains.
[[nodiscard]] bool DownloadToFile(std::string_view url, const std::filesystem::path& path,
                                  int timeoutMs = kDownloadTimeoutMs,
                                  std::size_t maxBytes = kMaxDownloadBytes,
                                  std::stop_token stop = {});
