#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "directory/UVirtualTree.h"
#include "map/UMapTiles.h"
#include "map/UTileFetcher.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestHttpServer.h"
#include "support/UUpdateDatabase.h"
#include "ui/controls/UMapWidget.h"
#include "ui/windows/UMainForm.h"
#include "ui/windows/UMapForm.h"

namespace fs = std::filesystem;

namespace {

constexpr QRgb kTileColor = 0xFF20B040;

// A downloaded database ("update.db"): Countries / Venezuela / Caracas and Maracay with
// stations, and a folder named after no city.
class TCityDatabase {
public:
    TCityDatabase() {
        TVirtualTree tree("Local Directory");
        PVirtualNode countries = tree.Add(tree.Root());
        countries->Caption = "Countries";
        PVirtualNode venezuela = tree.Add(countries);
        venezuela->Caption = "Venezuela";
        const auto city = [&](const char* name, std::vector<const char*> stations) {
            PVirtualNode folder = tree.Add(venezuela);
            folder->Caption = name;
            for (const char* caption : stations) {
                PVirtualNode station = tree.Add(folder);
                station->Caption = caption;
                station->Url = "http://127.0.0.1:9/stream";
            }
        };
        city("Caracas", {"Caracas Uno", "Caracas Dos"});
        city("Maracay", {"Maracay FM"});
        city("Nowhere Land", {"Lost FM"});
        FDatabase = std::make_unique<TUpdateDatabase>(tree);
    }

private:
    std::unique_ptr<TUpdateDatabase> FDatabase;
};

// Map settings for a test: tiles from template (empty: none), no location service, place
// search at host.
class TMapSettingsScope {
public:
    TMapSettingsScope(const std::string& tileTemplate, const std::string& placeHost) {
        TIniFile& ini = GetIniFile();
        ini.WriteString(kSectionMap, kSettingTileTemplate.Key, tileTemplate);
        ini.WriteBool(kSectionMap, kSettingMapUseLocation.Key, false);
        ini.WriteString(kSectionServices, kSettingPlaceSearchHost.Key, placeHost);
    }
    ~TMapSettingsScope() {
        TIniFile& ini = GetIniFile();
        ini.EraseSection(kSectionMap);
        ini.DeleteKey(kSectionServices, kSettingPlaceSearchHost.Key);
    }
};

QByteArray TilePng(QRgb color, int side = kTileSize) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage RenderMap(TMapWidget& map) {
    QImage image(map.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    map.Render(painter, map.size());
    return image;
}

QRgb PixelAt(const QImage& image, QPointF point) {
    return image.pixel(point.toPoint()) | 0xFF000000U;
}

class TTempDir {
public:
    TTempDir() : FPath(fs::temp_directory_path() / ("tl-map-ui-" + std::to_string(::getpid()))) {
        fs::remove_all(FPath);
        fs::create_directories(FPath);
    }
    ~TTempDir() {
        std::error_code ignored;
        fs::remove_all(FPath, ignored);
    }
    [[nodiscard]] const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

TEST(Map, ClickOnTheMapListsTheStationsOfTheNearestCity) {
    std::optional<TCityDatabase> database(std::in_place);
    TMapSettingsScope settings("", "");
    TfrmMain form(nullptr);
    form.show();
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list).contains("Countries"); }));

    auto* actMap = form.findChild<QAction*>("actMap");
    ASSERT_NE(actMap, nullptr);
    ASSERT_TRUE(actMap->isEnabled());
    actMap->trigger();
    TfrmMap* map = form.MapForm();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->isVisible());
    EXPECT_TRUE(actMap->isChecked());
    TMapWidget& maps = map->Maps();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(map));
    // Without a location service the map starts at its default centre.
    EXPECT_NEAR(maps.Center().first, 48.85904, 1e-6);
    EXPECT_NEAR(maps.Center().second, 2.294297, 1e-6);
    // Markers for the two cities of the table that have stations; none for "Nowhere Land".
    EXPECT_EQ(maps.MarkerCount(), 2U);

    // A click a few kilometres from Caracas.
    maps.SetZoom(8);
    maps.PanTo(10.5, -66.9);
    QTest::mouseClick(&maps, Qt::LeftButton, {}, maps.ToScreen(10.52, -66.87).toPoint());
    ASSERT_TRUE(WaitFor([&] {
        const QStringList rows = RowTitles(list);
        return rows.size() == 2 && rows.contains("Caracas Uno") && rows.contains("Caracas Dos");
    }));

    // A click in the middle of the Pacific changes nothing.
    maps.SetZoom(3);
    maps.PanTo(-30.0, -140.0);
    QSignalSpy chosen(map, &TfrmMap::CityChosen);
    QTest::mouseClick(&maps, Qt::LeftButton, {}, maps.ToScreen(-30.0, -140.0).toPoint());
    QTest::qWait(100);
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_TRUE(RowTitles(list).contains("Caracas Uno"));

    // The menu command hides it again; its close button unchecks the command too.
    actMap->trigger();
    EXPECT_FALSE(map->isVisible());
    EXPECT_FALSE(actMap->isChecked());
    actMap->trigger();
    map->close();
    EXPECT_FALSE(actMap->isChecked());

    // Another directory loaded (as after an update) brings its own markers: without the
    // downloaded one, the built-in one with many cities.
    database.reset();
    form.LoadDatabase();
    EXPECT_GT(maps.MarkerCount(), 100U);
}

