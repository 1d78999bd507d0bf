/*
 * Keeps the "Played Songs" list as one flat vector in which a header item names a station and the
 * song items after it were heard there. Add appends a header whenever the station differs from the
 * last header's, then a song line built from album and title. It drops a song whose line repeats
 * the last item. LookupText reads the lookup text back for a song index. LocalTimeText gives the
 * default time detail for Add.
 */
#include "player/UPlayedSongs.h"

#include <cstdio>
#include <ctime>

// Builds "hh:mm" in local time; when the conversion fails the text is "00:00" instead. For
// example, 9:05 in the morning gives "09:05".
std::string LocalTimeText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return "00:00";
    }
    char text[8];
    // Five characters and the terminating null fit the eight-byte buffer; the modulo keeps each
    // field to at most two digits.
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour % 100, local.tm_min % 100);
    return text;
}

int TPlayedSongs::Add(std::string_view station, std::string_view title, std::string_view album,
                      std::string_view url, std::string_view time) {
    // Returns before any header is written, so a skipped song never leaves an empty station group
    // behind.
    if (album == station) {
        return 0;
    }
    int added = 0;
    if (!FHasHeader || station != FLastStation) {
        FItems.push_back({TPlayedSongKind::pkHeader, std::string(station), {}, {}});
        FLastStation = std::string(station);
        FHasHeader = true;
        ++added;
    }
    std::string line(album);
    if (!title.empty()) {
        line += " - ";
        line += title;
    }
    // Compares only with the last item, so the same song with another in between is listed twice.
    // Right after a new header, the item compared is that header. For example, Add("A","T","X",…)
    // on an empty list returns 2, and the same call again returns 0.
    if (!FItems.empty() && FItems.back().Text == line) {
        return added;
    }
    FItems.push_back(
        {TPlayedSongKind::pkSong, std::move(line), std::string(time), std::string(url)});
    return added + 1;
}

std::string TPlayedSongs::LookupText(int index) const {
    // The index comes from the list view as a signed int, so negative and past-the-end indices
    // give an empty string, as headers do.
    if (index < 0 || static_cast<std::size_t>(index) >= FItems.size() ||
        FItems[static_cast<std::size_t>(index)].Kind != TPlayedSongKind::pkSong) {
        return {};
    }
    return FItems[static_cast<std::size_t>(index)].Url;
}
