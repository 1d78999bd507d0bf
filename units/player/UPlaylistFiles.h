#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Readers of ".m3u" and ".pls" playlists: the stream addresses they list, in order. The parsers
// are pure (any thread); the readers download and block, so they run on a worker.

// The entries of a playlist text (core/UPlaylist: the content decides the format, so both read
// any kind). Relative entries are resolved against baseUrl, or dropped without one; local paths
// are skipped.
[[nodiscard]] std::vector<std::string> ParseM3UList(std::string_view text,
                                                    std::string_view baseUrl = {});
[[nodiscard]] std::vector<std::string> ParsePLSList(std::string_view text,
                                                    std::string_view baseUrl = {});

// Download the playlist (2000 ms read time-out, 10 s and 1 MiB in all) and replace list with its
// entries, relative ones resolved against url; a failed download gives an empty list.
void ReadM3UList(std::string_view url, std::vector<std::string>& list);
void ReadPLSList(std::string_view url, std::vector<std::string>& list);

// A playlist on disk (".m3u", ".m3u8", ".pls", ".asx", ".xspf", or any file whose content is a
// playlist): its entries, web addresses and absolute local paths ("file://" ones as paths);
// nullopt when the file is not a playlist (an audio file) or cannot be read. Reads at most
// 1 MiB; blocks on the disk only.
[[nodiscard]] std::optional<std::vector<std::string>>
ReadLocalPlaylist(const std::filesystem::path& file);
