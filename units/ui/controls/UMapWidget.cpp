#include "ui/controls/UMapWidget.h"

#include <algorithm>
#include <cmath>
#include <span>

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include "map/UTileFetcher.h"
#include "map/UWorldOutline.h"
#include "ui/controls/UPixelImages.h"

namespace {

constexpr QRgb kSeaColor = 0xFFAAD3DF;
constexpr QRgb kLandColor = 0xFFF2EFE9;
constexpr QRgb kCoastColor = 0xFF8C9CA6;
constexpr QRgb kGridColor = 0x40FFFFFF;
constexpr QRgb kMarkerColor = 0xFFD9372B;
// A press that moves less than this many pixels is a click, not a drag.
constexpr double kClickSlop = 4.0;
// Arrow keys move the view by this many pixels.
constexpr double kKeyStep = 64.0;
// A tile that failed is asked for again after this many ms.
constexpr qint64 kRetryFailedMs = 30000;

// Outline polygons projected to 0..1 world coordinates; every zoom only scales them.
std::vector<std::vector<QPointF>> Project(std::span<const TOutlinePolygon> outline) {
    std::vector<std::vector<QPointF>> polygons;
    for (const TOutlinePolygon& polygon : outline) {
        std::vector<QPointF> points;
        points.reserve(polygon.Points.size());
        for (const TOutlinePoint& point : polygon.Points) {
            points.emplace_back(LongitudeToWorldX(point.Longitude, 0) / kTileSize,
                                LatitudeToWorldY(point.Latitude, 0) / kTileSize);
        }
        polygons.push_back(std::move(points));
    }
    return polygons;
}

const std::vector<std::vector<QPointF>>& ProjectedLand() {
    static const std::vector<std::vector<QPointF>> land = Project(WorldOutline());
    return land;
}

const std::vector<std::vector<QPointF>>& ProjectedWaters() {
    static const std::vector<std::vector<QPointF>> waters = Project(WorldWaters());
    return waters;
}

// The polygons at this zoom, in view coordinates, each copy of the world that meets the view.
QPainterPath OutlinePath(const std::vector<std::vector<QPointF>>& polygons, double world,
                         QSize size, double left, double top) {
    const auto firstCopy = static_cast<int>(std::floor(left / world));
    const auto lastCopy = static_cast<int>(std::floor((left + size.width()) / world));
    const QRectF view(QPointF(0, 0), size);
    QPainterPath path;
    for (int copy = firstCopy; copy <= lastCopy; ++copy) {
        const double dx = copy * world - left;
        for (const std::vector<QPointF>& points : polygons) {
            QPolygonF polygon;
            polygon.reserve(static_cast<qsizetype>(points.size()));
            for (const QPointF& point : points) {
                polygon.append(QPointF(point.x() * world + dx, point.y() * world - top));
            }
            if (polygon.boundingRect().intersects(view)) {
                path.addPolygon(polygon);
                path.closeSubpath();
            }
        }
    }
    return path;
}

} // namespace

TMapWidget::TMapWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("FMaps");
    setAccessibleName("Map");
    setAccessibleDescription("World map: drag or arrow keys to pan, wheel or plus and minus to "
                             "zoom, click or Enter to list the stations of the nearest city");
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 150);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TMapWidget::~TMapWidget() {
    FLifetime.End();
    FFetcher.reset();
}

void TMapWidget::SetTileSource(const std::string& tileTemplate, std::shared_ptr<TTileCache> cache) {
    FFetcher.reset();
    ++FSource; // tiles of the old source still on their way are dropped
    FTiles.clear();
    FFailedAt.clear();
    FTemplate = tileTemplate;
    FAttribution = tileTemplate.find("openstreetmap") != std::string::npos;
    if (!ExpandTileTemplate(tileTemplate, {0, 0, 0}).empty()) {
        const TLifetimeToken token = FLifetime.Token();
        const int source = FSource;
        FFetcher = std::make_unique<TTileFetcher>(
            tileTemplate, std::move(cache),
            [token, this, source](const TTileId& tile, std::vector<std::uint8_t> bytes) {
                token.PostValue(std::move(bytes),
                                [this, tile, source](std::vector<std::uint8_t> value) {
                                    if (source == FSource) {
                                        TileArrived(tile, std::move(value));
                                    }
                                });
            });
    }
    update();
}

