/*
 * Draws an FM dial widget: with no stations in FDial's list it shows a clock and the long date,
 * otherwise an 86 to 108 MHz scale with station marks, names and a needle at the tuned frequency.
 * FDial holds the station list, the positions and the drag state; the widget passes it sizes and
 * mouse positions and repaints when a setter reports a change. FDoUpdate holds back painting while
 * set, and Unlock clears it and repaints once; FCanPaint gates both paintEvent and the timer's
 * repaint. A finished drag reports the chosen station's frequency through FOnTuneFrequency.
 */
#include "ui/controls/UFMPanel.h"

#include <QDateTime>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

namespace {

// Colour of the needle and of the mark of the station the needle is on.
constexpr QRgb kNeedle = 0xFFFF0000;

QFont DialFont(double pixelSize) {
    QFont font("HelveticaNeue-Light");
    // Truncated to int and held at 1 pixel or more, since QFont rejects smaller pixel sizes.
    font.setPixelSize(std::max(1, static_cast<int>(pixelSize)));
    return font;
}

} // namespace

TFMPanel::TFMPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("FMPanel");
    // The clock shows minutes: one wake-up as the minute turns, not a repaint every few seconds.
    FTimer.setSingleShot(true);
    // Restarts itself after each tick, realigned to the next minute, so delays do not add up.
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (FCanPaint) {
            update();
        }
        StartClockTimer();
    });
    StartClockTimer();
}

void TFMPanel::StartClockTimer() {
    const QTime now = QTime::currentTime();
    const int intoMinute = now.second() * 1000 + now.msec();
    // At 12:00:42.300, intoMinute is 42300 and the timer fires in 60000 - 42300 + 50 = 17750 ms,
    // just after the minute turns.
    FTimer.start(60000 - intoMinute + 50);
}

void TFMPanel::Repaint() {
    // While FDoUpdate is set, changes pile up without repaints; Unlock paints them all at once.
    if (!FDoUpdate) {
        update();
    }
}

void TFMPanel::Setfrequency(std::uint32_t hz) {
    if (FDial.SetFrequency(hz)) {
        Repaint();
    }
}

void TFMPanel::SetStationName(const std::string& name) {
    FDial.SetStationName(name);
    Repaint();
}

void TFMPanel::SetDarkMode(bool value) {
    if (value != FDarkMode) {
        FDarkMode = value;
        Repaint();
    }
}

void TFMPanel::Add(const std::string& station, std::int32_t hz) {
    if (FDial.Add(station, hz)) {
        Repaint();
    }
}

void TFMPanel::Clear() {
    FDial.Clear();
    Repaint();
}

void TFMPanel::Unlock() {
    FDoUpdate = false;
    update();
}

void TFMPanel::SortList() {
    FDial.SortList();
    Repaint();
}

void TFMPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FDial.Resize(width(), height());
}

void TFMPanel::mousePressEvent(QMouseEvent* event) {
    if (isEnabled() && event->button() == Qt::LeftButton) {
        // Only the left button starts a drag; move events act only while FDial reports one in
        // progress.
        FDial.MouseDown(event->position().x());
    }
}

void TFMPanel::mouseMoveEvent(QMouseEvent* event) {
    if (isEnabled() && FDial.Dragging()) {
        FDial.MouseMove(event->position().x());
        Repaint();
    }
}

void TFMPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (!isEnabled()) {
        return;
    }
    // The needle goes back to what plays; the tune moves it once the station plays.
    const auto station = FDial.MouseUp(event->position().x());
    Repaint();
    // Nothing is reported when the release selected no station or no handler is set.
    if (station && FOnTuneFrequency) {
        FOnTuneFrequency(this, station->frequency);
    }
}

void TFMPanel::paintEvent(QPaintEvent*) {
    if (FDoUpdate || !FCanPaint) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = QColor::fromRgba(FDarkMode ? 0xF0FFFFFF : 0xF0000000);
    if (FDial.List().empty()) {
        PaintClock(painter, color);
    } else {
        PaintScale(painter, color);
    }
}

