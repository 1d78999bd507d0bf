#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <QMargins>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include "core/ULifetime.h"
#include "visuals/UStationInitials.h"

class QPainter;

// The tile palette; Add picks TileColors[|color| mod 10].
inline constexpr std::uint32_t TileColors[10] = {0xFFFF0097, 0xFF1BA1E2, 0xFFA200FF, 0xFF00ABA9,
                                                 0xFF8CBF26, 0xFFA05000, 0xFFE671B8, 0xFFF09609,
                                                 0xFFE51400, 0xFF339933};

// Draws the picture of a station without a logo: fill with its colour, initials in white,
// centred in textArea (which lies inside fill) and sized to it.
void PaintStationPicture(QPainter& painter, const QRectF& fill, const QRectF& textArea,
                         const TStationPicture& picture);
// The same as a square picture of side pixels, for the player area and the desktop's picture.
[[nodiscard]] QPixmap StationPicturePixmap(std::string_view name, int side);

// The largest rectangle of the picture's aspect inside bounds, centred: scaled to the height
// (rounded to even pixels), or to the width when that would be wider.
[[nodiscard]] QRectF FitRect(QSizeF picture, const QRectF& bounds);

// One tile: a coloured square on the left (the logo, or the generated station picture, or the
// plain colour) and the title and description. UI thread only.
class TMetroTile : public QWidget {
    Q_OBJECT
public:
    explicit TMetroTile(QWidget* parent = nullptr);

    [[nodiscard]] const QPixmap& Bitmap() const { return FBitmap; }
    void SetBitmap(const QPixmap& bitmap);
    [[nodiscard]] const QString& Title() const { return FTitle; }
    void SetTitle(const QString& title);
    [[nodiscard]] const QString& Description() const { return FDescription; }
    void SetDescription(const QString& description);
    // The logo reference still to be loaded; cleared once loaded or given up.
    [[nodiscard]] const std::string& Url() const { return FUrl; }
    void SetUrl(std::string url) { FUrl = std::move(url); }
    [[nodiscard]] std::uint32_t Color() const { return FColor; }
    void SetColor(std::uint32_t color);
    [[nodiscard]] float Border() const { return FBorder; }
    [[nodiscard]] bool MouseEnter() const { return FMouseEnter; }
    [[nodiscard]] std::uint32_t FocusColor() const { return FFocusColor; }
    // The space the grid leaves around the tile inside its cell.
    [[nodiscard]] const QMargins& Margins() const { return FMargins; }
    void SetMargins(const QMargins& margins) { FMargins = margins; }
    // A station tile shows its generated picture while it has no logo; a folder tile its text.
    [[nodiscard]] bool ShowsStationPicture() const { return FStationPicture; }
    void SetShowsStationPicture(bool value);
    // True while a background load for this tile is on its way (set by the grid).
    [[nodiscard]] bool Loading() const { return FLoading; }
    void SetLoading(bool value) { FLoading = value; }

    // Asked for the logo when the tile paints without one.
    void SetOnLoadBitmap(std::function<void(TMetroTile&)> handler) {
        FOnLoadBitmap = std::move(handler);
    }
    void SetOnClick(std::function<void(TMetroTile&)> handler) { FOnClick = std::move(handler); }
    // What a click does (also the keyboard's Enter and the accessibility press action).
    void Activate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPixmap FBitmap;
    QString FTitle;
    QString FDescription;
    std::string FUrl;
    std::function<void(TMetroTile&)> FOnLoadBitmap;
    std::uint32_t FColor = 0xFFF09609;
    float FBorder = 2.0F;
    bool FMouseEnter = false;
    std::uint32_t FFocusColor = 0x80FFFFFF;
    QMargins FMargins;
    std::function<void(TMetroTile&)> FOnClick;
    bool FStationPicture = false;
    TStationPicture FPicture;
    bool FLoading = false;
    bool FPressed = false;
};

// Tiles in cells of ItemWidth × ItemHeight, filled row by row (Horizontal) or column by column
// (Vertical). ResizeGrid makes the grid as wide as its tiles need at its height, so it grows
// sideways inside a horizontal scroll area. Logos load in the background from the logo folder
// and, when missing there, from the station-database server. UI thread only.
class TMetroGrid : public QWidget {
    Q_OBJECT
public:
    enum class TOrientation : std::uint8_t { Horizontal = 0, Vertical = 1 };
    using TOnSelect = std::function<void(TMetroGrid& sender, int index)>;

    explicit TMetroGrid(QWidget* parent = nullptr);
    ~TMetroGrid() override;

    // A new last tile; its colour is TileColors[|color| mod 10]. thumbNail is the logo reference.
    TMetroTile& Add(const QString& caption, const QString& description, std::string thumbNail,
                    int color);
    void Clear();
    [[nodiscard]] int Count() const;
    [[nodiscard]] TMetroTile* Tile(int index) const;

    [[nodiscard]] double ItemWidth() const { return FItemWidth; }
    void SetItemWidth(double value);
    [[nodiscard]] double ItemHeight() const { return FItemHeight; }
    void SetItemHeight(double value);
    [[nodiscard]] TOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TOrientation value);
    void SetOnSelect(TOnSelect handler) { FOnSelect = std::move(handler); }
    // The logo cache folder (with or without a trailing "/"); empty disables logo loading.
    void SetLogoDir(std::string dir) { FLogoDir = std::move(dir); }
    [[nodiscard]] const std::string& LogoDir() const { return FLogoDir; }
    // The station-database server ("host", "http://host:port"); empty: cached logos only.
    void SetLogoServer(std::string server) { FLogoServer = std::move(server); }

    // Width for the current height and tile count; applied as the grid's minimum width.
    void ResizeGrid();
    // Places the tiles in their cells.
    void Realign();
    // Starts the background load of a tile's logo (what a paint without a logo does).
    void DoLoadBitmap(TMetroTile& tile);
    // The index of tile among the tiles passed to OnSelect.
    void TileClick(TMetroTile& tile);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The outcome of a background load, handed to the UI thread.
    struct TLoadResult {
        std::string File; // the cached logo to show; empty: nothing (yet)
        bool Failed = false;
    };
    void LogoLoaded(TMetroTile& tile, const TLoadResult& result);
    // Puts tile into the cell at FCursor and moves the cursor on to the next cell.
    void PlaceTile(TMetroTile& tile);

    double FItemWidth = 300;
    double FItemHeight = 150;
    TOrientation FOrientation = TOrientation::Horizontal;
    TOnSelect FOnSelect;
    std::string FLogoDir;
    std::string FLogoServer;
    int FWantedWidth = 0;
    // Top-left corner of the next free cell.
    QPointF FCursor;
    // Last: ends first, so a logo arriving during destruction is dropped.
    TLifetime FLifetime;
};
