#include "directory/UNewStation.h"

#include <gtest/gtest.h>

namespace {

struct TEnableCase {
    const char* Station;
    const char* Url;
    bool Enabled;
};

TEST(NewStation, SendNeedsANameAndAWebAddress) {
    const TEnableCase cases[] = {
        {"Radio", "http://radio.example/stream", true},
        {"Radio", "https://radio.example/stream", true},
        {"Radio", "see http://radio.example", true}, // "contains", as typed
        {"Radio", "HTTP://radio.example/stream", false},
        {"Radio", "radio.example/stream", false},
        {"   ", "http://radio.example/stream", false},
        {" \t", "http://radio.example/stream", false},
        {"", "http://radio.example/stream", false},
        {" R ", "http://x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Station) + " | " + c.Url);
        EXPECT_EQ(CanSendNewStation(c.Station, c.Url), c.Enabled);
    }
}

// Decodes %XX; the link holds nothing else that needs decoding.
std::string PercentDecode(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            result += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

TEST(NewStation, MailLinkKeepsEveryFieldInsideTheBody) {
    TNewStationFields fields;
    fields.Station = "Rock & Roll?";
    fields.Url = "http://r.example/s?id=1&x=2#top";
    fields.Description = "Line one\r\nbcc: victim@example.org, more";
    fields.Country = "Côte d'Ivoire";
    fields.City = "A # B";
    fields.ThumbUrl = " logo ";
    const std::string link = NewStationMailLink("support@tunelark.example", fields);
    const std::string prefix = "mailto:support@tunelark.example?subject=radio&body=";
    ASSERT_EQ(link.rfind(prefix, 0), 0U) << link;
    const std::string body = link.substr(prefix.size());
    EXPECT_EQ(body.find_first_of("&?#\r\n ="), std::string::npos) << body;
    EXPECT_EQ(PercentDecode(body), "Rock & Roll?,http://r.example/s?id=1&x=2#top,"
                                   "Line one\r\nbcc: victim@example.org, more,"
                                   "Côte d'Ivoire,A # B, logo ");
    EXPECT_NE(body.find("Rock%20%26%20Roll%3F"), std::string::npos);
}

TEST(NewStation, AHostileAddressCannotAddHeaders) {
    const std::string link =
        NewStationMailLink("a@b.example?cc=x@y.example", {"S", "", "", "", "http://u", ""});
    EXPECT_EQ(link, "mailto:a@b.example%3Fcc%3Dx@y.example?subject=radio&body=S%2Chttp%3A%2F%2Fu"
                    "%2C%2C%2C%2C");
    EXPECT_EQ(NewStationMailLink("", {"S", "", "", "", "http://u", ""}),
              "mailto:?subject=radio&body=S%2Chttp%3A%2F%2Fu%2C%2C%2C%2C");
}

} // namespace
