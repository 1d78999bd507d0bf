#include "core/UServiceHosts.h"

namespace {

[[nodiscard]] bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Letters, digits, '-', '.', ':' (port) and the brackets of an IPv6 literal.
[[nodiscard]] bool IsAuthority(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' ||
                             c == '[' || c == ']' || c == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string ServiceAddress(std::string_view host, std::string_view pathAndQuery) {
    while (!host.empty() && (host.front() == ' ' || host.front() == '\t')) {
        host.remove_prefix(1);
    }
    while (!host.empty() && (host.back() == ' ' || host.back() == '\t' || host.back() == '/')) {
        host.remove_suffix(1);
    }
    std::string scheme = "https://";
    if (StartsWithNoCase(host, "https://")) {
        host.remove_prefix(8);
    } else if (StartsWithNoCase(host, "http://")) {
        scheme = "http://";
        host.remove_prefix(7);
    }
    if (!IsAuthority(host)) {
        return {};
    }
    return scheme + std::string(host) + std::string(pathAndQuery);
}
