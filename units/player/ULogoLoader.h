#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/ULifetime.h"

// A station logo as it reaches the window: a local file, or the bytes of a picture fetched from a
// web address. Both empty: the built-in "Unknown" picture.
struct TStationLogo {
    std::string File;
    std::vector<std::uint8_t> Bytes;
};

// The one road from a station's logo reference to a picture on screen. A reference that is a
// local or cached file is shown at once; a missing cached logo (from the station-database
// server) or a web address is fetched on a background task and handed over when it arrives,
// unless the station changed (or was stopped) in between, so a slow logo server never delays
// the sound nor paints the wrong station.
//
// UI thread; the fetch runs on a worker and its result returns through the UI thread.
class TLogoLoader {
public:
    using TOnLogo = std::function<void(const TStationLogo& logo)>;

    // onLogo shows a logo; it runs on the UI thread, also from within Request.
    explicit TLogoLoader(TOnLogo onLogo) : FOnLogo(std::move(onLogo)) {}
    ~TLogoLoader() { Cancel(); }
    TLogoLoader(const TLogoLoader&) = delete;
    TLogoLoader& operator=(const TLogoLoader&) = delete;

    // The logo folder (with a trailing separator) and the station-database server host; an
    // empty server means no downloads of cached logos.
    void SetLogoDir(std::string dir) { FLogoDir = std::move(dir); }
    void SetLogoServer(std::string host) { FLogoServer = std::move(host); }

    // A new station was chosen: drops (and stops downloading) any logo still on its way, shows what
    // is at hand and starts a fetch where needed. Returns the reference to remember for the
    // station: the cached file when there is one, else thumbNail unchanged. onCached runs (UI
    // thread) with the cached file once a missing logo has been fetched for this station.
    std::string Request(std::string_view thumbNail,
                        std::function<void(const std::string& file)> onCached = {});
    // The station was stopped: a logo still on its way is dropped, and its download from a web
    // address stopped.
    void Cancel();
    // True while a fetch for the current station is on its way.
    [[nodiscard]] bool Pending() const;

private:
    // One fetch on its way; cancelled when the station changes. UI thread only.
    struct TFetch {
        bool Cancelled = false;
        std::stop_source Stop; // ends the download from a web address
        bool Done = false;
    };
    void Deliver(const std::shared_ptr<TFetch>& fetch, TStationLogo logo);

    TOnLogo FOnLogo;
    std::string FLogoDir;
    std::string FLogoServer;
    std::shared_ptr<TFetch> FFetch;
    // Last: ends first, so a fetch arriving during destruction does nothing.
    TLifetime FLifetime;
};
