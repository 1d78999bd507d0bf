#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/UIniFile.h"

// Track and artist lookup: the artist picture from the last.fm web service and the store page
// of a song from the iTunes Search service.
//
// Every reply is outside data: a malformed, oddly typed, oversized or hostile reply gives an
// empty result, never more. Every outside text placed into a request address is percent-encoded,
// and only http(s) addresses ever come out of a reply.

// One search result; each field is read from the JSON member of the same name, a missing or
// unreadable member giving "", 0 or 0.0.
struct TItunesRecord {
    std::string wrapperType;
    std::string kind;
    std::int64_t artistId = 0;
    std::int64_t collectionId = 0;
    std::int64_t trackId = 0;
    std::string artistName;
    std::string collectionName;
    std::string trackName;
    std::string collectionCensoredName;
    std::string trackCensoredName;
    std::string artistViewUrl;
    std::string collectionViewUrl;
    std::string trackViewUrl;
    std::string previewUrl;
    std::string artworkUrl30;
    std::string artworkUrl60;
    std::string artworkUrl100;
    float collectionPrice = 0.0F;
    float trackPrice = 0.0F;
    std::string releaseDate;
    std::string collectionExplicitness;
    std::string trackExplicitness;
    std::int64_t discCount = 0;
    std::int64_t discNumber = 0;
    std::int64_t trackCount = 0;
    std::int64_t trackNumber = 0;
    std::int64_t trackTimeMillis = 0;
    std::string country;
    std::string currency;
    std::string primaryGenreName;
    std::string radioStationUrl;
};
using TItunesArray = std::vector<TItunesRecord>;

// Hosts and keys, from the "Services" settings. An empty host or an empty last.fm key switches
// that lookup off.
struct TTrackLookupSettings {
    std::string ItunesHost;
    std::string LastFmHost;
    std::string LastFmApiKey;
    std::string ItunesAffiliateToken;
};
[[nodiscard]] TTrackLookupSettings ReadTrackLookupSettings(const TIniFile& ini);

// Replies larger than this are refused (a search reply is a few tens of KB).
inline constexpr std::size_t kMaxLookupReplyBytes = std::size_t{1024} * 1024;
// Search results read from one reply at most.
inline constexpr std::size_t kMaxItunesResults = 200;

// Request addresses; empty when the service is switched off.
// term is a track lookup text ("Artist+Title": "+" stands for a blank and is kept, everything
// else is percent-encoded).
[[nodiscard]] std::string ItunesSearchUrl(const TTrackLookupSettings& settings,
                                          std::string_view term, std::string_view country);
// Only the part of artist before " / " is looked up.
[[nodiscard]] std::string ArtistInfoUrl(const TTrackLookupSettings& settings,
                                        std::string_view artist);

// Reply readers (any thread, no network).
[[nodiscard]] TItunesArray ParseItunesReply(std::string_view body);
// The picture address of an artist.getinfo reply: the "#text" of the last image with a non-empty
// "size"; empty when the bio says the name is not an artist, when that address holds
// "lastfm_bad_tag" or is not an http(s) address, and for anything malformed.
[[nodiscard]] std::string ParseArtistImageUrl(std::string_view body);
// trackViewUrl of the first result of kind "song" with an http(s) track link; empty when none.
[[nodiscard]] std::string FirstSongUrl(const TItunesArray& results);
// The store country for a language code: "en" gives "us", others stay.
[[nodiscard]] std::string ItunesCountry(std::string_view languageCode);

// Network look-ups. They block for up to a few seconds: worker threads only.
// results is replaced; empty on any failure. Returns !results.empty().
bool SearchItunes(const TTrackLookupSettings& settings, std::string_view term,
                  TItunesArray& results, std::string_view country);
[[nodiscard]] std::string GetArtistImageUrl(const TTrackLookupSettings& settings,
                                            std::string_view artist, std::stop_token stop = {});
// The store page of the first song found for a lookup text; empty when nothing matches.
[[nodiscard]] std::string FindSongUrl(const TTrackLookupSettings& settings,
                                      std::string_view searchString, std::string_view language);

// UI thread. "Find Song in iTunes": searches on a background task (settings from the settings
// file, country from the user's language) and opens the first song's store page with open
// (the desktop's default handler unless given). Nothing happens for an empty text or no match.
void FindSongInItunes(const std::string& searchString,
                      std::function<void(const std::string&)> open = {});

// The song an artist picture is fetched for, captured when its title arrived so that the
// played-songs entry gets this song's data even when later titles arrived meanwhile.
struct TArtistPictureRequest {
    std::string Artist;
    std::string Title;
    std::string Station;
    std::string SearchString;
};
// UI thread. Starts the artist-picture task: in the background the picture address is looked up
// and the picture downloaded (DownloadPicture: bounded in bytes, time and pixels); finish then
// runs on the UI thread (not once the program is terminating) with the request and the picture
// bytes, empty when there is no picture (no key, no address, a failed or refused download) or
// the task was stopped through stop, which ends its look-up or download within moments.
// Decoding is the caller's.
void StartArtistPictureTask(
    TArtistPictureRequest request,
    std::function<void(const TArtistPictureRequest&, std::vector<std::uint8_t>)> finish,
    TTrackLookupSettings settings, std::stop_token stop = {});
