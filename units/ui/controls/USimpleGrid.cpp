#include "ui/controls/USimpleGrid.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace {
constexpr int kScrollbarWidth = 10;
}

TSimpleGrid::TSimpleGrid(QWidget* parent) : QWidget(parent) {
    FScrollbar = new QScrollBar(Qt::Vertical, this);
    FScrollbar->setObjectName("FScrollbar");
    FScrollbar->setMaximum(0);
    connect(FScrollbar, &QScrollBar::valueChanged, this, [this](int value) { SetTopRow(value); });
    setMouseTracking(false);
    Layout();
}

void TSimpleGrid::SetColumns(std::vector<TSimpleColumn> columns) {
    FColumns = std::move(columns);
    FGivenWidths.clear();
    for (const TSimpleColumn& column : FColumns) {
        FGivenWidths.push_back(column.Width);
    }
    Layout();
    update();
}

void TSimpleGrid::SetRowCount(int rows) {
    rows = std::max(0, rows);
    if (rows == FRowCount) {
        update();
        return;
    }
    FRowCount = rows;
    FScrollbar->setMaximum(rows);
    FSelected = std::min(FSelected, rows - 1);
    FTopRow = std::clamp(FTopRow, 0, rows);
    Layout();
    update();
}

void TSimpleGrid::SetSelected(int row) {
    row = std::min(row, FRowCount - 1);
    if (row != FSelected) {
        FSelected = row;
        update();
    }
}

void TSimpleGrid::SetTopRow(int row) {
    row = std::clamp(row, 0, FRowCount);
    if (row != FTopRow) {
        FTopRow = row;
        FScrollbar->setValue(row);
        update();
    }
}

void TSimpleGrid::SetRowHeight(int height) {
    FRowHeight = std::max(1, height);
    Layout();
    update();
}

void TSimpleGrid::SetHeaderVisible(bool visible) {
    FHeaderVisible = visible;
    Layout();
    update();
}

void TSimpleGrid::SetAutoSizeColumn(int column) {
    SetAutoSizeColumns({column});
}

void TSimpleGrid::SetAutoSizeColumns(std::vector<int> columns) {
    FAutoSizeColumns = std::move(columns);
    Layout();
    update();
}

void TSimpleGrid::SetAlternatingRowBackground(bool on) {
    FAlternatingRowBackground = on;
    update();
}

void TSimpleGrid::SetDrawFrame(bool on) {
    FDrawFrame = on;
    update();
}

QFont TSimpleGrid::RowFont(int row, QColor* background) const {
    QColor color =
        (FAlternatingRowBackground && row % 2 == 1) ? QColor(0xF5, 0xF5, 0xF5) : QColor(Qt::white);
    QFont result = font();
    result.setPointSize(12);
    if (FOnGetBackground) {
        FOnGetBackground(row, color, result);
    }
    if (background != nullptr) {
        *background = color;
    }
    return result;
}

QString TSimpleGrid::Elided(const QString& text, const QFont& font, int width) {
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, width - 5));
}

QString TSimpleGrid::ShownText(int col, int row) const {
    if (col < 0 || col >= ColumnCount() || row < 0 || row >= FRowCount) {
        return {};
    }
    const TGridValue value = Value(col, row);
    const QString* text = std::get_if<QString>(&value);
    return text != nullptr
               ? Elided(*text, RowFont(row), FColumns[static_cast<std::size_t>(col)].Width)
               : QString();
}

int TSimpleGrid::RowAt(int y) const {
    return (y - HeaderSpace()) / FRowHeight + FTopRow;
}

void TSimpleGrid::Layout() {
    const auto isAuto = [this](int column) {
        return std::find(FAutoSizeColumns.begin(), FAutoSizeColumns.end(), column) !=
               FAutoSizeColumns.end();
    };
    int others = 0;
    int shares = 0;
    int last = -1;
    for (int i = 0; i < ColumnCount(); ++i) {
        const int given = std::max(0, FGivenWidths[static_cast<std::size_t>(i)]);
        if (isAuto(i)) {
            shares += given;
            last = i;
        } else {
            others += given;
        }
    }
    if (last >= 0) {
        const int rest = std::max(0, width() - kScrollbarWidth - others);
        int handedOut = 0;
        for (int i = 0; i < ColumnCount(); ++i) {
            if (!isAuto(i)) {
                continue;
            }
            const int given = std::max(0, FGivenWidths[static_cast<std::size_t>(i)]);
            // The last one takes what rounding left over.
            const int share = i == last ? rest - handedOut
                              : shares > 0
                                  ? static_cast<int>(static_cast<long long>(rest) * given / shares)
                                  : 0;
            FColumns[static_cast<std::size_t>(i)].Width = share;
            handedOut += share;
        }
    }
    FScrollbar->setGeometry(width() - kScrollbarWidth, HeaderSpace(), kScrollbarWidth,
                            std::max(0, height() - HeaderSpace()));
    FScrollbar->setVisible(FRowCount * FRowHeight + FHeaderHeight > height());
}

void TSimpleGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void TSimpleGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int row = RowAt(static_cast<int>(event->position().y()));
    if (row < FRowCount) {
        SetSelected(row);
    }
    FPressed = true;
}

void TSimpleGrid::mouseMoveEvent(QMouseEvent* event) {
    if (FPressed) {
        const int row = RowAt(static_cast<int>(event->position().y()));
        if (row < FRowCount) {
            SetSelected(row);
        }
    }
}

void TSimpleGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (!FPressed) {
        return;
    }
    FPressed = false;
    const int row = RowAt(static_cast<int>(event->position().y()));
    if (row >= FRowCount || event->position().y() < HeaderSpace()) {
        return;
    }
    bool doRepaint = row != FSelected;
    SetSelected(row);
    if (FOnClickColumn) {
        int left = 0;
        const int x = static_cast<int>(event->position().x());
        for (int col = 0; col < ColumnCount(); ++col) {
            const int w = FColumns[static_cast<std::size_t>(col)].Width;
            if (x >= left && x < left + w) {
                FOnClickColumn(col, row, doRepaint);
                break;
            }
            left += w;
        }
    }
    if (doRepaint) {
        update();
    }
}

void TSimpleGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const int row = RowAt(static_cast<int>(event->position().y()));
    if (row < FRowCount && event->position().y() >= HeaderSpace() && FOnDoubleClick) {
        FOnDoubleClick(row);
    }
}

void TSimpleGrid::wheelEvent(QWheelEvent* event) {
    SetTopRow(FTopRow - event->angleDelta().y() / 10);
}

void TSimpleGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!FOnGetValue) {
        return;
    }
    if (FHeaderVisible) {
        QFont font = painter.font();
        font.setPointSize(11);
        painter.setFont(font);
        painter.fillRect(0, 0, width(), FHeaderHeight - 1, QColor(0xF5, 0xF5, 0xF5));
        painter.fillRect(0, FHeaderHeight - 1, width(), 1, QColor(0xCC, 0xCC, 0xCC));
        int left = 0;
        for (const TSimpleColumn& column : FColumns) {
            if (!column.Title.isEmpty()) {
                const int lineHeight = FHeaderHeight * 8 / 10;
                painter.fillRect(left + column.Width - 1, (FHeaderHeight - lineHeight) / 2, 1,
                                 lineHeight, QColor(0xE5, 0xE5, 0xE5));
                painter.setPen(Qt::black);
                painter.drawText(QRect(left + 5, 0, column.Width - 5, FHeaderHeight),
                                 Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                                 Elided(column.Title, font, column.Width));
            }
            left += column.Width;
        }
    }
    int top = HeaderSpace();
    for (int row = FTopRow; row < FRowCount && top < height() - 1; ++row, top += FRowHeight) {
        QColor background;
        const QFont font = RowFont(row, &background);
        painter.setFont(font);
        if (background != QColor(Qt::white)) {
            painter.fillRect(0, top, width(), FRowHeight, background);
        }
        int left = 0;
        for (int col = 0; col < ColumnCount(); ++col) {
            const int w = FColumns[static_cast<std::size_t>(col)].Width;
            const QRect cell(left, top, w, FRowHeight);
            const TGridValue value = FOnGetValue(col, row);
            if (const bool* checked = std::get_if<bool>(&value)) {
                const int side = std::min(12, FRowHeight - 4);
                const QRect box(left + 5, top + (FRowHeight - side) / 2, side, side);
                painter.setPen(QColor(0x99, 0x99, 0x99));
                painter.drawRect(box);
                if (*checked) {
                    painter.fillRect(box.adjusted(3, 3, -2, -2), QColor(0x00, 0x99, 0xCC));
                }
            } else if (const QPixmap* picture = std::get_if<QPixmap>(&value)) {
                if (!picture->isNull()) {
                    const double ratio =
                        std::max(static_cast<double>(picture->width()) / w,
                                 static_cast<double>(picture->height()) / FRowHeight);
                    const int pw = static_cast<int>(std::lround(picture->width() / ratio));
                    const int ph = static_cast<int>(std::lround(picture->height() / ratio));
                    painter.drawPixmap(
                        QRect(left + (w - pw) / 2, top + (FRowHeight - ph) / 2, pw, ph), *picture);
                }
            } else if (const QString* text = std::get_if<QString>(&value)) {
                painter.setPen(Qt::black);
                painter.drawText(cell.adjusted(5, 0, 0, 0),
                                 Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                                 Elided(*text, font, w));
            }
            left += w;
        }
        if (row == FSelected) {
            painter.fillRect(0, top, width(), FRowHeight, QColor(0xB7, 0xD9, 0xF0, 0x50));
        }
    }
    if (FDrawFrame) {
        painter.setPen(QColor(0x99, 0x99, 0x99));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
