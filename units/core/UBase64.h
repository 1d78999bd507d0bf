#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Base64 (RFC 4648, "+/" alphabet). Blanks and line breaks inside the text are skipped; the
// padding "=" is optional. Anything else that is not of the alphabet, or a length that cannot
// be Base64, gives nullopt. Any thread.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);
