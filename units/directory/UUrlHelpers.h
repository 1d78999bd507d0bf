#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/UTypes.h"

// Address, media-type and stream-title helpers shared by the player, the directory browser, the
// stream readers and the information services. Pure functions; any thread.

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

// 0 or 86,000,000 ... 108,000,000 Hz inclusive.
[[nodiscard]] bool IsFMFrequency(std::int64_t hz);
[[nodiscard]] TItemType MediaType(std::string_view url, std::string_view contentType);
// Without caseSensitive, letters of both are compared case-folded (FoldCase: Latin, Greek,
// Cyrillic and Armenian), so a search for "москва" finds "Москва".
[[nodiscard]] bool ContainsText(std::string_view sub, std::string_view text, bool caseSensitive);

// Splits "Artist - Title". bare false: text is a raw metadata string holding StreamTitle='...';
void SplitStreamTitle(std::string_view text, std::string& artist, std::string& title, bool bare);

// Percent-encodes every byte except the unreserved characters of RFC 3986.
[[nodiscard]] std::string UrlEncode(std::string_view text);

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool IsValidUtf8(std::string_view text);
// Reads bytes as Windows-1252 (the code page of older station servers) and returns UTF-8.
// The five byte values that code page leaves undefined map to the C1 control of that value.
[[nodiscard]] std::string Windows1252ToUtf8(std::string_view bytes);
// A reply body as text: valid UTF-8 is kept as it is, anything else is read as Windows-1252.
[[nodiscard]] std::string DecodeReplyText(std::string_view bytes);