TEST(Map, GMapsSwitchChoosesTheOtherTileService) {
    for (const char* argument : {"/GMAPS", "-gmaps"}) {
        SCOPED_TRACE(argument);
        const TStartOptions options = TStartOptions::Parse({"tunelark", argument});
        ASSERT_TRUE(options.GMaps);
        EXPECT_NE(TMapConfig::FromSettings(options.GMaps).TileTemplate.find("google.com"),
                  std::string::npos);
    }
    EXPECT_FALSE(TStartOptions::Parse({"tunelark", "--other"}).GMaps);
    EXPECT_EQ(TMapConfig::FromSettings(false).TileTemplate,
              "https://tile.openstreetmap.org/{z}/{x}/{y}.png");
}

// Whatever the system offers (no location service in a test machine, or one that refuses), the
// map opens and keeps its default centre until a position arrives.
TEST(Map, OpensWithoutALocationService) {
    TMapConfig config;
    config.UseLocation = true;
    TfrmMap map(config);
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    QTest::qWait(300);
    EXPECT_NEAR(map.Maps().Center().first, 48.85904, 1e-6);
    EXPECT_NEAR(map.Maps().Center().second, 2.294297, 1e-6);
    EXPECT_EQ(map.DefaultLatitude(), 48.85904);
}

TEST(Map, SearchBoxLooksUpPlacesWhileTheMapShows) {
    TTestHttpServer server;
    TTestReply reply;
    reply.Body = R"(<weatherdata><weather weatherlocationcode="wc:AOXX0008" )"
                 R"(weatherfullname="Luanda, Angola" lat="-8,887" long="13,354"/></weatherdata>)";
    server.Reply("/find.aspx", reply);
    TTestReply nothing;
    nothing.Body = "<weatherdata/>";
    server.Reply("/find.aspx?src=vista&outputview=search&weasearchstr=Atlantis", nothing);
    TCityDatabase database;
    TMapSettingsScope settings("", server.Url(""));
    TfrmMain form(nullptr);
    form.show();
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    auto* search = form.findChild<QLineEdit*>("edSearch");
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list).contains("Countries"); }));

    // Map hidden: the box searches the directory and never the place service.
    search->setText("Caracas");
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list).contains("Caracas Uno"); }));
    QTest::keyClick(search, Qt::Key_Return);
    search->clear();
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list).contains("Countries"); }));
    EXPECT_EQ(server.RequestCount("/find.aspx"), 0U);

    form.findChild<QAction*>("actMap")->trigger();
    TfrmMap* map = form.MapForm();
    QSignalSpy done(map, &TfrmMap::PlaceSearchDone);
    search->setText("Luanda & Co");
    QTest::qWait(500); // longer than the search delay: the directory is not searched
    EXPECT_TRUE(RowTitles(list).contains("Countries"));
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1; }));
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_NEAR(map->Maps().Center().first, -8.887, 1e-6);
    EXPECT_NEAR(map->Maps().Center().second, 13.354, 1e-6);
    ASSERT_EQ(server.RequestCount("/find.aspx"), 1U);
    EXPECT_EQ(server.Requests().front().Target,
              "/find.aspx?src=vista&outputview=search&weasearchstr=Luanda%20%26%20Co");
    EXPECT_TRUE(list->hasFocus() || !form.isActiveWindow());

    // A reply without a place leaves the map where it is.
    map->SearchPlace("Atlantis");
    ASSERT_TRUE(WaitFor([&] { return done.count() == 2; }));
    EXPECT_FALSE(done.at(1).at(0).toBool());
    EXPECT_NEAR(map->Maps().Center().first, -8.887, 1e-6);
}

TEST(Map, BuiltInCitiesAreFoundWithoutAPlaceSearchHostAndMissesAreSaid) {
    TMapSettingsScope settings("", "");
    TfrmMap map(TMapConfig::FromSettings(false));
    map.show();
    QSignalSpy done(&map, &TfrmMap::PlaceSearchDone);
    auto* box = map.findChild<QLineEdit*>("edPlace");
    auto* label = map.findChild<QLabel*>("lblCity");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(label, nullptr);

    box->setText("berlin");
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1; }));
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_NEAR(map.Maps().Center().first, 52.52, 0.01);
    EXPECT_NEAR(map.Maps().Center().second, 13.41, 0.01);
    EXPECT_EQ(label->text(), "Berlin");

    box->setText("Atlantis");
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return done.count() == 2; }));
    EXPECT_FALSE(done.at(1).at(0).toBool());
    EXPECT_TRUE(label->text().contains("No place found")) << label->text().toStdString();
    EXPECT_NEAR(map.Maps().Center().first, 52.52, 0.01);
}

