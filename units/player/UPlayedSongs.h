#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The songs heard since the program started, grouped by station: the model behind the
// "Played Songs" window. Lives only while the program runs. UI thread.

enum class TPlayedSongKind : std::uint8_t { pkHeader, pkSong };

struct TPlayedSong {
    TPlayedSongKind Kind = TPlayedSongKind::pkSong;
    // Header: the station name. Song: artist, or "artist - title".
    std::string Text;
    // Song: local time it was added, "hh:nn"; empty for a header.
    std::string Detail;
    // Song: the track lookup text ("Artist+Title"); empty for a header.
    std::string Url;
};

// "hh:nn" (24-hour clock, two digits each) of a moment in local time.
[[nodiscard]] std::string LocalTimeText(std::chrono::system_clock::time_point when);

class TPlayedSongs {
public:
    // Adds a song heard on station. album is the artist. Nothing is added when the artist equals
    // the station name (the stream gave no artist). A header precedes the song whenever the
    // station differs from the last header's, so switching away and back adds a second header.
    // The same line twice in a row gives one song item. time is the "hh:nn" detail text.
    // Returns how many items were appended (0, 1 or 2).
    int Add(std::string_view station, std::string_view title, std::string_view album,
            std::string_view url, std::string_view time);
    int Add(std::string_view station, std::string_view title, std::string_view album,
            std::string_view url) {
        return Add(station, title, album, url, LocalTimeText(std::chrono::system_clock::now()));
    }

    [[nodiscard]] const std::vector<TPlayedSong>& Items() const { return FItems; }
    [[nodiscard]] const std::string& LastStation() const { return FLastStation; }

    // What a double click on item index looks up in the store: the song's lookup text; empty for a
    // header, an index out of range or a song without one.
    [[nodiscard]] std::string LookupText(int index) const;

private:
    std::vector<TPlayedSong> FItems;
    std::string FLastStation;
    bool FHasHeader = false;
};
