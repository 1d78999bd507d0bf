#pragma once

#include <string>
#include <string_view>
#include <vector>

// Readers of ".m3u" and ".pls" playlists: the stream addresses they list, in order. The parsers
// are pure (any thread); the readers download and block, so they run on a worker.

// Every line holding "http://" or "https://" (in any case) gives the text from there to the end of
// the line; other lines (comments, "#EXTINF", local paths) are skipped.
[[nodiscard]] std::vector<std::string> ParseM3UList(std::string_view text);

// "File1" … "FileN" values that are not empty, N being "NumberOfEntries" (keys in any case, first
// occurrence wins; a count that is not a plain decimal number reads as 0). Lines end at CR LF when
// the text holds one, otherwise at LF. N is capped at the number of lines.
[[nodiscard]] std::vector<std::string> ParsePLSList(std::string_view text);

// Download the playlist (2000 ms read time-out, 10 s and 1 MiB in all) and replace list with its
// entries; a failed download gives an empty list.
void ReadM3UList(std::string_view url, std::vector<std::string>& list);
void ReadPLSList(std::string_view url, std::vector<std::string>& list);
