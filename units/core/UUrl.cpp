#include "core/UUrl.h"

#include <algorithm>
#include <vector>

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

// path with its "." and ".." segments removed; a ".." at the root stays at the root.
std::string RemoveDotSegments(std::string_view path) {
    std::vector<std::string_view> kept;
    std::size_t start = 1; // path starts with "/"
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view segment = path.substr(start, end - start);
        const bool last = end == path.size();
        if (segment == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
            if (last) {
                kept.emplace_back(); // "a/.." names the directory: keep the trailing "/"
            }
        } else if (segment == ".") {
            if (last) {
                kept.emplace_back();
            }
        } else {
            kept.push_back(segment);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string_view segment : kept) {
        result += '/';
        result += segment;
    }
    return result.empty() ? std::string("/") : result;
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

std::string FileUrlPath(std::string_view url) {
    if (!StartsWithNoCase(url, "file:")) {
        return {};
    }
    url.remove_prefix(5);
    if (url.starts_with("//")) {
        url.remove_prefix(2);
        const auto slash = url.find('/');
        const std::string_view host = url.substr(0, slash);
        if (slash == std::string_view::npos ||
            (!host.empty() && !EqualsNoCase(host, "localhost"))) {
            return {};
        }
        url.remove_prefix(slash);
    }
    if (!url.starts_with('/')) {
        return {};
    }
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        c = LowerAscii(c);
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '?' || url[i] == '#') {
            break;
        }
        if (url[i] != '%') {
            path += url[i];
            continue;
        }
        if (i + 2 >= url.size() || hex(url[i + 1]) < 0 || hex(url[i + 2]) < 0) {
            return {};
        }
        const char c = static_cast<char>(hex(url[i + 1]) * 16 + hex(url[i + 2]));
        if (c == '\0' || c == '/') {
            return {};
        }
        path += c;
        i += 2;
    }
    return path;
}

std::string ResolveUrlReference(std::string_view base, std::string_view reference) {
    const auto schemeEnd = base.find("://");
    if (reference.empty() || schemeEnd == std::string_view::npos || schemeEnd == 0) {
        return {};
    }
    const std::string scheme = LowerText(base.substr(0, schemeEnd));
    if (!std::all_of(scheme.begin(), scheme.end(), IsSchemeChar)) {
        return {};
    }
    if (const auto sep = reference.find("://"); sep != std::string_view::npos && sep > 0) {
        const std::string own = LowerText(reference.substr(0, sep));
        if (std::all_of(own.begin(), own.end(), IsSchemeChar) &&
            reference.substr(0, sep).find_first_of("/?#") == std::string_view::npos) {
            return std::string(reference);
        }
    }
    if (reference.starts_with("//")) {
        return std::string(base.substr(0, schemeEnd + 1)) + std::string(reference);
    }
    // base without its fragment, then split into authority, path and query.
    base = base.substr(0, base.find('#'));
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t pathStart = std::min(base.find_first_of("/?", authorityStart), base.size());
    const std::string_view origin = base.substr(0, pathStart);
    const std::string_view rest = base.substr(pathStart);
    std::string_view path = rest.substr(0, rest.find('?'));
    if (path.empty()) {
        path = "/";
    }
    if (reference.starts_with('?') || reference.starts_with('#')) {
        return std::string(origin) + std::string(path) + std::string(reference);
    }
    // Dots are only removed from the path: a query may hold "../" of its own.
    const std::size_t tailStart = std::min(reference.find_first_of("?#"), reference.size());
    const std::string_view refPath = reference.substr(0, tailStart);
    const std::string_view tail = reference.substr(tailStart);
    std::string merged;
    if (refPath.starts_with('/')) {
        merged = refPath;
    } else {
        merged = std::string(path.substr(0, path.rfind('/') + 1)) + std::string(refPath);
    }
    return std::string(origin) + RemoveDotSegments(merged) + std::string(tail);
}
