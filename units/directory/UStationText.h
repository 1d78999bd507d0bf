#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/UTypes.h"

// What the directory reads out of station addresses, frequencies and stream titles. Pure
// functions; any thread.

// 0 or 86,000,000 ... 108,000,000 Hz inclusive.
[[nodiscard]] bool IsFMFrequency(std::int64_t hz);
[[nodiscard]] TItemType MediaType(std::string_view url, std::string_view contentType);
// Without caseSensitive, letters of both are compared case-folded (FoldCase: Latin, Greek,
// Cyrillic and Armenian), so a search for "москва" finds "Москва".
[[nodiscard]] bool ContainsText(std::string_view sub, std::string_view text, bool caseSensitive);

// Splits "Artist - Title". bare false: text is a raw metadata string holding StreamTitle='...';
void SplitStreamTitle(std::string_view text, std::string& artist, std::string& title, bool bare);
