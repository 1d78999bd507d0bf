/*
 * Turns typed, pasted or dropped text into an address for the player. AddressFromText does the
 * checks and the rewriting. ClipboardAddress first demands a scheme, a DAB address or an absolute
 * path. DroppedAddress walks the lines of each drop text and returns the first line that
 * AddressFromText accepts.
 */
#include "player/UAddressInput.h"

#include <algorithm>
#include <cctype>

#include "core/UStrings.h"
#include "core/UUrl.h"

namespace {

// Lines of a drop looked at; a file manager puts one line a file.
constexpr std::size_t kMaxDropLines = 64;

// Bytes up to 0x20 cover space, tab and line breaks, so any multi-line text is rejected here.
bool HasControlOrBlank(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

// A host name with an optional port and path: letters, digits, '-' and at least one '.' before
// the first '/' or ':'.
bool LooksLikeHost(std::string_view text) {
    // Example: "radio.example:8000/live" gives the host "radio.example"; "localhost:8000" has no
    // dot and is refused.
    const std::string_view host = text.substr(0, text.find_first_of(":/?#"));
    if (host.empty() || host.find('.') == std::string_view::npos || host.front() == '.' ||
        host.back() == '.') {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 upward let UTF-8 host names through.
        return std::isalnum(byte) != 0 || c == '-' || c == '.' || byte >= 0x80;
    });
}

bool IsDabAddress(std::string_view text) {
    return StartsWithNoCase(text, "dab:");
}

} // namespace

std::string AddressFromText(std::string_view text) {
    text = TrimBlanks(text);
    if (text.empty() || text.size() > kMaxAddressBytes || HasControlOrBlank(text)) {
        return {};
    }
    // Tested before HasScheme, which a "file:" address would also pass.
    if (StartsWithNoCase(text, "file:")) {
        return FileUrlPath(text);
    }
    if (HasScheme(text) || IsDabAddress(text) || text.front() == '/') {
        return std::string(text);
    }
    if (LooksLikeHost(text)) {
        std::string address = "http://" + std::string(text);
        return address.size() <= kMaxAddressBytes ? address : std::string();
    }
    return {};
}

std::string ClipboardAddress(std::string_view text) {
    const std::string_view trimmed = TrimBlanks(text);
    // Keeps bare host names and ordinary words from being offered as addresses.
    if (!HasScheme(trimmed) && !IsDabAddress(trimmed) && !trimmed.starts_with('/')) {
        return {};
    }
    return AddressFromText(trimmed);
}

std::string DroppedAddress(std::string_view uriList, std::string_view plainText) {
    for (std::string_view text : {uriList, plainText}) {
        std::size_t lines = 0;
        // The line count restarts for each text, and comment and overlong lines count toward it
        // too.
        while (!text.empty() && lines++ < kMaxDropLines) {
            const std::size_t end = text.find('\n');
            const std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            // Comments belong to uri-lists; a station address never starts with '#'.
            if (line.size() > kMaxAddressBytes + 2 || TrimBlanks(line).starts_with('#')) {
                continue;
            }
            if (std::string address = AddressFromText(line); !address.empty()) {
                return address;
            }
        }
    }
    return {};
}