TEST(Map, DragsKeysAndWheelMoveAndZoomTheMap) {
    TMapWidget map;
    map.resize(400, 300);
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    map.SetZoom(4);
    map.PanTo(0.0, 0.0);
    QSignalSpy clicks(&map, &TMapWidget::MapClick);

    QTest::keyClick(&map, Qt::Key_Right);
    EXPECT_GT(map.Center().second, 0.0);
    QTest::keyClick(&map, Qt::Key_Up);
    EXPECT_GT(map.Center().first, 0.0);
    QTest::keyClick(&map, Qt::Key_Plus);
    EXPECT_EQ(map.Zoom(), 5);
    QTest::keyClick(&map, Qt::Key_Minus);
    QTest::keyClick(&map, Qt::Key_Minus);
    EXPECT_EQ(map.Zoom(), 3);

    // A drag pans and is no click: the point under the mouse follows it.
    map.PanTo(0.0, 0.0);
    const auto before = map.ToLatLon(QPointF(200, 150));
    QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(200, 150));
    for (int x = 190; x >= 100; x -= 10) {
        QTest::mouseMove(&map, QPoint(x, 150));
    }
    QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(100, 150));
    EXPECT_EQ(clicks.count(), 0);
    const auto after = map.ToLatLon(QPointF(100, 150));
    EXPECT_NEAR(after.second, before.second, 0.5);

    // The wheel zooms about the mouse: the point under it stays.
    const QPointF anchor(300, 100);
    const auto underMouse = map.ToLatLon(anchor);
    QWheelEvent wheel(anchor, map.mapToGlobal(anchor), {}, QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&map, &wheel);
    EXPECT_EQ(map.Zoom(), 4);
    const auto stillUnder = map.ToLatLon(anchor);
    EXPECT_NEAR(stillUnder.first, underMouse.first, 0.01);
    EXPECT_NEAR(stillUnder.second, underMouse.second, 0.01);

    // Panning across the date line wraps around.
    map.PanTo(0.0, 179.0);
    map.PanBy(WorldSize(map.Zoom()) * 2.0 / 360.0, 0);
    EXPECT_NEAR(map.Center().second, -179.0, 1e-6);

    QTest::keyClick(&map, Qt::Key_Return);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_NEAR(clicks.at(0).at(0).toDouble(), map.Center().first, 1e-9);
    EXPECT_NEAR(clicks.at(0).at(1).toDouble(), map.Center().second, 1e-9);
    clicks.clear();
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(50, 60));
    ASSERT_EQ(clicks.count(), 1);
    const auto clicked = map.ToLatLon(QPointF(50, 60));
    EXPECT_NEAR(clicks.at(0).at(0).toDouble(), clicked.first, 1e-9);
    EXPECT_NEAR(clicks.at(0).at(1).toDouble(), clicked.second, 1e-9);
}

TEST(Map, TilesComeFromTheTileServerAndTheCacheKeepsItsBound) {
    TTestHttpServer server;
    const QByteArray png = TilePng(kTileColor);
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            TTestReply reply;
            reply.Headers = {{"Content-Type", "image/png"}};
            reply.Body = png.toStdString();
            server.Reply("/2/" + std::to_string(x) + "/" + std::to_string(y) + ".png", reply);
        }
    }
    TTempDir dir;
    const std::string tileTemplate = server.Url("/{z}/{x}/{y}.png");
    const std::uint64_t bound = static_cast<std::uint64_t>(png.size()) * 2 + 10;
    auto cache = std::make_shared<TTileCache>(dir.Path(), tileTemplate, bound);

    TMapWidget map;
    map.resize(512, 512);
    map.SetTileSource(tileTemplate, cache);
    map.SetZoom(2);
    map.PanTo(0.0, 0.0);
    map.SetMarkers({{10.0, 10.0, "Marker"}});
    (void)RenderMap(map); // asks for the four tiles in view
    ASSERT_TRUE(WaitFor([&] { return map.LoadedTileCount() == 4; }));
    const QImage image = RenderMap(map);
    EXPECT_EQ(map.PaintedTileCount(), 4);
    EXPECT_EQ(PixelAt(image, QPointF(20, 20)), kTileColor);
    EXPECT_EQ(PixelAt(image, map.ToScreen(10.0, 10.0)), 0xFFD9372BU); // the marker on top
    EXPECT_LE(cache->SizeOnDisk(), bound);
    EXPECT_GT(cache->SizeOnDisk(), 0U);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4U);
    for (const TTestRequest& request : requests) {
        EXPECT_TRUE(request.Header("User-Agent").starts_with("Tunelark/")) << request.Target;
    }
    // The bound keeps two of the four tiles; a second map finds those on disk and asks the
    // server only for the other two.
    int kept = 0;
    for (int x = 1; x <= 2; ++x) {
        for (int y = 1; y <= 2; ++y) {
            kept += cache->Load({2, x, y}).has_value() ? 1 : 0;
        }
    }
    EXPECT_EQ(kept, 2);
    TMapWidget again;
    again.resize(512, 512);
    again.SetTileSource(tileTemplate,
                        std::make_shared<TTileCache>(dir.Path(), tileTemplate, 1 << 20));
    again.SetZoom(2);
    again.PanTo(0.0, 0.0);
    (void)RenderMap(again);
    ASSERT_TRUE(WaitFor([&] { return again.LoadedTileCount() == 4; }));
    EXPECT_EQ(server.Requests().size(), 6U);
}

