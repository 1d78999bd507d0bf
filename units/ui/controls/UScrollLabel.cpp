#include "ui/controls/UScrollLabel.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace {
// Left inset of the text inside the control, in pixels.
constexpr double kTextInset = 8;

// Screen readers read the label as static text named by what it shows (or by an accessible
// name given to it).
class TScrollLabelAccessible final : public QAccessibleWidget {
public:
    explicit TScrollLabelAccessible(TScrollLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<const TScrollLabel*>(widget())->Text();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* ScrollLabelAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("TScrollLabel") && object != nullptr && object->isWidgetType()) {
        return new TScrollLabelAccessible(static_cast<TScrollLabel*>(object));
    }
    return nullptr;
}

} // namespace

TScrollLabel::TScrollLabel(QWidget* parent) : QWidget(parent) {
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&ScrollLabelAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    setAttribute(Qt::WA_TranslucentBackground);
    FTimer.setInterval(25);
    connect(&FTimer, &QTimer::timeout, this, &TScrollLabel::Tick);
}

void TScrollLabel::UpdateTimer() {
    const bool moving = FCanScroll && isEnabled() && !FText.isEmpty() && width() < TextWidth();
    if (moving && !FTimer.isActive()) {
        FTimer.start();
    } else if (!moving && FTimer.isActive()) {
        FTimer.stop();
    }
}

void TScrollLabel::SetText(const QString& text) {
    if (text == FText) {
        return;
    }
    FText = text;
    FDragging = false;
    FTextSize = QSizeF();
    ForceLayout();
    UpdateTimer();
    update();
    // A new station or title reaches screen readers as a name change of the label
    // (object:property-change:accessible-name on the accessibility bus).
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void TScrollLabel::SetFontColor(std::uint32_t color) {
    if (color == FFontColor) {
        return;
    }
    FFontColor = color;
    ForceLayout();
    update();
}

void TScrollLabel::SetCanScroll(bool value) {
    if (value == FCanScroll) {
        return;
    }
    FCanScroll = value;
    FXOffset = 0;
    ForceLayout();
    UpdateTimer();
    update();
}

void TScrollLabel::Measure() {
    if (!FTextSize.isEmpty() || FText.isEmpty()) {
        return;
    }
    const QFontMetricsF metrics(font());
    FTextSize = metrics.boundingRect(QRectF(0, 0, 10000, 10000), Qt::TextSingleLine, FText).size();
    FPausedTicks = FMaxPause;
    FXOffset = 0;
    ForceLayout();
}

double TScrollLabel::TextWidth() {
    Measure();
    return FTextSize.width();
}

void TScrollLabel::Tick() {
    if (!isEnabled() || FDragging || !FCanScroll || FText.isEmpty()) {
        return;
    }
    const double textWidth = TextWidth();
    if (width() >= textWidth) {
        return;
    }
    if (FPausedTicks > 0) {
        --FPausedTicks;
        return;
    }
    if (FXOffset > 0 || FXOffset + textWidth < 0.9 * width()) {
        FStepSize = -FStepSize;
        FPausedTicks = FMaxPause;
    }
    FXOffset -= FStepSize;
    update();
}

void TScrollLabel::paintEvent(QPaintEvent*) {
    if (FText.isEmpty()) {
        return;
    }
    Measure();
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(QColor::fromRgba(FFontColor));
    const bool fits = width() >= FTextSize.width();
    FOldXOffset = FXOffset;
    if (fits) {
        painter.drawText(QRectF(0, 0, width(), height()), Qt::AlignCenter | Qt::TextSingleLine,
                         FText);
    } else {
        const QRectF box(FXOffset + kTextInset, 0, FTextSize.width() + 1, height());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FText);
    }
}

void TScrollLabel::resizeEvent(QResizeEvent* event) {
    ForceLayout();
    QWidget::resizeEvent(event);
    UpdateTimer();
}

void TScrollLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        FTextSize = QSizeF();
        ForceLayout();
    }
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange) {
        UpdateTimer();
    }
}

void TScrollLabel::mousePressEvent(QMouseEvent* event) {
    if (!FText.isEmpty() && width() < TextWidth()) {
        FDragging = true;
        FDragStartX = event->position().x();
        FDragOffset = FXOffset;
    }
    QWidget::mousePressEvent(event);
}

void TScrollLabel::mouseMoveEvent(QMouseEvent* event) {
    if (FDragging && FCanScroll) {
        FXOffset = std::min(0.0, FDragOffset + event->position().x() - FDragStartX);
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void TScrollLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (FDragging) {
        FDragging = false;
        FPausedTicks = 0;
    }
    QWidget::mouseReleaseEvent(event);
}
