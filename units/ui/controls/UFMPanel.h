#pragma once

#include <functional>

#include <QTimer>
#include <QWidget>

#include "player/UFMDial.h"

// The frequency dial of the radio area: the FM scale with a needle at the playing station's
// frequency and a mark with its name (in the window's font size, where it fits) for every listed
// station; a clock and the date when no station with an FM frequency is listed. Dragging and
// releasing tunes to the nearest listed station (OnTuneFrequency); the needle goes back to what
// plays until the tuned station does.
class TFMPanel final : public QWidget {
    Q_OBJECT
public:
    using TFrequencyChange = std::function<void(TFMPanel* sender, std::int32_t hz)>;

    explicit TFMPanel(QWidget* parent = nullptr);

    void Setfrequency(std::uint32_t hz);
    [[nodiscard]] std::uint32_t frequency() const { return FDial.Frequency(); }
    void SetStationName(const std::string& name);
    void SetDarkMode(bool value);
    [[nodiscard]] bool DarkMode() const { return FDarkMode; }
    void SetCanPaint(bool value) { FCanPaint = value; }
    void SetOnTuneFrequency(TFrequencyChange handler) { FOnTuneFrequency = std::move(handler); }

    void Add(const std::string& station, std::int32_t hz);
    void Clear();
    void Lock() { FDoUpdate = true; }
    void Unlock();
    void SortList();
    [[nodiscard]] const TFMDial& Dial() const { return FDial; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Repaint();
    // Arms the clock's timer for just after the next minute.
    void StartClockTimer();
    void PaintClock(QPainter& painter, const QColor& color);
    void PaintScale(QPainter& painter, const QColor& color);

    TFMDial FDial;
    bool FDarkMode = true;
    bool FCanPaint = true;
    bool FDoUpdate = false;
    QTimer FTimer;
    TFrequencyChange FOnTuneFrequency;
};
