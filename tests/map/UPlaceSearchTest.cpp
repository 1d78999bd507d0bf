#include "map/UPlaceSearch.h"

#include <gtest/gtest.h>

#include "support/UTestHttpServer.h"

namespace {

TPlaceSearchSettings LocalSettings(const TTestHttpServer& server) {
    const std::string host = "http://127.0.0.1:" + std::to_string(server.Port());
    return {host, host};
}

TTestReply Xml(std::string body) {
    TTestReply reply;
    reply.Headers = {{"Content-Type", "text/xml; charset=utf-8"}};
    reply.Body = std::move(body);
    return reply;
}

const char* const kParis =
    R"(<?xml version="1.0"?><weatherdata>)"
    R"(<weather weatherlocationcode="wc:FRXX0076" weatherlocationname="Paris" )"
    R"(weatherfullname="Paris, France" lat="48.8569984436035" long="2.34999990463257"/>)"
    R"(<weather weatherlocationcode="wc:USTX1018" weatherfullname="Paris, TX" lat="33.66" )"
    R"(long="-95.55"/></weatherdata>)";

TEST(PlaceSearch, RequestsCarryTheTypedTextPercentEncoded) {
    const TPlaceSearchSettings settings{"weather.example", "http://other.example:8080"};
    EXPECT_EQ(PlaceSearchUrl(settings, "São Paulo&x=1#"),
              "https://weather.example/find.aspx?src=vista&outputview=search&weasearchstr="
              "S%C3%A3o%20Paulo%26x%3D1%23");
    EXPECT_EQ(FallbackSearchUrl(settings, "a/b?"),
              "http://other.example:8080/search/search?where=a%2Fb%3F");
    EXPECT_EQ(PlaceSearchUrl(settings, ""), "");
    EXPECT_EQ(PlaceSearchUrl({"", ""}, "Paris"), "");
    EXPECT_EQ(PlaceSearchUrl({"evil.example/path?", ""}, "Paris"), "");
}

TEST(PlaceSearch, ReadsDegreesWithEitherDecimalMark) {
    struct TCase {
        const char* Text;
        std::optional<double> Expected;
    };
    const TCase cases[] = {
        {"48.85", 48.85}, {"48,85", 48.85}, {"-0.643", -0.643}, {" +2,5 ", 2.5}, {"90", 90.0},
        {"90.01", {}},    {"1,234.5", {}},  {"1.2.3", {}},      {"", {}},        {"abc", {}},
        {"1e2", {}},      {"nan", {}},      {"inf", {}},        {"12abc", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const auto value = ParseDegrees(c.Text, 90.0);
        ASSERT_EQ(value.has_value(), c.Expected.has_value());
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.Expected);
        }
    }
}

TEST(PlaceSearch, FindsPlacesThroughTheLocationSearch) {
    TTestHttpServer server;
    server.Reply("/find.aspx", Xml(kParis));
    TWeather weather(LocalSettings(server), "/tmp/");
    const auto lines = weather.GetLocation("Paris");
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 2U);
    EXPECT_EQ((*lines)[0], "Paris, France=FRXX0076,48.8569984436035,2.34999990463257");
    EXPECT_EQ((*lines)[1], "Paris, TX=USTX1018,33.66,-95.55");
    const auto point = FirstPlacePoint(*lines);
    ASSERT_TRUE(point.has_value());
    EXPECT_NEAR(point->Latitude, 48.857, 1e-3);
    EXPECT_NEAR(point->Longitude, 2.35, 1e-3);
    ASSERT_EQ(server.Requests().size(), 1U);
    EXPECT_EQ(server.Requests()[0].Target,
              "/find.aspx?src=vista&outputview=search&weasearchstr=Paris");
}

