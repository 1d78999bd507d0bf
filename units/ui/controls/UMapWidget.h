#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

#include "core/ULifetime.h"
#include "map/UMapTiles.h"

class TTileFetcher;

struct TMapMarker {
    double Latitude = 0.0;  // degrees north
    double Longitude = 0.0; // degrees east
    std::string Name;
};

// Our own slippy map: tiles from a tile service painted with QPainter over a coarse world
// outline drawn by the program, so the map stays usable without network. Drag or the arrow keys
// pan, the wheel or +/- zoom; a click (press and release without dragging) reports its point,
// Enter or Space the point in the middle.
// UI thread only; tiles are fetched on the fetcher's threads and handed back through IUiThread.
class TMapWidget : public QWidget {
    Q_OBJECT
public:
    explicit TMapWidget(QWidget* parent = nullptr);
    ~TMapWidget() override;

    // The tile service: an empty or unusable template leaves the map to its outline drawing.
    // cache may be null (nothing kept on disk).
    void SetTileSource(const std::string& tileTemplate, std::shared_ptr<TTileCache> cache);
    void SetMarkers(std::vector<TMapMarker> markers);
    [[nodiscard]] std::size_t MarkerCount() const { return FMarkers.size(); }

    void PanTo(double latitude, double longitude);
    [[nodiscard]] std::pair<double, double> Center() const; // latitude, longitude
    void SetZoom(int zoom);
    [[nodiscard]] int Zoom() const { return FZoom; }
    // Moves the view by a number of screen pixels (positive: the map moves left/up).
    void PanBy(double dx, double dy);

    // Screen position of a point, and the point under a screen position (latitude, longitude).
    [[nodiscard]] QPointF ToScreen(double latitude, double longitude) const;
    [[nodiscard]] std::pair<double, double> ToLatLon(QPointF position) const;

    // Paints the whole view; paintEvent and off-screen rendering (tests, benchmarks) use it.
    void Render(QPainter& painter, QSize size);
    // Tiles held in memory, ready to paint, and the bytes of their pixels.
    [[nodiscard]] int LoadedTileCount() const { return FTiles.count(); }
    [[nodiscard]] qsizetype LoadedTileBytes() const { return FTiles.totalCost(); }

    // The decoded tiles held in memory at most, in bytes of pixels; the least recently painted
    // go first. Each tile is decoded at its drawn size on this screen (at most kMaxTileSide a
    // side), so a tile costs 256 KiB on an ordinary screen.
    static constexpr qsizetype kMaxTileMemoryBytes = qsizetype{96} * 1024 * 1024;
    // Tiles painted by the last Render.
    [[nodiscard]] int PaintedTileCount() const { return FPaintedTiles; }

signals:
    // A click on the map at this point.
    void MapClick(double latitude, double longitude);
    // A tile arrived (or failed) and was taken in.
    void TileLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct TProjected {
        double X; // 0..1 west to east
        double Y; // 0..1 north to south
    };
    void ZoomAt(int zoom, QPointF anchor);
    void TileArrived(const TTileId& tile, std::vector<std::uint8_t> bytes);
    void DrawOutline(QPainter& painter, QSize size, double left, double top) const;
    void DrawTiles(QPainter& painter, QSize size, double left, double top);
    void DrawMarkers(QPainter& painter, QSize size, double left, double top) const;
    [[nodiscard]] static quint64 TileKey(const TTileId& tile);

    int FZoom = 3;
    double FCenterX = 0.5; // view centre, 0..1 of the world's width
    double FCenterY = 0.5; // 0..1 of its height
    QPointF FPressPosition;
    QPointF FLastPosition;
    bool FPressed = false;
    bool FDragged = false;
    std::vector<TMapMarker> FMarkers;
    std::vector<TProjected> FMarkerPoints;
    std::string FTemplate;
    bool FAttribution = false; // the service asks to be credited on the map
    QCache<quint64, QPixmap> FTiles{kMaxTileMemoryBytes}; // cost: bytes of pixels
    QHash<quint64, qint64> FFailedAt;                     // ms since epoch of the last failure
    int FPaintedTiles = 0;
    int FSource = 0; // counts SetTileSource calls
    std::unique_ptr<TTileFetcher> FFetcher;
    TLifetime FLifetime; // ends first: no tile reaches a widget being destroyed
};
