#pragma once

#include <string>
#include <string_view>

#include "core/UTypes.h"

// Proposing a station: the rule that enables "Send", the mail link that carries the proposal
// to the user's mail program and the entry that keeps the station in the user's own list.
// Pure functions; any thread.

struct TNewStationFields {
    std::string Station;
    std::string Description;
    std::string Country;
    std::string City;
    std::string Url;
    std::string ThumbUrl;
};

// "Send" is enabled exactly when url contains "http://" or "https://" (case-sensitive) and the
// station name is not blank after trimming.
[[nodiscard]] bool CanSendNewStation(std::string_view station, std::string_view url);

// "mailto:" + address + "?subject=radio&body=" + body, where body is the station, URL,
// description, country, city and logo URL as entered, joined by ",". The body and the address
// are percent-encoded (the address keeps its "@"), so no "&", "?", "#" or line break in a field
// can add a header, end the body or cut the link.
[[nodiscard]] std::string NewStationMailLink(std::string_view supportAddress,
                                             const TNewStationFields& fields);

// The station as the user's own list keeps it: name and address trimmed, the description and
// logo address as entered.
[[nodiscard]] TFavorite NewStationEntry(const TNewStationFields& fields);
