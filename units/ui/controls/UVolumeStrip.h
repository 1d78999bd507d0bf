#pragma once

#include <QAbstractSlider>

// The volume strip of the mini player and the tile window: a bar as wide as the volume over a dark
// track. A press starts a drag; moving while pressed and releasing set the volume to pointer x /
// strip width; leaving the strip ends the drag. Keys move it like a slider. Value 0..100. UI
// thread.
class TVolumeStrip : public QAbstractSlider {
    Q_OBJECT
public:
    explicit TVolumeStrip(QWidget* parent);
    [[nodiscard]] bool Dragging() const { return FMousePressed; }
    // The bar's width in pixels: value × the track's width.
    [[nodiscard]] int BarWidth() const;

signals:
    // The user moved the strip (pointer or keys): the new volume 0..1.
    void VolumeChosen(float volume);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void ChooseAt(int x);

    bool FMousePressed = false;
};
