#include "player/ULogoLoader.h"

#include <filesystem>

#include "core/UAnonymousThread.h"
#include "core/UDownload.h"
#include "core/UUrl.h"
#include "player/ULogoCache.h"

namespace {

bool IsLocalFile(const std::string& name) {
    std::error_code error;
    return !name.empty() && !HasScheme(name) && std::filesystem::is_regular_file(name, error);
}

} // namespace

std::string TLogoLoader::Request(std::string_view thumbNail,
                                 std::function<void(const std::string& file)> onCached) {
    Cancel();
    const std::string reference(thumbNail);
    auto fetch = std::make_shared<TFetch>();
    std::string remembered = reference;
    if (HasScheme(reference)) {
        // A web logo fetched before is in the logo folder.
        const std::string cached = CachedWebLogo(reference, FLogoDir);
        if (!cached.empty()) {
            FOnLogo(TStationLogo{cached, {}});
            return reference;
        }
        FFetch = fetch;
        const TLifetimeToken token = FLifetime.Token();
        TAnonymousThread<bool>::Create([this, token, fetch, reference, dir = FLogoDir,
                                        stop = fetch->Stop.get_token()] {
            std::vector<std::uint8_t> bytes;
            (void)DownloadPicture(reference, bytes, stop); // empty when it failed or was stopped
            if (!bytes.empty()) {
                (void)StoreWebLogo(reference, dir, bytes);
            }
            token.PostValue(std::move(bytes), [this, fetch](std::vector<std::uint8_t> data) {
                if (data.empty()) {
                    fetch->Done = true;
                    return;
                }
                Deliver(fetch, TStationLogo{{}, std::move(data)});
            });
            return true;
        });
    } else if (!reference.empty()) {
        const std::string cached = ResolveLogo(reference, FLogoDir, "");
        if (cached.empty() && !FLogoServer.empty()) {
            FFetch = fetch;
            const TLifetimeToken token = FLifetime.Token();
            TAnonymousThread<bool>::Create([this, token, fetch, reference, dir = FLogoDir,
                                            server = FLogoServer, onCached = std::move(onCached)] {
                std::string path = ResolveLogo(reference, dir, server);
                token.PostValue(std::move(path), [this, fetch, onCached](std::string file) {
                    if (file.empty()) {
                        fetch->Done = true;
                        return;
                    }
                    if (!fetch->Cancelled && onCached) {
                        onCached(file);
                    }
                    Deliver(fetch, TStationLogo{std::move(file), {}});
                });
                return true;
            });
        }
        remembered = cached.empty() ? reference : cached;
    }
    // What is at hand now: a file, or the "Unknown" picture until a fetch brings the logo.
    FOnLogo(TStationLogo{IsLocalFile(remembered) ? remembered : std::string(), {}});
    return remembered;
}

void TLogoLoader::Deliver(const std::shared_ptr<TFetch>& fetch, TStationLogo logo) {
    fetch->Done = true;
    if (fetch->Cancelled) {
        return;
    }
    FOnLogo(logo);
}

void TLogoLoader::Cancel() {
    if (FFetch) {
        FFetch->Cancelled = true;
        FFetch->Stop.request_stop();
        FFetch.reset();
    }
}

bool TLogoLoader::Pending() const {
    return FFetch && !FFetch->Done;
}