void TMapWidget::SetMarkers(std::vector<TMapMarker> markers) {
    FMarkers = std::move(markers);
    FMarkerPoints.clear();
    FMarkerPoints.reserve(FMarkers.size());
    for (const TMapMarker& marker : FMarkers) {
        FMarkerPoints.push_back({LongitudeToWorldX(marker.Longitude, 0) / kTileSize,
                                 LatitudeToWorldY(marker.Latitude, 0) / kTileSize});
    }
    update();
}

void TMapWidget::PanTo(double latitude, double longitude) {
    FCenterX = LongitudeToWorldX(longitude, 0) / kTileSize;
    FCenterY = LatitudeToWorldY(latitude, 0) / kTileSize;
    if (FFetcher) {
        FFetcher->Forget();
    }
    update();
}

std::pair<double, double> TMapWidget::Center() const {
    return {WorldYToLatitude(FCenterY * kTileSize, 0), WorldXToLongitude(FCenterX * kTileSize, 0)};
}

void TMapWidget::SetZoom(int zoom) {
    ZoomAt(zoom, QPointF(width() / 2.0, height() / 2.0));
}

void TMapWidget::ZoomAt(int zoom, QPointF anchor) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == FZoom) {
        return;
    }
    // The point under the anchor stays where it is.
    const double oldWorld = WorldSize(FZoom);
    const double newWorld = WorldSize(zoom);
    const double ax = FCenterX + (anchor.x() - width() / 2.0) / oldWorld;
    const double ay = FCenterY + (anchor.y() - height() / 2.0) / oldWorld;
    FCenterX = ax - (anchor.x() - width() / 2.0) / newWorld;
    FCenterY = std::clamp(ay - (anchor.y() - height() / 2.0) / newWorld, 0.0, 1.0);
    FZoom = zoom;
    if (FFetcher) {
        FFetcher->Forget();
    }
    update();
}

void TMapWidget::PanBy(double dx, double dy) {
    const double world = WorldSize(FZoom);
    FCenterX += dx / world;
    FCenterX -= std::floor(FCenterX); // the map repeats east and west
    FCenterY = std::clamp(FCenterY + dy / world, 0.0, 1.0);
    update();
}

QPointF TMapWidget::ToScreen(double latitude, double longitude) const {
    const double world = WorldSize(FZoom);
    double x = (LongitudeToWorldX(longitude, 0) / kTileSize - FCenterX) * world + width() / 2.0;
    // The copy of the point nearest to the view.
    x -= std::round((x - width() / 2.0) / world) * world;
    const double y =
        (LatitudeToWorldY(latitude, 0) / kTileSize - FCenterY) * world + height() / 2.0;
    return {x, y};
}

std::pair<double, double> TMapWidget::ToLatLon(QPointF position) const {
    const double world = WorldSize(FZoom);
    double x = FCenterX + (position.x() - width() / 2.0) / world;
    x -= std::floor(x);
    const double y = std::clamp(FCenterY + (position.y() - height() / 2.0) / world, 0.0, 1.0);
    return {WorldYToLatitude(y * kTileSize, 0), WorldXToLongitude(x * kTileSize, 0)};
}

quint64 TMapWidget::TileKey(const TTileId& tile) {
    return (static_cast<quint64>(tile.Zoom) << 48) | (static_cast<quint64>(tile.X) << 24) |
           static_cast<quint64>(tile.Y);
}

