#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

#include "core/ULifetime.h"
#include "services/UTrackLookup.h"

// The artist picture of each new song: looked up and downloaded in the background, then handed
// to the window (which decodes it) together with the song it belongs to. One download at a time:
// a new song stops the one before, which then hands over its song without a picture, so a title
// flood never piles up downloads. A picture arriving after this object is gone is dropped, and
// destroying it stops the download on its way. UI thread; the lookup runs on a background task.
class TArtistPictures {
public:
    // bytes are empty when there is no picture. Runs on the UI thread.
    using TOnPicture =
        std::function<void(const TArtistPictureRequest& song, std::vector<std::uint8_t> bytes)>;

    explicit TArtistPictures(TOnPicture onPicture) : FOnPicture(std::move(onPicture)) {}
    ~TArtistPictures() { FPending.request_stop(); }
    TArtistPictures(const TArtistPictures&) = delete;
    TArtistPictures& operator=(const TArtistPictures&) = delete;

    // A new song started; settings as read from the settings file now.
    void NewSong(TArtistPictureRequest song, TTrackLookupSettings settings);

private:
    TOnPicture FOnPicture;
    // Stops the task of the song before.
    std::stop_source FPending;
    // Last: ends first.
    TLifetime FLifetime;
};
