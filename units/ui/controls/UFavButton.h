#pragma once

#include <functional>

#include <QPixmap>
#include <QTimer>
#include <QWidget>

// The animated favourite toggle of the tile view and the mini player: a heart that fills up
// frame by frame when checked and empties backwards when unchecked. UI thread only.
class TFavButton : public QWidget {
    Q_OBJECT
public:
    explicit TFavButton(QWidget* parent = nullptr);

    [[nodiscard]] bool IsChecked() const { return FIsChecked; }
    // Plays the frames forward (checking) or backward (unchecking) at 50 ms a frame.
    void SetIsChecked(bool value);
    // Runs after a click changed IsChecked (not after SetIsChecked).
    void SetOnChecked(std::function<void(TFavButton&)> onChecked) {
        FOnChecked = std::move(onChecked);
    }
    [[nodiscard]] bool CanPaint() const { return FCanPaint; }
    void SetCanPaint(bool value);
    // The button's own enabled flag: off (the start) it neither animates nor takes clicks and
    // is drawn half transparent.
    void SetButtonEnabled(bool value);
    [[nodiscard]] bool ButtonEnabled() const { return FEnabled; }

    // The frame counter: 0 .. FMaxAnim - 1 forward, -FMaxAnim .. 0 backward.
    [[nodiscard]] int Frame() const { return FTimer.property("Tag").toInt(); }
    [[nodiscard]] int MaxAnim() const { return FMaxAnim; }
    [[nodiscard]] bool Animating() const { return FTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void TimerTick();
    void SetFrame(int frame) { FTimer.setProperty("Tag", frame); }

    QPixmap FAnimation; // square frames side by side
    int FMaxAnim = 0;
    QTimer FTimer;
    bool FIsChecked = false;
    std::function<void(TFavButton&)> FOnChecked;
    bool FCanPaint = true;
    bool FEnabled = false;
};

// The favourite animation strip: frames of side pixels, an empty heart filling to a full one.
[[nodiscard]] QPixmap FavoriteAnimation(int side, int frames);
