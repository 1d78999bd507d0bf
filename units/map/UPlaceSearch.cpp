/*
 * Looks up places by name through two XML search services and reduces each reply to text lines of
 * the form "name=value". GetLocation asks the main host first. It asks the fallback host only when
 * the main reply holds at least one weather element and none of them yields a line.
 * ParseLocationReply writes lines as "name=code,latitude,longitude" with dot decimals, and
 * FirstPlacePoint reads the first such line back into a point. Fallback lines pair each child
 * node's text with its first child's text. Replies are limited to kMaxPlaceReplyBytes and results
 * to kMaxPlaces lines.
 */
#include "map/UPlaceSearch.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <pugixml.hpp>

#include "core/UDownload.h"
#include "core/UServiceHosts.h"
#include "core/USettingsKeys.h"
#include "core/UUrl.h"

namespace {

[[nodiscard]] std::string RemoveAll(std::string text, std::string_view what) {
    // The search restarts at the same position because erasing shifts the rest left: "wc:wc:X"
    // becomes "wc:X" and then "X".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
        text.erase(at, what.size());
    }
    return text;
}

// A field fit for a result line: not empty, not too long, free of the line's separators and of
// line breaks.
[[nodiscard]] bool UsableField(std::string_view text, bool allowComma) {
    // '=' separates name from value and ',' separates value fields. allowComma lets names like
    // "Paris, France" through while keeping commas out of codes.
    if (text.empty() || text.size() > kMaxPlaceFieldBytes) {
        return false;
    }
    for (const char c : text) {
        if (c == '=' || c == '\r' || c == '\n' || (!allowComma && c == ',')) {
            return false;
        }
    }
    return true;
}

// Gives the shortest text that reads back as the same double, always with a dot whatever the
// locale.
[[nodiscard]] std::string DotDecimal(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc{} ? std::string(text, end) : std::string();
}

[[nodiscard]] bool ParseDocument(std::string_view body, pugi::xml_document& document) {
    // An empty body, as from a failed download, fails here before any parsing.
    if (body.empty() || body.size() > kMaxPlaceReplyBytes) {
        return false;
    }
    return document.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
}

[[nodiscard]] std::string Download(const std::string& url, std::stop_token stop) {
    if (url.empty()) {
        return {};
    }
    return DownloadText(url, kPlaceSearchTimeoutMs, kMaxPlaceReplyBytes, std::move(stop));
}

} // namespace

TPlaceSearchSettings ReadPlaceSearchSettings(const TIniFile& ini) {
    return {ReadSetting(ini, kSettingPlaceSearchHost),
            ReadSetting(ini, kSettingPlaceSearchFallbackHost)};
}

std::string PlaceSearchUrl(const TPlaceSearchSettings& settings, std::string_view text) {
    if (text.empty()) {
        return {};
    }
    return ServiceAddress(settings.Host,
                          "/find.aspx?src=vista&outputview=search&weasearchstr=" + UrlEncode(text));
}

std::string FallbackSearchUrl(const TPlaceSearchSettings& settings, std::string_view text) {
    if (text.empty()) {
        return {};
    }
    return ServiceAddress(settings.FallbackHost, "/search/search?where=" + UrlEncode(text));
}

