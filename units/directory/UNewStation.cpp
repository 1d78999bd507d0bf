#include "directory/UNewStation.h"

#include "core/UUrl.h"

bool CanSendNewStation(std::string_view station, std::string_view url) {
    const bool web = url.find("http://") != std::string_view::npos ||
                     url.find("https://") != std::string_view::npos;
    const bool named = station.find_first_not_of(" \t\r\n\f\v") != std::string_view::npos;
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