TEST(PlaceSearch, RepliesThatGiveNoPlace) {
    struct TCase {
        const char* Name;
        TTestReply Reply;
        bool ExpectList;       // a list (maybe empty) rather than none
        std::size_t Fallbacks; // requests to the second service
    };
    TTestReply huge =
        Xml("<weatherdata>" + std::string(kMaxPlaceReplyBytes, ' ') +
            R"(<weather weatherlocationcode="X" weatherfullname="Y" lat="1" long="1"/>)"
            "</weatherdata>");
    TTestReply missing;
    missing.Status = 500;
    TTestReply closed;
    closed.CloseWithoutReply = true;
    const TCase cases[] = {
        {"empty body", Xml(""), false, 0},
        {"server error", missing, false, 0},
        {"connection closed", closed, false, 0},
        {"not XML", Xml("<weatherdata><weather"), false, 0},
        {"no weather element", Xml("<weatherdata><other/></weatherdata>"), false, 0},
        {"larger than the cap", huge, false, 0},
        {"weather elements without code or name",
         Xml(R"(<weatherdata><weather weatherfullname="A" lat="1" long="2"/>)"
             R"(<weather weatherlocationcode="wc:B" lat="1" long="2"/></weatherdata>)"),
         true, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestHttpServer server;
        server.Reply("/find.aspx", c.Reply);
        server.Reply("/search/search", Xml("<search/>"));
        TWeather weather(LocalSettings(server), "");
        const auto lines = weather.GetLocation("Paris");
        EXPECT_EQ(lines.has_value(), c.ExpectList);
        if (lines) {
            EXPECT_TRUE(lines->empty());
        }
        EXPECT_EQ(server.RequestCount("/search/search"), c.Fallbacks);
    }
    TTestHttpServer server;
    TWeather weather(LocalSettings(server), "");
    EXPECT_FALSE(weather.GetLocation("").has_value());
    EXPECT_TRUE(server.Requests().empty());
}

TEST(PlaceSearch, EntriesAreCheckedOneByOne) {
    std::string many = "<weatherdata>";
    for (int i = 0; i < 500; ++i) {
        many += R"(<weather weatherlocationcode="C)" + std::to_string(i) +
                R"(" weatherfullname="N" lat="1" long="2"/>)";
    }
    many += "</weatherdata>";
    const auto capped = ParseLocationReply(many);
    ASSERT_TRUE(capped.has_value());
    EXPECT_EQ(capped->size(), kMaxPlaces);

    const auto mixed = ParseLocationReply(
        R"(<w><weather weatherlocationcode="A" weatherfullname="Comma" lat="-8,887" long="13,354"/>)"
        R"(<weather weatherlocationcode="B" weatherfullname="Off the map" lat="95" long="0"/>)"
        R"(<weather weatherlocationcode="C" weatherfullname="Words" lat="north" long="0"/>)"
        R"(<weather weatherlocationcode="D,E" weatherfullname="Comma in code" lat="1" long="1"/>)"
        R"(<weather weatherlocationcode="F" weatherfullname="a=b" lat="1" long="1"/>)"
        R"(<ignored weatherlocationcode="G" weatherfullname="Other" lat="1" long="1"/></w>)");
    ASSERT_TRUE(mixed.has_value());
    ASSERT_EQ(mixed->size(), 1U);
    EXPECT_EQ((*mixed)[0], "Comma=A,-8.887,13.354");
    const auto point = FirstPlacePoint(*mixed);
    ASSERT_TRUE(point.has_value());
    EXPECT_DOUBLE_EQ(point->Latitude, -8.887);

    EXPECT_FALSE(FirstPlacePoint({}).has_value());
    EXPECT_FALSE(FirstPlacePoint({"New York, NY=USNY0996"}).has_value());
    EXPECT_FALSE(FirstPlacePoint({"X=code,1,2,3"}).has_value());
    EXPECT_FALSE(FirstPlacePoint({"X=code,100,2"}).has_value());
}

TEST(PlaceSearch, AsksTheSecondServiceWhenNoEntryIsUsable) {
    TTestHttpServer server;
    server.Reply("/find.aspx", Xml(R"(<weatherdata><weather weatherfullname="X"/></weatherdata>)"));
    server.Reply("/search/search", Xml(R"(<search ver="3.0"><loc id="USNY0996" type="1">)"
                                       R"(New York, NY</loc><loc id="X">Newark</loc></search>)"));
    TWeather weather(LocalSettings(server), "");
    const auto lines = weather.GetLocation("New York");
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 2U);
    EXPECT_EQ((*lines)[0], "New York, NY=New York, NY");
    EXPECT_FALSE(FirstPlacePoint(*lines).has_value());
    ASSERT_EQ(server.RequestCount("/search/search"), 1U);
    EXPECT_EQ(server.Requests().back().Target, "/search/search?where=New%20York");
}

} // namespace
