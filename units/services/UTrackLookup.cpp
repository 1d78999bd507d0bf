#include "services/UTrackLookup.h"

#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/UAnonymousThread.h"
#include "core/UDownload.h"
#include "core/ULanguage.h"
#include "core/UServiceHosts.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "core/UShell.h"
#include "core/UStrings.h"
#include "core/UUrl.h"

namespace {

using TJson = nlohmann::json;

[[nodiscard]] std::string Text(const TJson& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || !member->is_string()) {
        return {};
    }
    return member->get<std::string>();
}

[[nodiscard]] std::int64_t Integer(const TJson& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end()) {
        return 0;
    }
    if (member->is_number_unsigned()) {
        const auto value = member->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? 0
                   : static_cast<std::int64_t>(value);
    }
    if (member->is_number_integer()) {
        return member->get<std::int64_t>();
    }
    return 0;
}

[[nodiscard]] float Price(const TJson& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || !member->is_number()) {
        return 0.0F;
    }
    const double value = member->get<double>();
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
        return 0.0F;
    }
    return static_cast<float>(value);
}

[[nodiscard]] TJson ParseObject(std::string_view body) {
    TJson document = TJson::parse(body, nullptr, false);
    if (!document.is_object()) {
        return TJson::object();
    }
    return document;
}

[[nodiscard]] bool IsWebAddress(std::string_view text) {
    return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

// A track lookup text keeps "+" as the blank of a query; a real blank becomes "+" too.
[[nodiscard]] std::string EncodeSearchTerm(std::string_view term) {
    std::string result;
    result.reserve(term.size());
    for (const char c : term) {
        if (c == '+' || c == ' ') {
            result += '+';
        } else {
            result += UrlEncode(std::string_view(&c, 1));
        }
    }
    return result;
}

[[nodiscard]] TItunesRecord ReadRecord(const TJson& item) {
    TItunesRecord record;
    if (!item.is_object()) {
        return record;
    }
    record.wrapperType = Text(item, "wrapperType");
    record.kind = Text(item, "kind");
    record.artistId = Integer(item, "artistId");
    record.collectionId = Integer(item, "collectionId");
    record.trackId = Integer(item, "trackId");
    record.artistName = Text(item, "artistName");
    record.collectionName = Text(item, "collectionName");
    record.trackName = Text(item, "trackName");
    record.collectionCensoredName = Text(item, "collectionCensoredName");
    record.trackCensoredName = Text(item, "trackCensoredName");
    record.artistViewUrl = Text(item, "artistViewUrl");
    record.collectionViewUrl = Text(item, "collectionViewUrl");
    record.trackViewUrl = Text(item, "trackViewUrl");
    record.previewUrl = Text(item, "previewUrl");
    record.artworkUrl30 = Text(item, "artworkUrl30");
    record.artworkUrl60 = Text(item, "artworkUrl60");
    record.artworkUrl100 = Text(item, "artworkUrl100");
    record.collectionPrice = Price(item, "collectionPrice");
    record.trackPrice = Price(item, "trackPrice");
    record.releaseDate = Text(item, "releaseDate");
    record.collectionExplicitness = Text(item, "collectionExplicitness");
    record.trackExplicitness = Text(item, "trackExplicitness");
    record.discCount = Integer(item, "discCount");
    record.discNumber = Integer(item, "discNumber");
    record.trackCount = Integer(item, "trackCount");
    record.trackNumber = Integer(item, "trackNumber");
    record.trackTimeMillis = Integer(item, "trackTimeMillis");
    record.country = Text(item, "country");
    record.currency = Text(item, "currency");
    record.primaryGenreName = Text(item, "primaryGenreName");
    record.radioStationUrl = Text(item, "radioStationUrl");
    return record;
}

} // namespace

TTrackLookupSettings ReadTrackLookupSettings(const TIniFile& ini) {
    return {ReadSetting(ini, kSettingItunesHost), ReadSetting(ini, kSettingLastFmHost),
            ReadSetting(ini, kSettingLastFmApiKey), ReadSetting(ini, kSettingItunesAffiliateToken)};
}

std::string ItunesSearchUrl(const TTrackLookupSettings& settings, std::string_view term,
                            std::string_view country) {
    std::string query = "/search?term=" + EncodeSearchTerm(term) + "&media=music";
    if (!settings.ItunesAffiliateToken.empty()) {
        query += "&at=" + UrlEncode(settings.ItunesAffiliateToken);
    }
    query += "&country=" + UrlEncode(country);
    return ServiceAddress(settings.ItunesHost, query);
}

std::string ArtistInfoUrl(const TTrackLookupSettings& settings, std::string_view artist) {
    if (artist.empty() || settings.LastFmApiKey.empty()) {
        return {};
    }
    if (const std::size_t slash = artist.find(" / "); slash != std::string_view::npos) {
        artist = artist.substr(0, slash);
    }
    if (artist.empty()) {
        return {};
    }
    return ServiceAddress(settings.LastFmHost,
                          "/2.0/?method=artist.getinfo&artist=" + UrlEncode(artist) +
                              "&api_key=" + UrlEncode(settings.LastFmApiKey) + "&format=json");
}