void TFMPanel::PaintClock(QPainter& painter, const QColor& color) {
    const QDateTime now = QDateTime::currentDateTime();
    const QString time = now.toString("hh:mm");
    double size = width() / 10.0;
    // Starts at a tenth of the width and halves until a line plus 10 pixels fits in 60% of the
    // height: a 400-pixel-wide panel tries 40, 20, 10 px and so on, stopping once the size is 1 or
    // below.
    while (size > 1) {
        const QFontMetricsF metrics(DialFont(size));
        if (metrics.height() + 10 <= 0.6 * height()) {
            break;
        }
        size /= 2;
    }
    const QFontMetricsF metrics(DialFont(size));
    const double top = (height() - metrics.height()) / 3;
    painter.setPen(color);
    painter.setFont(DialFont(size));
    painter.drawText(QRectF(0, top, width(), metrics.height()), Qt::AlignHCenter, time);
    painter.setFont(DialFont(size * 0.6));
    painter.drawText(QRectF(0, top + metrics.height(), width(), height()), Qt::AlignHCenter,
                     QLocale().toString(now.date(), QLocale::LongFormat));
}

void TFMPanel::PaintScale(QPainter& painter, const QColor& color) {
    const double h = height();
    const double tickWidth = FDial.ScalerWidth() / 290;
    const double tickHeight = h / 30;
    const double tickTop = (h - tickHeight) / 2;
    painter.setPen(color);
    // One tick per MHz; even numbers get large labels above the ticks, odd ones small labels below
    // them.
    for (int mhz = 86; mhz <= 108; ++mhz) {
        const double x = FDial.PositionOf(mhz);
        painter.fillRect(QRectF(x - tickWidth / 2, tickTop, tickWidth, tickHeight), color);
        const bool even = mhz % 2 == 0;
        const double size = even ? h / 4 : h / 8;
        painter.setFont(DialFont(size));
        const QFontMetricsF metrics(painter.font());
        const QString number = QString::number(mhz);
        const double textWidth = metrics.horizontalAdvance(number);
        const double y = even ? tickTop - metrics.height() : tickTop + tickHeight;
        painter.drawText(QRectF(x - textWidth / 2, y, textWidth, metrics.height()), Qt::AlignCenter,
                         number);
    }
    // The stations: a mark below the scale for each, and their names in the window's own font
    // size in the bottom row, the one the needle is on in bold.
    QFont nameFont = font();
    QFont currentFont = nameFont;
    currentFont.setBold(true);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF currentMetrics(currentFont);
    const double nameTop = h - currentMetrics.height() - 1;
    const double markTop = tickTop + tickHeight;
    // Marks reach h/8 below the ticks but end a pixel above the name row, and are never shorter
    // than 2 pixels.
    const double markBottom = std::max(markTop + 2, std::min(markTop + h / 8, nameTop - 1));
    // Every name is measured in the bold font, here and when drawn, so a name keeps its place and
    // width when it becomes the current one.
    const auto labels = FDial.Labels(
        [&](const std::string& name) {
            return currentMetrics.horizontalAdvance(QString::fromStdString(name));
        },
        nameMetrics.averageCharWidth() * 2);
    for (const auto& label : labels) {
        if (label.Marked) {
            painter.fillRect(
                QRectF(label.X - tickWidth, markTop, 2 * tickWidth, markBottom - markTop),
                label.Current ? QColor::fromRgba(kNeedle) : color);
        }
        if (!label.Shown) {
            continue;
        }
        painter.setPen(color);
        painter.setFont(label.Current ? currentFont : nameFont);
        const double width = currentMetrics.horizontalAdvance(QString::fromStdString(label.Name));
        painter.drawText(QRectF(label.Left, nameTop, width, currentMetrics.height()),
                         Qt::AlignCenter, QString::fromStdString(label.Name));
    }
    // The frequency is in Hz and PositionOf takes MHz: 98500000 Hz is drawn at 98.5.
    if (FDial.Frequency() != 0) {
        const double x = FDial.PositionOf(FDial.Frequency() / 1e6);
        QRadialGradient gradient(QPointF(x, h / 2), h / 2);
        QColor faint = QColor::fromRgba(kNeedle);
        faint.setAlpha(0x60);
        gradient.setColorAt(0, faint);
        gradient.setColorAt(1, QColor::fromRgba(kNeedle));
        // A 2-pixel needle from 5% of the height down to the name row, faint at the vertical
        // centre and full colour towards its ends.
        painter.fillRect(QRectF(x - 1, 0.05 * h, 2, nameTop - 0.05 * h), gradient);
    }
}
