#include "player/UArtistPictures.h"

void TArtistPictures::NewSong(TArtistPictureRequest song, TTrackLookupSettings settings) {
    FPending.request_stop();
    FPending = std::stop_source();
    StartArtistPictureTask(
        std::move(song),
        [this, token = FLifetime.Token()](const TArtistPictureRequest& request,
                                          std::vector<std::uint8_t> bytes) {
            (void)token.Run([&] { FOnPicture(request, std::move(bytes)); });
        },
        std::move(settings), FPending.get_token());
}