void TMapWidget::TileArrived(const TTileId& tile, std::vector<std::uint8_t> bytes) {
    const quint64 key = TileKey(tile);
    // Decoded at the size it is drawn at: a 512-pixel tile on an ordinary screen costs a quarter.
    const int side = std::clamp(static_cast<int>(std::ceil(kTileSize * devicePixelRatioF())), 1,
                                static_cast<int>(TTileFetcher::kMaxTileSide));
    constexpr std::uint64_t kMaxPixels =
        std::uint64_t{TTileFetcher::kMaxTileSide} * TTileFetcher::kMaxTileSide;
    const QImage image =
        bytes.empty() ? QImage() : DecodePicture(RawBytes(bytes), kMaxPixels, QSize(side, side));
    if (image.isNull()) {
        FFailedAt.insert(key, QDateTime::currentMSecsSinceEpoch());
    } else {
        FFailedAt.remove(key);
        auto pixmap = std::make_unique<QPixmap>(QPixmap::fromImage(image));
        const qsizetype cost = std::max<qsizetype>(
            1, qsizetype{pixmap->width()} * pixmap->height() * std::max(pixmap->depth(), 8) / 8);
        FTiles.insert(key, pixmap.release(), cost);
        update();
    }
    emit TileLoaded();
}

void TMapWidget::Render(QPainter& painter, QSize size) {
    const double world = WorldSize(FZoom);
    const double left = FCenterX * world - size.width() / 2.0;
    const double top = FCenterY * world - size.height() / 2.0;
    painter.fillRect(QRect(QPoint(0, 0), size), QColor::fromRgba(kSeaColor));
    painter.setRenderHint(QPainter::Antialiasing, true);
    DrawOutline(painter, size, left, top);
    DrawTiles(painter, size, left, top);
    DrawMarkers(painter, size, left, top);
    if (FAttribution && FPaintedTiles > 0) {
        const QString credit = QString::fromUtf8("\u00a9 OpenStreetMap contributors");
        const QFontMetrics metrics(painter.font());
        QRect box = metrics.boundingRect(credit).adjusted(-4, -2, 4, 2);
        box.moveBottomRight(QPoint(size.width() - 1, size.height() - 1));
        painter.fillRect(box, QColor(255, 255, 255, 200));
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, credit);
    }
}

void TMapWidget::DrawOutline(QPainter& painter, QSize size, double left, double top) const {
    const double world = WorldSize(FZoom);
    painter.setPen(QPen(QColor::fromRgba(kCoastColor), 1.0));
    painter.setBrush(QColor::fromRgba(kLandColor));
    painter.drawPath(OutlinePath(ProjectedLand(), world, size, left, top));
    painter.setBrush(QColor::fromRgba(kSeaColor));
    painter.drawPath(OutlinePath(ProjectedWaters(), world, size, left, top));
    // Meridians and parallels every 30 degrees help to read the outline.
    painter.setPen(QPen(QColor::fromRgba(kGridColor), 1.0));
    for (int longitude = -180; longitude < 180; longitude += 30) {
        double x = LongitudeToWorldX(longitude, FZoom) - left;
        x -= std::floor(x / world) * world;
        for (; x < size.width(); x += world) {
            painter.drawLine(QPointF(x, 0), QPointF(x, size.height()));
        }
    }
    for (int latitude = -60; latitude <= 60; latitude += 30) {
        const double y = LatitudeToWorldY(latitude, FZoom) - top;
        painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
    }
}

void TMapWidget::DrawTiles(QPainter& painter, QSize size, double left, double top) {
    FPaintedTiles = 0;
    if (!FFetcher) {
        return;
    }
    const int count = 1 << FZoom;
    const auto firstX = static_cast<int>(std::floor(left / kTileSize));
    const auto lastX = static_cast<int>(std::floor((left + size.width() - 1) / kTileSize));
    const int firstY = std::max(0, static_cast<int>(std::floor(top / kTileSize)));
    const int lastY =
        std::min(count - 1, static_cast<int>(std::floor((top + size.height() - 1) / kTileSize)));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Nearest tiles first: the fetcher serves the newest request first.
    std::vector<std::pair<double, TTileId>> wanted;
    for (int ty = firstY; ty <= lastY; ++ty) {
        for (int tx = firstX; tx <= lastX; ++tx) {
            const TTileId tile{FZoom, WrapTileX(tx, FZoom), ty};
            const quint64 key = TileKey(tile);
            const QPointF at(tx * kTileSize - left, ty * kTileSize - top);
            if (const QPixmap* pixmap = FTiles.object(key)) {
                painter.drawPixmap(QRectF(at, QSizeF(kTileSize, kTileSize)), *pixmap,
                                   QRectF(pixmap->rect()));
                ++FPaintedTiles;
                continue;
            }
            const auto failed = FFailedAt.constFind(key);
            if (failed != FFailedAt.constEnd() && now - failed.value() < kRetryFailedMs) {
                continue;
            }
            const double dx = at.x() + kTileSize / 2.0 - size.width() / 2.0;
            const double dy = at.y() + kTileSize / 2.0 - size.height() / 2.0;
            wanted.emplace_back(dx * dx + dy * dy, tile);
        }
    }
    std::sort(wanted.begin(), wanted.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [distance, tile] : wanted) {
        FFetcher->Request(tile); // again each paint: the fetcher drops what it already has
    }
}

