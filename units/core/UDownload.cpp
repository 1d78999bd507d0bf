#include "core/UDownload.h"

#include <mutex>
#include <utility>

#include "core/UAtomicFile.h"
#include "core/UText.h"
#include "core/UUrl.h"

namespace {

std::mutex& ClientLock() {
    static std::mutex lock;
    return lock;
}
std::shared_ptr<IHttpClient>& InstalledClient() {
    static std::shared_ptr<IHttpClient> client;
    return client;
}

bool Transfer(std::string_view url, int timeoutMs, std::size_t maxBytes, std::stop_token stop,
              const IHttpClient::TSink& sink) {
    const auto client = GetHttpClient();
    if (!client || url.empty() || !HasScheme(url)) {
        return false;
    }
    return client->Transfer(url, timeoutMs, maxBytes, std::move(stop), sink);
}

} // namespace

void SetHttpClient(std::shared_ptr<IHttpClient> client) {
    std::lock_guard guard(ClientLock());
    InstalledClient() = std::move(client);
}

std::shared_ptr<IHttpClient> GetHttpClient() {
    std::lock_guard guard(ClientLock());
    return InstalledClient();
}

bool DownloadStream(std::string_view url, std::string& body, int timeoutMs, std::size_t maxBytes,
                    std::stop_token stop) {
    body.clear();
    const bool ok = Transfer(
        url, timeoutMs, maxBytes, std::move(stop), [&body](std::span<const std::uint8_t> piece) {
            body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            return true;
        });
    if (!ok) {
        body.clear();
    }
    return ok;
}

bool DownloadStream(std::string_view url, std::vector<std::uint8_t>& body, int timeoutMs,
                    std::size_t maxBytes, std::stop_token stop) {
    body.clear();
    const bool ok = Transfer(url, timeoutMs, maxBytes, std::move(stop),
                             [&body](std::span<const std::uint8_t> piece) {
                                 body.insert(body.end(), piece.begin(), piece.end());
                                 return true;
                             });
    if (!ok) {
        body.clear();
    }
    return ok;
}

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
    if (url.empty() || !HasScheme(url) || path.empty()) {
        return false;
    }
    TAtomicFile file(path);
    if (!file.IsOpen()) {
        return false;
    }
    const bool ok =
        Transfer(url, timeoutMs, maxBytes, std::move(stop),
                 [&file](std::span<const std::uint8_t> piece) { return file.Write(piece); });
    return ok && file.Commit();
}
