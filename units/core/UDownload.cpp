#include "core/UDownload.h"

#include <chrono>
#include <list>
#include <mutex>
#include <utility>

#include "core/UAtomicFile.h"
#include "core/UImageHeader.h"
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

// Every download in progress, so that StopRunningDownloads reaches those whose caller gave no
// stop token of its own.
struct TRunningDownloads {
    std::mutex Lock;
    std::list<std::stop_source*> Sources;
};
TRunningDownloads& Running() {
    static TRunningDownloads running;
    return running;
}

bool Transfer(std::string_view url, int timeoutMs, std::size_t maxBytes, std::stop_token stop,
              const IHttpClient::TSink& sink) {
    const auto client = GetHttpClient();
    if (!client || url.empty() || !HasScheme(url)) {
        return false;
    }
    // Listed while it runs; the entry leaves the list before own goes.
    class TListed {
    public:
        explicit TListed(std::stop_source& source) {
            std::lock_guard guard(Running().Lock);
            FEntry = Running().Sources.insert(Running().Sources.end(), &source);
        }
        ~TListed() {
            std::lock_guard guard(Running().Lock);
            Running().Sources.erase(FEntry);
        }
        TListed(const TListed&) = delete;
        TListed& operator=(const TListed&) = delete;

    private:
        std::list<std::stop_source*>::iterator FEntry;
    };
    std::stop_source own;
    const TListed listed(own);
    const std::stop_callback follow(stop, [&own] { own.request_stop(); });
    return client->Transfer(url, timeoutMs, maxBytes, own.get_token(), sink);
}

// Watches the first bytes of a picture download and its time: false once the header shows no
// picture or one too large, or the time is up.
class TPictureGuard {
public:
    bool Accept(std::span<const std::uint8_t> piece) {
        if (std::chrono::steady_clock::now() > FDeadline) {
            return false;
        }
        if (FChecked) {
            return true;
        }
        // Enough of the start to reach a JPEG frame header behind its metadata segments.
        constexpr std::size_t kHeaderBytes = 256 * 1024;
        const std::size_t take = std::min(piece.size(), kHeaderBytes - FHead.size());
        FHead.insert(FHead.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
        const TImageHeader header = ReadImageHeader(FHead);
        if (header.Status == TImageHeader::TStatus::Incomplete && FHead.size() < kHeaderBytes) {
            return true;
        }
        FChecked = true;
        FHead = {};
        return header.Status == TImageHeader::TStatus::Known &&
               header.Pixels() <= kMaxPicturePixels;
    }
    // Called once the body is complete: a picture whose header never completed fails.
    [[nodiscard]] bool Passed() const { return FChecked; }

private:
    std::chrono::steady_clock::time_point FDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxPictureDownloadMs);
    std::vector<std::uint8_t> FHead;
    bool FChecked = false;
};

} // namespace

void StopRunningDownloads() {
    std::lock_guard guard(Running().Lock);
    for (std::stop_source* source : Running().Sources) {
        source->request_stop();
    }
}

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

bool DownloadPicture(std::string_view url, std::vector<std::uint8_t>& body, std::stop_token stop) {
    body.clear();
    TPictureGuard guard;
    const bool ok = Transfer(url, kDownloadTimeoutMs, kMaxPictureBytes, std::move(stop),
                             [&body, &guard](std::span<const std::uint8_t> piece) {
                                 if (!guard.Accept(piece)) {
                                     return false;
                                 }
                                 body.insert(body.end(), piece.begin(), piece.end());
                                 return true;
                             });
    if (!ok || !guard.Passed() || !IsEnoughPictureData(body.size())) {
        body.clear();
        return false;
    }
    return true;
}

bool DownloadPictureToFile(std::string_view url, const std::filesystem::path& path,
                           std::stop_token stop) {
    if (url.empty() || !HasScheme(url) || path.empty()) {
        return false;
    }
    TAtomicFile file(path);
    if (!file.IsOpen()) {
        return false;
    }
    TPictureGuard guard;
    const bool ok = Transfer(url, kDownloadTimeoutMs, kMaxPictureBytes, std::move(stop),
                             [&](std::span<const std::uint8_t> piece) {
                                 return guard.Accept(piece) && file.Write(piece);
                             });
    return ok && guard.Passed() && file.Commit();
}
