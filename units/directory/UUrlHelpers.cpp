#include "directory/UUrlHelpers.h"

#include <algorithm>

#include "core/UStrings.h"

namespace {

bool IsSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Base directory of a path: up to and including its last "/", or "/" when it has none.
std::string BaseDirectory(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return "/";
    }
    return std::string(path.substr(0, slash + 1));
}

// Fills user, password, host and port from "user:password@host:port".
void SplitAuthority(std::string_view authority, std::string& user, std::string& port,
                    std::string& host, std::string& password) {
    const auto at = authority.rfind('@');
    auto colon = authority.rfind(':');
    // A bracketed IPv6 literal holds colons of its own; only one after the "]" starts a port.
    const auto bracket = authority.rfind(']');
    if (colon != std::string_view::npos && bracket != std::string_view::npos && colon < bracket &&
        (at == std::string_view::npos || bracket > at)) {
        colon = std::string_view::npos;
    }
    const std::size_t hostStart = (at == std::string_view::npos) ? 0 : at + 1;
    if (colon != std::string_view::npos && (at == std::string_view::npos || colon > at)) {
        port = authority.substr(colon + 1);
        host = authority.substr(hostStart, colon - hostStart);
    } else {
        host = authority.substr(hostStart);
    }
    if (at != std::string_view::npos) {
        const std::string_view credentials = authority.substr(0, at);
        const auto split = credentials.find(':');
        if (split == std::string_view::npos) {
            user = credentials;
        } else {
            user = credentials.substr(0, split);
            password = credentials.substr(split + 1);
        }
    }
}

} // namespace

bool HasScheme(std::string_view text) {
    return text.find("://") != std::string_view::npos;
}

