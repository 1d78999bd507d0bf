#include "directory/UNewStation.h"

#include "core/UUrl.h"

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

} // namespace

bool CanSendNewStation(std::string_view station, std::string_view url) {
    const bool web = url.find("http://") != std::string_view::npos ||
                     url.find("https://") != std::string_view::npos;
    const bool named = station.find_first_not_of(kBlanks) != std::string_view::npos;
    return web && named;
}

std::string NewStationMailLink(std::string_view supportAddress, const TNewStationFields& fields) {
    const std::string body = fields.Station + "," + fields.Url + "," + fields.Description + "," +
                             fields.Country + "," + fields.City + "," + fields.ThumbUrl;
    std::string address;
    for (const char c : supportAddress) {
        address += c == '@' ? std::string("@") : UrlEncode(std::string_view(&c, 1));
    }
    return "mailto:" + address + "?subject=radio&body=" + UrlEncode(body);
}

TFavorite NewStationEntry(const TNewStationFields& fields) {
    return {Trimmed(fields.Station), fields.Description, Trimmed(fields.Url), fields.ThumbUrl};
}
