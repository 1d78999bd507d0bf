#include "ui/controls/UMetroGrid.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "core/UAnonymousThread.h"
#include "player/ULogoCache.h"
#include "ui/controls/UPixelImages.h"
#include "visuals/UColorHelper.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTileMargin = 5;
constexpr double kTileFontPixels = 14.0;
constexpr double kSquareTextInset = 10.0;

QColor Argb(std::uint32_t color) {
    return QColor::fromRgba(color);
}

double RoundToEven(double value) {
    return 2.0 * std::round(value / 2.0);
}

// A tile is a button to assistive technology: its title as name, its description, and a press
// action that selects it like a click.
class TMetroTileAccessible final : public QAccessibleWidget {
public:
    explicit TMetroTileAccessible(TMetroTile* tile)
        : QAccessibleWidget(tile, QAccessible::Button) {}

    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        const auto* tile = static_cast<const TMetroTile*>(widget());
        if (kind == QAccessible::Name) {
            return tile->Title();
        }
        if (kind == QAccessible::Description) {
            return tile->Description();
        }
        return QAccessibleWidget::text(kind);
    }
    [[nodiscard]] QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override {
        if (actionName == pressAction()) {
            static_cast<TMetroTile*>(widget())->Activate();
        }
    }
};

QAccessibleInterface* TileAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TMetroTile") && object != nullptr && object->isWidgetType()) {
        // Qt's accessibility cache owns the interface.
        return new TMetroTileAccessible(static_cast<TMetroTile*>(object));
    }
    return nullptr;
}

} // namespace