void TMapWidget::DrawMarkers(QPainter& painter, QSize size, double left, double top) const {
    const double world = WorldSize(FZoom);
    const double radius = FZoom < 4 ? 2.5 : 4.0;
    // One antialiased dot drawn once and blitted: thousands of markers stay cheap to paint.
    const int side = static_cast<int>(std::ceil(radius * 2 + 2));
    QImage sprite(side, side, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    {
        QPainter dot(&sprite);
        dot.setRenderHint(QPainter::Antialiasing, true);
        dot.setPen(QPen(Qt::white, 1.0));
        dot.setBrush(QColor::fromRgba(kMarkerColor));
        dot.drawEllipse(QPointF(side / 2.0, side / 2.0), radius, radius);
    }
    const double half = side / 2.0;
    const QRectF visible = QRectF(QPointF(0, 0), size).adjusted(-half, -half, half, half);
    for (const TProjected& point : FMarkerPoints) {
        const double y = point.Y * world - top;
        if (y < visible.top() || y > visible.bottom()) {
            continue;
        }
        double x = point.X * world - left;
        x -= std::floor(x / world) * world; // first copy right of the left edge
        for (; x <= visible.right(); x += world) {
            if (x >= visible.left()) {
                painter.drawImage(QPoint(static_cast<int>(std::lround(x - half)),
                                         static_cast<int>(std::lround(y - half))),
                                  sprite);
            }
        }
    }
}

void TMapWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    Render(painter, size());
    if (hasFocus()) {
        painter.setPen(QPen(palette().highlight().color(), 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
        // The point Enter picks.
        const QPointF middle(width() / 2.0, height() / 2.0);
        painter.drawLine(middle - QPointF(8, 0), middle + QPointF(8, 0));
        painter.drawLine(middle - QPointF(0, 8), middle + QPointF(0, 8));
    }
}

void TMapWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        FPressed = true;
        FDragged = false;
        FPressPosition = event->position();
        FLastPosition = event->position();
        setFocus(Qt::MouseFocusReason);
    }
}

void TMapWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!FPressed) {
        return;
    }
    const QPointF delta = event->position() - FLastPosition;
    if (!FDragged && (event->position() - FPressPosition).manhattanLength() < kClickSlop) {
        return;
    }
    FDragged = true;
    setCursor(Qt::ClosedHandCursor);
    FLastPosition = event->position();
    PanBy(-delta.x(), -delta.y());
}

void TMapWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !FPressed) {
        return;
    }
    FPressed = false;
    unsetCursor();
    if (!FDragged) {
        const auto [latitude, longitude] = ToLatLon(event->position());
        emit MapClick(latitude, longitude);
    }
}

void TMapWidget::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) {
        ZoomAt(FZoom + steps, event->position());
    }
    event->accept();
}

void TMapWidget::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        PanBy(-kKeyStep, 0);
        break;
    case Qt::Key_Right:
        PanBy(kKeyStep, 0);
        break;
    case Qt::Key_Up:
        PanBy(0, -kKeyStep);
        break;
    case Qt::Key_Down:
        PanBy(0, kKeyStep);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        SetZoom(FZoom + 1);
        break;
    case Qt::Key_Minus:
        SetZoom(FZoom - 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        // The keyboard's click: the point under the cross in the middle.
        const auto [latitude, longitude] = Center();
        emit MapClick(latitude, longitude);
        break;
    }
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