// Tiles of a middle size (each within the download bound) would cost 64 MB of memory apiece:
// a tile larger than 512 pixels a side is refused by its header, a 512-pixel one is decoded at
// its drawn size, and the tiles in memory are counted in bytes.
TEST(Map, OversizedTilesAreRefusedAndLargeOnesDecodedAtTheirDrawnSize) {
    TTestHttpServer server;
    const QByteArray huge = TilePng(0xFF0000FFU, 4096);
    const QByteArray large = TilePng(kTileColor, 512);
    ASSERT_LT(static_cast<std::size_t>(huge.size()), TTileFetcher::kMaxTileBytes);
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            TTestReply reply;
            reply.Headers = {{"Content-Type", "image/png"}};
            reply.Body = ((x + y) % 2 == 0 ? huge : large).toStdString();
            server.Reply("/2/" + std::to_string(x) + "/" + std::to_string(y) + ".png", reply);
        }
    }
    TMapWidget map;
    map.resize(512, 512);
    QSignalSpy loaded(&map, &TMapWidget::TileLoaded);
    map.SetTileSource(server.Url("/{z}/{x}/{y}.png"), nullptr);
    map.SetZoom(2);
    map.PanTo(0.0, 0.0);
    (void)RenderMap(map); // asks for the four tiles in view: two of each
    ASSERT_TRUE(WaitFor([&] { return loaded.count() >= 4; }));
    EXPECT_EQ(map.LoadedTileCount(), 2);
    EXPECT_EQ(map.LoadedTileBytes(), 2 * kTileSize * kTileSize * 4);
    EXPECT_LE(map.LoadedTileBytes(), TMapWidget::kMaxTileMemoryBytes);
    const QImage image = RenderMap(map);
    EXPECT_EQ(map.PaintedTileCount(), 2);
    EXPECT_EQ(PixelAt(image, QPointF(384, 128)), kTileColor); // tile 2/2/1: a large one
}

TEST(Map, DrawsTheWorldOutlineWhenTheTileServerIsDown) {
    const std::string deadTemplate = [] {
        TTestHttpServer gone;
        return gone.Url("/{z}/{x}/{y}.png");
    }();
    for (const std::string& tileTemplate : {deadTemplate, std::string()}) {
        SCOPED_TRACE(tileTemplate);
        TMapWidget map;
        map.resize(640, 480);
        map.SetTileSource(tileTemplate, nullptr);
        map.SetZoom(2);
        map.PanTo(0.0, 60.0);
        map.SetMarkers({{-33.87, 151.21, "Sydney"}});
        QSignalSpy arrived(&map, &TMapWidget::TileLoaded);
        (void)RenderMap(map);
        if (!tileTemplate.empty()) {
            ASSERT_TRUE(WaitFor([&] { return arrived.count() >= 4; }));
        }
        const QImage image = RenderMap(map);
        EXPECT_EQ(map.PaintedTileCount(), 0);
        EXPECT_EQ(map.LoadedTileCount(), 0);
        const QRgb land = 0xFFF2EFE9;
        const QRgb sea = 0xFFAAD3DF;
        EXPECT_EQ(PixelAt(image, map.ToScreen(5.0, 20.0)), land);   // central Africa
        EXPECT_EQ(PixelAt(image, map.ToScreen(50.0, 75.0)), land);  // Kazakhstan
        EXPECT_EQ(PixelAt(image, map.ToScreen(-25.0, -15.0)), sea); // South Atlantic
        EXPECT_EQ(PixelAt(image, map.ToScreen(15.0, 65.0)), sea);   // Arabian Sea
        EXPECT_EQ(PixelAt(image, map.ToScreen(-33.87, 151.21)), 0xFFD9372BU);
    }
}

} // namespace
