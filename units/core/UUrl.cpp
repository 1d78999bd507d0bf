#include "core/UUrl.h"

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
