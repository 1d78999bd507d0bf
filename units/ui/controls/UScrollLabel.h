#pragma once

#include <cstdint>

#include <QColor>
#include <QTimer>
#include <QWidget>

// A one-line label that glides its text back and forth when it does not fit: it waits
// FMaxPause ticks (25 ms each), moves left at FStepSize pixels a tick until the text's end
// reaches 90% of the width, waits, glides back, and so on. The text can also be dragged.
// UI thread only.
class TScrollLabel : public QWidget {
    Q_OBJECT
public:
    explicit TScrollLabel(QWidget* parent = nullptr);

    [[nodiscard]] QString Text() const { return FText; }
    void SetText(const QString& text);
    [[nodiscard]] std::uint32_t FontColor() const { return FFontColor; }
    void SetFontColor(std::uint32_t color);
    [[nodiscard]] int MaxPause() const { return FMaxPause; }
    void SetMaxPause(int ticks) { FMaxPause = ticks; }
    [[nodiscard]] bool CanScroll() const { return FCanScroll; }
    void SetCanScroll(bool value);
    // Horizontal shift of the text in pixels (0 = home position, negative = moved left).
    [[nodiscard]] double XOffset() const { return FXOffset; }
    [[nodiscard]] int PausedTicks() const { return FPausedTicks; }
    // One animation step; the timer calls it every 25 ms (public so tests can step it).
    void Tick();
    // The text is moving (its timer runs).
    [[nodiscard]] bool Animating() const { return FTimer.isActive(); }
    // Width of the text in the label's font, in pixels.
    [[nodiscard]] double TextWidth();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Measure();
    void ForceLayout() { FOldXOffset = -1; }
    // Runs the animation timer only while the text can move, so idle labels cost nothing.
    void UpdateTimer();

    double FXOffset = 0;
    double FOldXOffset = -1;
    int FPausedTicks = 0;
    int FMaxPause = 100;
    double FStepSize = 0.5;
    std::uint32_t FFontColor = 0xFFFFFFFF;
    QSizeF FTextSize;
    QString FText;
    QTimer FTimer;
    bool FDragging = false;
    double FDragOffset = 0;
    double FDragStartX = 0;
    bool FCanScroll = true;
};