int LastPos(std::string_view sub, std::string_view text) {
    if (sub.empty()) {
        return 0;
    }
    const auto pos = text.rfind(sub);
    return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

void SplitUrl(std::string_view url, std::string& protocol, std::string& user, std::string& path,
              std::string& port, std::string& host, std::string& password) {
    protocol.clear();
    user.clear();
    port.clear();
    host.clear();
    password.clear();
    if (url.empty()) {
        path.clear();
        return;
    }

    if (url.starts_with("./")) {
        path = BaseDirectory(path) + std::string(url.substr(2));
        return;
    }
    if (url.starts_with("../")) {
        std::string base = BaseDirectory(path);
        std::string_view rest = url.substr(3);
        for (;;) {
            // Each "../" climbs one level; the first climb also drops the base's file name.
            base.pop_back();
            base = BaseDirectory(base);
            if (!rest.starts_with("../")) {
                break;
            }
            rest.remove_prefix(3);
        }
        path = base + std::string(rest);
        return;
    }

    std::string_view remainder = url;
    bool haveScheme = false;
    if (const auto sep = url.find("://"); sep != std::string_view::npos) {
        const std::string scheme = LowerText(url.substr(0, sep));
        if (std::all_of(scheme.begin(), scheme.end(), IsSchemeChar)) {
            protocol = scheme;
            remainder = url.substr(sep + 3);
            haveScheme = true;
        }
    }
    if (!haveScheme) {
        if (url.front() == '/') {
            protocol = "http";
            if (url.size() < 2 || url[1] != '/') {
                path = url;
                return;
            }
            remainder = url.substr(2); // "//host/path": scheme-relative
        } else if (StartsWithNoCase(url, "http:")) {
            protocol = "http";
            if (url.size() > 6 && url[6] != '/') {
                path = url.substr(5);
                return;
            }
            remainder = url.substr(5);
        } else if (StartsWithNoCase(url, "mailto:")) {
            protocol = "mailto";
            remainder = url.substr(url.find(':') + 1);
        }
    }

    const auto pathStart = remainder.find_first_of("/?");
    std::string_view authority = remainder;
    if (pathStart == std::string_view::npos) {
        path.clear();
    } else {
        path = remainder.substr(pathStart);
        authority = remainder.substr(0, pathStart);
    }
    SplitAuthority(authority, user, port, host, password);
}

std::string UrlExtension(std::string_view url) {
    const auto dot = url.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    const std::string_view tail = url.substr(dot);
    if (tail.find_first_of(":\\") != std::string_view::npos) {
        return {};
    }
    return std::string(tail);
}

bool IsFMFrequency(std::int64_t hz) {
    return hz == 0 || (hz >= 86'000'000 && hz <= 108'000'000);
}

TItemType MediaType(std::string_view url, std::string_view contentType) {
    if (!contentType.empty()) {
        const std::string type = LowerText(contentType);
        if (type.find("video/") != std::string::npos) {
            return TItemType::itVideo;
        }
        if (type.find("audio/") != std::string::npos) {
            return TItemType::itRadio;
        }
        if (type.find("image/") != std::string::npos) {
            return TItemType::itPicture;
        }
        return TItemType::itRadio;
    }
    if (url.find("ustvnow") != std::string_view::npos) {
        return TItemType::itVideo;
    }
    std::string ext = LowerText(UrlExtension(url)) + "|";
    if (ext == "|") {
        return TItemType::itRadio;
    }
    if (const auto query = ext.find('?'); query != std::string::npos) {
        ext.resize(query);
    }
    constexpr std::string_view kVideoExtensions = ".mp4|.avi|.mkv|.m3u8|";
    constexpr std::string_view kPictureExtensions = ".png|.gif|.jpg|.jpeg|.psd|";
    if (kVideoExtensions.find(ext) != std::string_view::npos) {
        return TItemType::itVideo;
    }
    if (kPictureExtensions.find(ext) != std::string_view::npos) {
        return TItemType::itPicture;
    }
    return TItemType::itRadio;
}

bool ContainsText(std::string_view sub, std::string_view text, bool caseSensitive) {
    if (caseSensitive) {
        return text.find(sub) != std::string_view::npos;
    }
    return FoldCase(text).find(FoldCase(sub)) != std::string::npos;
}

void SplitStreamTitle(std::string_view text, std::string& artist, std::string& title, bool bare) {
    artist.clear();
    title.clear();
    std::string_view streamTitle = text;
    if (!bare) {
        constexpr std::string_view kKey = "StreamTitle=";
        const auto key = text.find(kKey);
        if (key == std::string_view::npos) {
            return;
        }
        std::string_view value = text.substr(key + kKey.size());
        if (value.starts_with('\'')) {
            value.remove_prefix(1);
        }
        // The value ends at "';" so that a ";" inside the title does not cut it short; a
        // value without that ending runs to the first ";" or the end of the text.
        auto end = value.find("';");
        if (end == std::string_view::npos) {
            end = value.find(';');
            value = value.substr(0, end);
            if (value.ends_with('\'')) {
                value.remove_suffix(1);
            }
        } else {
            value = value.substr(0, end);
        }
        streamTitle = value;
    }

    constexpr std::string_view kSeparator = " - ";
    const auto separator = streamTitle.find(kSeparator);
    if (separator == std::string_view::npos) {
        return;
    }
    artist = TrimBlanks(streamTitle.substr(0, separator));
    std::string_view rest = streamTitle.substr(separator + kSeparator.size());

    constexpr std::string_view kTextKey = "text=";
    if (const auto textKey = rest.find(kTextKey); textKey != std::string_view::npos) {
        std::string_view quoted = rest.substr(textKey + kTextKey.size());
        const auto open = quoted.find('"');
        if (open == std::string_view::npos) {
            return;
        }
        quoted.remove_prefix(open + 1);
        const auto close = quoted.find('"');
        if (close != std::string_view::npos) {
            title = quoted.substr(0, close);
        }
        return;
    }
    title = rest;
}

std::string UrlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            result += c;
        } else {
            result += '%';
            result += kHex[byte >> 4];
            result += kHex[byte & 0x0F];
        }
    }
    return result;
}

bool IsValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0; // overlong
            } else if (lead == 0xED) {
                high = 0x9F; // surrogates
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90; // overlong
            } else if (lead == 0xF4) {
                high = 0x8F; // past U+10FFFF
            }
        } else {
            return false;
        }
        if (size - i < length) {
            return false;
        }
        if (bytes[i + 1] < low || bytes[i + 1] > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    // Code points of 0x80 ... 0x9F; 0 marks the undefined ones, kept as C1 controls.
    static constexpr char16_t kHighControls[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string result;
    result.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        char32_t code = byte;
        if (byte >= 0x80 && byte <= 0x9F && kHighControls[byte - 0x80] != 0) {
            code = kHighControls[byte - 0x80];
        }
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}

std::string DecodeReplyText(std::string_view bytes) {
    if (IsValidUtf8(bytes)) {
        return std::string(bytes);
    }
    return Windows1252ToUtf8(bytes);
}