TItunesArray ParseItunesReply(std::string_view body) {
    TItunesArray results;
    try {
        const TJson document = ParseObject(body);
        const std::int64_t count = Integer(document, "resultCount");
        const auto list = document.find("results");
        if (count <= 0 || list == document.end() || !list->is_array()) {
            return results;
        }
        const std::size_t n = std::min<std::size_t>(
            {static_cast<std::size_t>(std::min<std::int64_t>(count, kMaxItunesResults)),
             list->size(), kMaxItunesResults});
        results.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            results.push_back(ReadRecord((*list)[i]));
        }
    } catch (const std::exception&) {
        results.clear();
    }
    return results;
}

std::string ParseArtistImageUrl(std::string_view body) {
    std::string result;
    try {
        const TJson document = ParseObject(body);
        const auto artist = document.find("artist");
        if (artist == document.end() || !artist->is_object()) {
            return {};
        }
        std::string summary;
        if (const auto bio = artist->find("bio"); bio != artist->end() && bio->is_object()) {
            summary = std::string(TrimBlanks(Text(*bio, "summary")));
        }
        for (const char* notAnArtist : {"Not an artist", "incorrect tag", "exact spelling"}) {
            if (summary.find(notAnArtist) != std::string::npos) {
                return {};
            }
        }
        const auto images = artist->find("image");
        if (images == artist->end() || !images->is_array()) {
            return {};
        }
        for (const TJson& image : *images) {
            if (!image.is_object() || Text(image, "size").empty()) {
                continue;
            }
            result = Text(image, "#text");
            if (result.find("lastfm_bad_tag") != std::string::npos) {
                result.clear();
            }
        }
    } catch (const std::exception&) {
        // Whatever was read before the error stands.
    }
    return IsWebAddress(result) ? result : std::string();
}

std::string FirstSongUrl(const TItunesArray& results) {
    for (const TItunesRecord& record : results) {
        if (record.kind == "song" && IsWebAddress(record.trackViewUrl)) {
            return record.trackViewUrl;
        }
    }
    return {};
}

std::string ItunesCountry(std::string_view languageCode) {
    return languageCode == "en" ? std::string("us") : std::string(languageCode);
}

bool SearchItunes(const TTrackLookupSettings& settings, std::string_view term,
                  TItunesArray& results, std::string_view country) {
    results.clear();
    const std::string url = ItunesSearchUrl(settings, term, country);
    if (url.empty()) {
        return false;
    }
    results = ParseItunesReply(DownloadText(url, kDownloadTimeoutMs, kMaxLookupReplyBytes));
    return !results.empty();
}

std::string GetArtistImageUrl(const TTrackLookupSettings& settings, std::string_view artist,
                              std::stop_token stop) {
    const std::string url = ArtistInfoUrl(settings, artist);
    if (url.empty()) {
        return {};
    }
    return ParseArtistImageUrl(
        DownloadText(url, kDownloadTimeoutMs, kMaxLookupReplyBytes, std::move(stop)));
}

std::string FindSongUrl(const TTrackLookupSettings& settings, std::string_view searchString,
                        std::string_view language) {
    if (searchString.empty()) {
        return {};
    }
    TItunesArray results;
    if (!SearchItunes(settings, searchString, results, ItunesCountry(language))) {
        return {};
    }
    return FirstSongUrl(results);
}

void FindSongInItunes(const std::string& searchString,
                      std::function<void(const std::string&)> open) {
    if (searchString.empty()) {
        return;
    }
    if (!open) {
        open = [](const std::string& url) { ShellOpen(url); };
    }
    auto found = std::make_shared<std::string>();
    TAnonymousThread<bool>::Create(
        [found, settings = ReadTrackLookupSettings(GetIniFile()), searchString] {
            *found = FindSongUrl(settings, searchString, GetLanguage());
            return !found->empty();
        },
        [found, open = std::move(open)](bool success) {
            if (success) {
                open(*found);
            }
        });
}

void StartArtistPictureTask(
    TArtistPictureRequest request,
    std::function<void(const TArtistPictureRequest&, std::vector<std::uint8_t>)> finish,
    TTrackLookupSettings settings, std::stop_token stop) {
    auto shared = std::make_shared<TArtistPictureRequest>(std::move(request));
    auto picture = std::make_shared<std::vector<std::uint8_t>>();
    auto done = std::make_shared<
        std::function<void(const TArtistPictureRequest&, std::vector<std::uint8_t>)>>(
        std::move(finish));
    TAnonymousThread<bool>::Create(
        [shared, picture, settings = std::move(settings), stop] {
            const std::string url = GetArtistImageUrl(settings, shared->Artist, stop);
            if (url.empty() || !DownloadPicture(url, *picture, stop) || stop.stop_requested()) {
                picture->clear();
            }
            return !picture->empty();
        },
        [shared, picture, done](bool) {
            if (*done) {
                (*done)(*shared, std::move(*picture));
            }
        },
        [shared, done](const std::exception&) {
            if (*done) {
                (*done)(*shared, {});
            }
        });
}