void PaintStationPicture(QPainter& painter, const QRectF& fill, const QRectF& textArea,
                         const TStationPicture& picture) {
    painter.fillRect(fill, Argb(picture.Color));
    if (picture.Initials.empty() || textArea.height() < 4 || textArea.width() < 4) {
        return;
    }
    const QString text = QString::fromStdString(picture.Initials);
    QFont font = painter.font();
    font.setBold(true);
    double pixels = textArea.height() * 0.5;
    font.setPixelSize(std::max(1, static_cast<int>(pixels)));
    // Two wide letters must still fit the width with some air.
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    if (width > textArea.width() * 0.8) {
        pixels = pixels * textArea.width() * 0.8 / width;
        font.setPixelSize(std::max(1, static_cast<int>(pixels)));
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

QPixmap StationPicturePixmap(std::string_view name, int side) {
    if (side <= 0) {
        return {};
    }
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF all(0, 0, side, side);
    PaintStationPicture(painter, all, all, MakeStationPicture(name));
    return pixmap;
}

QRectF FitRect(QSizeF picture, const QRectF& bounds) {
    if (picture.width() <= 0 || picture.height() <= 0 || bounds.isEmpty()) {
        return {};
    }
    double height = RoundToEven(bounds.height());
    double width = RoundToEven(picture.width() * bounds.height() / picture.height());
    if (width > bounds.width()) {
        width = RoundToEven(bounds.width());
        height = RoundToEven(picture.height() * bounds.width() / picture.width());
    }
    return QRectF(bounds.center().x() - width / 2, bounds.center().y() - height / 2, width, height);
}

// TMetroTile

TMetroTile::TMetroTile(QWidget* parent) : QWidget(parent) {
    static const bool kFactoryInstalled = [] {
        QAccessible::installFactory(TileAccessibleFactory);
        return true;
    }();
    (void)kFactoryInstalled;
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void TMetroTile::SetBitmap(const QPixmap& bitmap) {
    FBitmap = bitmap;
    update();
}

void TMetroTile::SetTitle(const QString& title) {
    FTitle = title;
    setAccessibleName(title);
    FPicture = MakeStationPicture(title.toStdString());
    update();
}

void TMetroTile::SetDescription(const QString& description) {
    FDescription = description;
    setAccessibleDescription(description);
    update();
}

void TMetroTile::SetColor(std::uint32_t color) {
    if (FColor != color) {
        FColor = color;
        update();
    }
}

void TMetroTile::SetShowsStationPicture(bool value) {
    if (FStationPicture != value) {
        FStationPicture = value;
        update();
    }
}

void TMetroTile::paintEvent(QPaintEvent* /*event*/) {
    if (FBitmap.isNull() && FOnLoadBitmap) {
        FOnLoadBitmap(*this);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double w = width();
    const double h = height();
    if (FMouseEnter || hasFocus()) {
        painter.fillRect(rect(), Argb(FFocusColor));
    }
    const double s = std::min(w, h);
    const QRectF square(QPointF(FBorder, FBorder), QPointF(s - FBorder, h - FBorder));
    const bool hasLogo = !FBitmap.isNull();
    // Cells are placed on whole pixels, so a square tile may come out a pixel wider than tall;
    // only a tile clearly wider than tall (the 2:1 station tiles) has its text beside the square.
    const bool square1 = w < 1.5 * h;
    if (!hasLogo && FStationPicture) {
        // Square tiles keep the lower part free for their text.
        const QRectF initials =
            square1 ? QRectF(square.left(), square.top(), square.width(), square.height() * 0.6)
                    : square;
        PaintStationPicture(painter, square, initials, FPicture);
    } else {
        painter.fillRect(square, Argb(FColor));
    }
    if (hasLogo) {
        painter.drawPixmap(FitRect(FBitmap.size(), square), FBitmap, QRectF(FBitmap.rect()));
    }
    QString text = FTitle;
    if (!FDescription.isEmpty()) {
        text += QLatin1Char('\n') + FDescription;
    }
    QFont font = painter.font();
    font.setPixelSize(static_cast<int>(kTileFontPixels));
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRectF textRect(QPointF(w - FBorder - s, FBorder), QPointF(w - FBorder, h - FBorder));
    if (!square1) {
        painter.drawText(textRect.adjusted(kSquareTextInset, kSquareTextInset / 2, 0, 0),
                         Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap, text);
    } else if (!hasLogo) {
        painter.drawText(textRect.adjusted(kSquareTextInset, 0, 0, -kSquareTextInset),
                         Qt::AlignLeading | Qt::AlignBottom | Qt::TextWordWrap, text);
    }
}

void TMetroTile::Activate() {
    if (FOnClick) {
        FOnClick(*this);
    }
}

void TMetroTile::enterEvent(QEnterEvent* event) {
    FMouseEnter = true;
    update();
    QWidget::enterEvent(event);
}

void TMetroTile::leaveEvent(QEvent* event) {
    FMouseEnter = false;
    FPressed = false;
    update();
    QWidget::leaveEvent(event);
}

void TMetroTile::mousePressEvent(QMouseEvent* event) {
    FPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TMetroTile::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = FPressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    FPressed = false;
    event->accept();
    if (click) {
        Activate();
    }
}

void TMetroTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        Activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

// TMetroGrid

TMetroGrid::TMetroGrid(QWidget* parent) : QWidget(parent) {
    FItemHeight = 150;
    FItemWidth = 2 * 150;
}

TMetroGrid::~TMetroGrid() {
    FLifetime.End();
}

TMetroTile& TMetroGrid::Add(const QString& caption, const QString& description,
                            std::string thumbNail, int color) {
    // Qt owns the tile through its parent; Clear and the grid's destruction free it.
    auto* tile = new TMetroTile(this);
    tile->SetTitle(caption);
    tile->SetDescription(description);
    tile->SetUrl(std::move(thumbNail));
    tile->SetOnLoadBitmap([this](TMetroTile& sender) { DoLoadBitmap(sender); });
    tile->SetOnClick([this](TMetroTile& sender) { TileClick(sender); });
    tile->SetMargins(QMargins(kTileMargin, kTileMargin, kTileMargin, kTileMargin));
    tile->SetColor(TileColors[std::abs(color % 10)]);
    // Only this tile's cell is new, unless the tiles share the width evenly.
    if (FItemWidth > 0 && FItemHeight > 0) {
        PlaceTile(*tile);
    } else {
        Realign();
    }
    tile->show();
    return *tile;
}

void TMetroGrid::Clear() {
    setUpdatesEnabled(false);
    const auto tiles = findChildren<TMetroTile*>(Qt::FindDirectChildrenOnly);
    for (TMetroTile* tile : tiles) {
        delete tile;
    }
    setUpdatesEnabled(true);
    FCursor = QPointF(contentsMargins().left(), contentsMargins().top());
    update();
}

int TMetroGrid::Count() const {
    return static_cast<int>(children().size());
}

TMetroTile* TMetroGrid::Tile(int index) const {
    const auto& list = children();
    if (index < 0 || index >= list.size()) {
        return nullptr;
    }
    return qobject_cast<TMetroTile*>(list.at(index));
}

void TMetroGrid::SetItemWidth(double value) {
    if (FItemWidth != value) {
        FItemWidth = value;
        Realign();
    }
}

void TMetroGrid::SetItemHeight(double value) {
    if (FItemHeight != value) {
        FItemHeight = value;
        Realign();
    }
}

void TMetroGrid::SetOrientation(TOrientation value) {
    if (FOrientation != value) {
        FOrientation = value;
        Realign();
    }
}

void TMetroGrid::ResizeGrid() {
    const double rows = std::trunc(height() / FItemHeight);
    const double wanted =
        rows > 0 ? (static_cast<double>(Count()) / rows) * FItemWidth + FItemWidth : FItemWidth;
    const int wantedWidth = std::max(0, static_cast<int>(std::ceil(wanted)));
    if (wantedWidth != FWantedWidth || wantedWidth != width()) {
        FWantedWidth = wantedWidth;
        // The parent's layout (a row inside a horizontal scroll area) grows with the grid.
        setMinimumWidth(wantedWidth);
        updateGeometry();
        if (parentWidget() == nullptr || parentWidget()->layout() == nullptr) {
            resize(wantedWidth, height());
        }
    }
}

void TMetroGrid::Realign() {
    const QMargins padding = contentsMargins();
    FCursor = QPointF(padding.left(), padding.top());
    for (QObject* child : children()) {
        if (auto* tile = qobject_cast<TMetroTile*>(child)) {
            PlaceTile(*tile);
        }
    }
}

void TMetroGrid::PlaceTile(TMetroTile& tile) {
    const QMargins padding = contentsMargins();
    const double w = width();
    const double h = height();
    const auto count = static_cast<double>(std::max<qsizetype>(1, children().size()));
    const bool horizontal = FOrientation == TOrientation::Horizontal;
    double cellWidth = FItemWidth;
    double cellHeight = FItemHeight;
    // Without a positive item size along the flow every tile gets an equal share of it.
    if (horizontal && FItemWidth <= 0) {
        cellWidth = (w - padding.left() - padding.right()) / count;
    } else if (!horizontal && FItemHeight <= 0) {
        cellHeight = (h - padding.top() - padding.bottom()) / count;
    }
    const QMargins& m = tile.Margins();
    const QRectF cell(FCursor.x() + m.left(), FCursor.y() + m.top(),
                      cellWidth - m.left() - m.right(), cellHeight - m.top() - m.bottom());
    tile.setGeometry(cell.toRect());
    if (horizontal) {
        FCursor.rx() += cellWidth;
        if (FItemWidth > 0 && FCursor.x() + cellWidth > w - padding.right()) {
            FCursor = QPointF(padding.left(), FCursor.y() + cellHeight);
        }
    } else {
        FCursor.ry() += cellHeight;
        if (FItemHeight > 0 && FCursor.y() + cellHeight > h - padding.bottom()) {
            FCursor = QPointF(FCursor.x() + cellWidth, padding.top());
        }
    }
}

QSize TMetroGrid::sizeHint() const {
    return {FWantedWidth, static_cast<int>(FItemHeight * 3)};
}

QSize TMetroGrid::minimumSizeHint() const {
    return {FWantedWidth, 0};
}

void TMetroGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ResizeGrid();
    Realign();
}

void TMetroGrid::TileClick(TMetroTile& tile) {
    const int index = static_cast<int>(children().indexOf(&tile));
    if (index >= 0 && FOnSelect) {
        FOnSelect(*this, index);
    }
}

void TMetroGrid::DoLoadBitmap(TMetroTile& tile) {
    const std::string reference = tile.Url();
    // A web address is not the tile view's to fetch; asking again costs nothing.
    if (FLogoDir.empty() || reference.empty() || tile.Loading() ||
        reference.find("://") != std::string::npos) {
        return;
    }
    tile.SetLoading(true);
    // Made and read on the UI thread only; the worker merely carries it.
    auto target = std::make_shared<QPointer<TMetroTile>>(&tile);
    const TLifetimeToken token = FLifetime.Token();
    TAnonymousThread<bool>::Create(
        [this, token, target, reference, dir = FLogoDir, server = FLogoServer] {
            TLoadResult result;
            // Only the file-name part is used, so nothing outside the logo folder is ever read,
            // written or deleted whatever the reference says.
            const std::string name = LogoFileNamePart(reference);
            if (name.empty()) {
                result.Failed = true;
            } else {
                result.File = CachedLogo(name, dir, server, &result.Failed);
            }
            token.PostValue(std::move(result), [this, target](TLoadResult loaded) {
                if (!target->isNull()) {
                    LogoLoaded(**target, loaded);
                }
            });
            return true;
        });
}

void TMetroGrid::LogoLoaded(TMetroTile& tile, const TLoadResult& result) {
    tile.SetLoading(false);
    if (result.Failed) {
        // The server refused or was unreachable: not asked again for this tile.
        tile.SetUrl({});
        return;
    }
    if (result.File.empty()) {
        return;
    }
    std::error_code error;
    const auto size = fs::file_size(result.File, error);
    QPixmap logo;
    if (error || !IsEnoughPictureData(size) ||
        (logo = QPixmap::fromImage(DecodePictureFile(QString::fromStdString(result.File))))
            .isNull()) {
        // A placeholder or damaged reply: removed so that a later visit fetches it again, and
        // not asked again by this tile, so repaints do not keep the server busy.
        (void)DeleteCachedLogo(result.File, FLogoDir);
        tile.SetUrl({});
        return;
    }
    tile.SetUrl({});
    const TPixelBuffer pixels = ToPixelBuffer(logo);
    tile.SetColor(TColorHelper::CalcBestColor(&pixels));
    tile.SetBitmap(logo);
}
