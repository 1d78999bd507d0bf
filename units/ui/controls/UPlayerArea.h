#pragma once

#include <cstdint>

#include <QImage>
#include <QPixmap>
#include <QWidget>

// The player area behind the station and title: a fill colour taken from the station picture
// with the soft clouds picture over it, and the picture box in the middle. UI thread only.
class TPlayerArea : public QWidget {
    Q_OBJECT
public:
    explicit TPlayerArea(QWidget* parent);

    // Paints the background from the picture (null: no picture). Returns whether the new
    // background counts as dark, for the label colours.
    bool PaintBackground(const QPixmap* picture);
    // The picture in the box; null shows the built-in radio picture.
    void SetPicture(const QPixmap& picture);
    [[nodiscard]] std::uint32_t FillColor() const { return FFillColor; }
    // The picture box keeps above this child (the first label under it); null: no limit.
    void SetContentBelow(QWidget* child) { FBelow = child; }
    [[nodiscard]] QRect PictureRect() const;
    // While a visual runs its frames replace the background and the picture is dimmed; a null
    // image returns to the coloured background. The frame is drawn at once into the area's
    // cached image (it need not outlive the call) and asks for one repaint.
    void SetVisualFrame(const QImage& frame);
    [[nodiscard]] bool ShowsVisual() const { return FShowsVisual; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QPixmap& ScaledPicture(const QSize& size);
    // Draws the dimmed picture box with its shadow, as it lies over a visual.
    void PaintPictureBox(QPainter& painter, const QRect& box, double opacity);
    // The picture box over a visual, on a transparent image the size of the area; redrawn only
    // when the area, the box or the picture changed.
    const QImage& PictureOverlay();

    QPixmap FClouds;
    QPixmap FPicture;
    bool FShowsVisual = false;
    QImage FFrame;   // the area as painted while a visual runs: frame, then the overlay
    QImage FOverlay; // see PictureOverlay
    QRect FOverlayBox;
    QPixmap FScaled; // FPicture (or the built-in one) at FScaledFor
    QSize FScaledFor;
    QWidget* FBelow = nullptr;
    std::uint32_t FFillColor = 0xFF7F7F7F;
};

// The built-in picture for a station without a logo.
[[nodiscard]] QPixmap UnknownPicture(int size);
