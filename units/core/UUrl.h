#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Address helpers shared by the player, the directory browser, the stream readers and the
// information services. Pure functions; any thread.

// Longest address any entry point takes (command line, a second start, the media-player
// interface, the window): real stream addresses are far shorter, and a longer one would end up
// in the history, the settings file and every menu.
inline constexpr std::size_t kMaxAddressBytes = 8192;

// True when text contains "://".
[[nodiscard]] bool HasScheme(std::string_view text);
// 1-based position of the last occurrence of sub in text; 0 when none.
[[nodiscard]] int LastPos(std::string_view sub, std::string_view text);

// Splits an address. path is also an input: the base path that "./" and "../" addresses are
// resolved against. All other outputs start empty. Callers apply their own defaults.
void SplitUrl(std::string_view url, std::string& protocol, std::string& user, std::string& path,
              std::string& port, std::string& host, std::string& password);

// File extension of an address: from its last "." to the end, unless a ":" or "\" follows it.
[[nodiscard]] std::string UrlExtension(std::string_view url);

// Percent-encodes every byte except the unreserved characters of RFC 3986.
[[nodiscard]] std::string UrlEncode(std::string_view text);

// The local path of a "file:" address ("file:///a%20b.pls" → "/a b.pls"; the host may be empty
// or "localhost"); empty for another host, a relative path or an encoded NUL or '/'.
[[nodiscard]] std::string FileUrlPath(std::string_view url);

// reference resolved against the absolute address base ("scheme://authority/path"), as a browser
// does: "//host/x" takes base's scheme, "/x" its authority, "?q" its path, anything else is
// relative to base's directory with "." and ".." segments removed (never above the root). A
// reference with a scheme of its own is returned as it is. Empty when base has no scheme or
// reference is empty.
[[nodiscard]] std::string ResolveUrlReference(std::string_view base, std::string_view reference);
