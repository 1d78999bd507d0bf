/*
 * Tests the city table: great-circle distances, parsing of the tab-separated text and the lines it
 * rejects, nearest-city lookup with its distance limit, name search and the bundled world outline
 * polygons. Small inline tables cover the edge cases. The table shipped with the program is read
 * once and shared to check real coordinates and names.
 */
#include "map/UCities.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "map/UWorldOutline.h"

namespace {

// Reads the bundled cities.tsv whole, in binary so line endings reach the parser unchanged. If the
// file cannot be opened the result is empty, and the row-count assertion in the shipped-table test
// then fails.
std::string ShippedTable() {
    std::ifstream file(std::string(TUNELARK_TEST_FIXTURES) + "/../../resources/cities.tsv",
                       std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

const TCities& Shipped() {
    // A function-local static, so the table is parsed once on first use and shared by every test
    // that calls Shipped.
    static const TCities cities = TCities::FromText(ShippedTable());
    return cities;
}

TEST(Cities, GreatCircleDistancesMatchKnownValues) {
    struct TCase {
        const char* Name;
        double Lat1, Lon1, Lat2, Lon2, Km;
    };
    // A quarter meridian, pi times the radius over two, is the distance from a pole to the
    // equator; pole to pole and antipodes are twice it.
    const double quarter = 3.141592653589793 * kEarthRadiusKm / 2.0;
    // The date-line case spans one degree of longitude on the equator, about 111 km; a formula
    // that did not wrap would measure 359 degrees instead.
    const TCase cases[] = {
        {"same point", 10.5, -66.9, 10.5, -66.9, 0.0},
        {"pole to equator", 90.0, 0.0, 0.0, 123.0, quarter},
        {"pole to pole", 90.0, 0.0, -90.0, 0.0, 2 * quarter},
        {"across the date line", 0.0, 179.5, 0.0, -179.5, 111.3},
        {"longitude means nothing at a pole", 90.0, -170.0, 90.0, 40.0, 0.0},
        {"antipodes", 10.0, 20.0, -10.0, -160.0, 2 * quarter},
        {"Paris to London", 48.8566, 2.3522, 51.5074, -0.1278, 344.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_NEAR(GreatCircleKm(c.Lat1, c.Lon1, c.Lat2, c.Lon2), c.Km, 1.0);
        // Swapped endpoints must give the same distance within the same 1 km tolerance.
        EXPECT_NEAR(GreatCircleKm(c.Lat2, c.Lon2, c.Lat1, c.Lon1), c.Km, 1.0);
    }
}

TEST(Cities, ReadsTheTableAndSkipsBadLines) {
    // Of ten lines the header is skipped and only three rows survive. Lines with an empty
    // coordinate, an empty name, latitude 91, longitude 181, non-numeric text or too few fields
    // are dropped. A comma decimal separator is accepted and CRLF endings are read. The last line
    // needs no newline and may sit exactly on -90 and -180.
    const TCities cities = TCities::FromText("name\tcode\tlatitude\tlongitude\r\n"
                                             "Alpha\tA1\t10.5\t20.25\r\n"
                                             "NoCoords\tA2\t\t\n"
                                             "\tA3\t1\t1\n"
                                             "Beyond\tA4\t91\t0\n"
                                             "Wrapped\tA5\t0\t181\n"
                                             "Text\tA6\tten\t1\n"
                                             "Comma\tA7\t-8,5\t13,25\n"
                                             "Short\tA8\t5\n"
                                             "Last\tA9\t-90\t-180");
    ASSERT_EQ(cities.Rows().size(), 3U);
    EXPECT_EQ(cities.Rows()[0].Name, "Alpha");
    EXPECT_EQ(cities.Rows()[0].Code, "A1");
    EXPECT_FLOAT_EQ(cities.Rows()[0].Longitude, 20.25F);
    EXPECT_EQ(cities.Rows()[1].Name, "Comma");
    EXPECT_FLOAT_EQ(cities.Rows()[1].Latitude, -8.5F);
    EXPECT_EQ(cities.Rows()[2].Name, "Last");
    // Empty text and a lone header both give an empty table.
    EXPECT_TRUE(TCities::FromText("").Empty());
    EXPECT_TRUE(TCities::FromText("name\tcode\tlatitude\tlongitude\n").Empty());
}

TEST(Cities, NearestCityHandlesTheDateLinePolesAndTies) {
    // East and West straddle the date line, North sits near the pole, and TwinA and TwinB share
    // coordinates to test ties.
    const TCities cities = TCities::FromText("name\tcode\tlatitude\tlongitude\n"
                                             "East\tE\t0\t179.9\n"
                                             "West\tW\t0\t-170\n"
                                             "North\tN\t89.5\t0\n"
                                             "TwinA\tT\t-40\t60\n"
                                             "TwinB\tT\t-40\t60\n");
    struct TCase {
        const char* Name;
        double Lat, Lon;
        const char* City; // nullptr: farther than the limit from every city
    };
    const TCase cases[] = {
        {"west of the date line finds the city east of it", 0.0, -179.9, "East"},
        {"a pole finds the city near it at any longitude", 90.0, -123.0, "North"},
        {"equal distances: the earlier row", -40.0, 60.0, "TwinA"},
        {"ocean far from every city", -50.0, -120.0, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCity* city = cities.CityAt(c.Lat, c.Lon);
        if (c.City == nullptr) {
            EXPECT_EQ(city, nullptr);
        } else {
            ASSERT_NE(city, nullptr);
            EXPECT_EQ(city->Name, c.City);
        }
    }
    // From (0, -179.9), East at 179.9 is 0.2 degrees of longitude away, about 22 km, while West at
    // -170 is 9.9 degrees away. Nearest therefore returns index 0 and writes the distance through
    // the pointer.
    double km = -1.0;
    ASSERT_EQ(cities.Nearest(0.0, -179.9, &km), 0U);
    EXPECT_NEAR(km, 22.3, 0.5);
    // The distance pointer may be left out, and an empty table yields no index.
    EXPECT_FALSE(TCities().Nearest(0.0, 0.0).has_value());
}

TEST(Cities, ShippedTableFindsCitiesNearAClickAndNoneInTheOcean) {
    // Requiring over 1000 rows catches a missing or empty file before the lookups run.
    ASSERT_GT(Shipped().Rows().size(), 1000U);
    struct TCase {
        double Lat, Lon;
        const char* City;
    };
    // The last two points lie in the South Pacific and the mid-Atlantic, beyond the limit from
    // every shipped city.
    const TCase cases[] = {
        {10.47, -66.85, "Caracas"}, {48.85904, 2.294297, "Paris"}, {35.68, 139.70, "Tokyo"},
        {-33.87, 151.21, "Sydney"}, {-30.0, -140.0, nullptr},      {35.0, -45.0, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Lat) + "," + std::to_string(c.Lon));
        const TCity* city = Shipped().CityAt(c.Lat, c.Lon);
        if (c.City == nullptr) {
            EXPECT_EQ(city, nullptr);
        } else {
            ASSERT_NE(city, nullptr);
            EXPECT_EQ(city->Name, c.City);
        }
    }
}

TEST(Cities, TypedPlacesAreFoundInTheTableWithoutAnyService) {
    struct TCase {
        const char* Text;
        const char* City;
    };
    // Lookup trims spaces, ignores case and accepts a prefix ("Toky" finds Tokyo); unknown names
    // and empty text give null.
    const TCase cases[] = {
        {"Berlin", "Berlin"}, {"  berlin ", "Berlin"}, {"PARIS", "Paris"},
        {"Toky", "Tokyo"},    {"Atlantis", nullptr},   {"", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const TCity* city = Shipped().FindByName(c.Text);
        if (c.City == nullptr) {
            EXPECT_EQ(city, nullptr);
        } else {
            ASSERT_NE(city, nullptr);
            EXPECT_EQ(city->Name, c.City);
        }
    }
}

TEST(WorldOutline, PolygonsHaveEnoughPointsAllInRange) {
    ASSERT_GT(WorldOutline().size(), 10U);
    // Land outlines and waters are joined into one list so the same checks cover both.
    std::vector<TOutlinePolygon> all(WorldOutline().begin(), WorldOutline().end());
    all.insert(all.end(), WorldWaters().begin(), WorldWaters().end());
    for (const TOutlinePolygon& polygon : all) {
        SCOPED_TRACE(polygon.Name);
        // Each polygon needs at least four points, and every point must lie within ±180 longitude
        // and ±90 latitude.
        ASSERT_GE(polygon.Points.size(), 4U);
        for (const TOutlinePoint& point : polygon.Points) {
            EXPECT_LE(std::abs(point.Longitude), 180.0F);
            EXPECT_LE(std::abs(point.Latitude), 90.0F);
        }
    }
}

} // namespace
