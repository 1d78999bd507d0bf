#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include "core/UUiThread.h"
#include "map/UMapTiles.h"
#include "ui/controls/UMapWidget.h"
#include "ui/desktop/UQtUiThread.h"

// Frame time of the map while panning, with 2,000 markers, rendered into a QImage the size of a
// large map window: the outline drawing alone (no tiles: offline), and with every tile of the
// zoom level in memory.

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr std::size_t kMarkers = 2000;

std::vector<TMapMarker> Markers() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> latitude(-60.0, 70.0);
    std::uniform_real_distribution<double> longitude(-180.0, 180.0);
    std::vector<TMapMarker> markers;
    for (std::size_t i = 0; i < kMarkers; ++i) {
        markers.push_back({latitude(random), longitude(random), "City"});
    }
    return markers;
}

void Pan(benchmark::State& state, TMapWidget& map) {
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        map.PanBy(7.0, 3.0);
        QPainter painter(&frame);
        map.Render(painter, frame.size());
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["tiles"] = map.PaintedTileCount();
}

void MapPanOffline(benchmark::State& state) {
    TMapWidget map;
    map.resize(kWidth, kHeight);
    map.SetMarkers(Markers());
    map.SetZoom(static_cast<int>(state.range(0)));
    map.PanTo(30.0, 10.0);
    Pan(state, map);
}
BENCHMARK(MapPanOffline)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// Every tile of the zoom level on disk under a template whose server does not exist: the map
// loads them through its fetcher, then pans over tiles in memory.
void MapPanWithTiles(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    const fs::path dir = fs::temp_directory_path() / ("tl-map-bench-" + std::to_string(getpid()));
    const std::string tileTemplate = "http://127.0.0.1:9/{z}/{x}/{y}.png";
    auto cache = std::make_shared<TTileCache>(dir, tileTemplate, 64U << 20);
    QImage tile(kTileSize, kTileSize, QImage::Format_RGB32);
    const int count = 1 << zoom;
    for (int x = 0; x < count; ++x) {
        for (int y = 0; y < count; ++y) {
            tile.fill(QColor::fromHsv((x * 37 + y * 11) % 360, 60, 230));
            QPainter(&tile).drawText(20, 20, QString("%1/%2/%3").arg(zoom).arg(x).arg(y));
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            tile.save(&buffer, "PNG");
            (void)cache->Store({zoom, x, y},
                               {reinterpret_cast<const std::uint8_t*>(png.constData()),
                                static_cast<std::size_t>(png.size())});
        }
    }
    TMapWidget map;
    map.resize(kWidth, kHeight);
    map.SetTileSource(tileTemplate, cache);
    map.SetMarkers(Markers());
    map.SetZoom(zoom);
    map.PanTo(0.0, 0.0);
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    QElapsedTimer waited;
    waited.start();
    // Looks at every tile once so that the fetcher loads them all.
    while (map.LoadedTileCount() < count * count && waited.elapsed() < 20000) {
        for (int x = 0; x < count; ++x) {
            for (int y = 0; y < count; ++y) {
                map.PanTo(WorldYToLatitude((y + 0.5) * kTileSize, zoom),
                          WorldXToLongitude((x + 0.5) * kTileSize, zoom));
                QPainter painter(&frame);
                map.Render(painter, frame.size());
                painter.end();
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }
    }
    map.PanTo(0.0, 0.0);
    Pan(state, map);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}
BENCHMARK(MapPanWithTiles)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    TQtUiThread ui;
    SetUiThread(&ui);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ui.SetTerminating();
    SetUiThread(nullptr);
    return 0;
}