std::optional<double> ParseDegrees(std::string_view text, double limit) {
    // Only spaces are trimmed, not tabs.
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 32) {
        return std::nullopt;
    }
    std::string copy(text);
    // One decimal mark at most, either kind; "1,234.5" style grouping is not a coordinate.
    const auto marks =
        std::count(copy.begin(), copy.end(), ',') + std::count(copy.begin(), copy.end(), '.');
    if (marks > 1) {
        return std::nullopt;
    }
    // Accepts " 52,52 " as 52.52, while "1,234.5" has two marks and was refused above.
    std::replace(copy.begin(), copy.end(), ',', '.');
    const char* first = copy.data();
    const char* last = first + copy.size();
    if (*first == '+') {
        ++first;
    }
    double value = 0.0;
    // fixed format refuses exponent forms such as "1e2"; from_chars rejects a leading plus, so it
    // was skipped above.
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (error != std::errc{} || end != last || !std::isfinite(value) || std::fabs(value) > limit) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::string>> ParseLocationReply(std::string_view body) {
    pugi::xml_document document;
    if (!ParseDocument(body, document)) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> lines;
    for (const pugi::xml_node child : document.document_element().children()) {
        if (child.type() != pugi::node_element || std::string_view(child.name()) != "weather") {
            continue;
        }
        // lines becomes a vector only at the first weather element. A reply without one returns
        // none, while one whose weather elements are all unusable returns an empty list, and only
        // that empty list makes GetLocation try the fallback.
        if (!lines) {
            lines.emplace();
        }
        // The cap counts kept lines.
        if (lines->size() >= kMaxPlaces) {
            break;
        }
        const std::string code =
            RemoveAll(child.attribute("weatherlocationcode").as_string(), "wc:");
        const std::string name = child.attribute("weatherfullname").as_string();
        const auto latitude = ParseDegrees(child.attribute("lat").as_string(), 90.0);
        const auto longitude = ParseDegrees(child.attribute("long").as_string(), 180.0);
        if (!UsableField(code, false) || !UsableField(name, true) || !latitude || !longitude) {
            continue;
        }
        // For name "Bern", code "X1" and coordinates 46.95 and 7.45, this gives
        // "Bern=X1,46.95,7.45".
        lines->push_back(name + "=" + code + "," + DotDecimal(*latitude) + "," +
                         DotDecimal(*longitude));
    }
    return lines;
}

std::optional<std::vector<std::string>> ParseFallbackReply(std::string_view body) {
    pugi::xml_document document;
    if (!ParseDocument(body, document)) {
        return std::nullopt;
    }
    const pugi::xml_node root = document.document_element();
    // A root without children is none rather than an empty list.
    if (!root.first_child()) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (const pugi::xml_node child : root.children()) {
        if (lines.size() >= kMaxPlaces) {
            break;
        }
        // An element gives its text content and a text node gives its own value; the value comes
        // the same way from the child's first child.
        const std::string name =
            child.type() == pugi::node_element ? child.child_value() : child.value();
        const pugi::xml_node first = child.first_child();
        const std::string value =
            first.type() == pugi::node_element ? first.child_value() : first.value();
        // Only the name must pass UsableField; the value may be empty or hold '=' or ','.
        if (!UsableField(name, true) || value.size() > kMaxPlaceFieldBytes ||
            value.find_first_of("\r\n") != std::string::npos) {
            continue;
        }
        lines.push_back(name + "=" + value);
    }
    return lines;
}

std::optional<TGeoPoint> FirstPlacePoint(const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return std::nullopt;
    }
    const std::string_view line = lines.front();
    // The last '=' is taken: UsableField keeps '=' out of location names and codes, so for those
    // lines it is the separator.
    const std::size_t equals = line.rfind('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view value = line.substr(equals + 1);
    const std::size_t comma1 = value.find(',');
    const std::size_t comma2 =
        comma1 == std::string_view::npos ? comma1 : value.find(',', comma1 + 1);
    // The value needs exactly two commas, so "Bern=X1,46.95,7.45" gives latitude "46.95" and
    // longitude "7.45"; fallback lines without two commas give none.
    if (comma2 == std::string_view::npos || value.find(',', comma2 + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto latitude = ParseDegrees(value.substr(comma1 + 1, comma2 - comma1 - 1), 90.0);
    const auto longitude = ParseDegrees(value.substr(comma2 + 1), 180.0);
    if (!latitude || !longitude) {
        return std::nullopt;
    }
    return TGeoPoint{*latitude, *longitude};
}

TWeather::TWeather(TPlaceSearchSettings settings, std::string datapath)
    : FSettings(std::move(settings)), FDatapath(std::move(datapath)) {}

std::optional<std::vector<std::string>> TWeather::GetLocation(std::string_view value,
                                                              std::stop_token stop) {
    if (value.empty()) {
        return std::nullopt;
    }
    const std::string reply = Download(PlaceSearchUrl(FSettings, value), stop);
    // An empty reply from the main host returns none without asking the fallback.
    if (reply.empty()) {
        return std::nullopt;
    }
    auto lines = ParseLocationReply(reply);
    if (lines && lines->empty()) {
        const std::string second = Download(FallbackSearchUrl(FSettings, value), stop);
        // The fallback result replaces the list only when it parses; otherwise the empty list from
        // the main host is returned.
        if (auto other = ParseFallbackReply(second)) {
            lines = std::move(other);
        }
    }
    return lines;
}
