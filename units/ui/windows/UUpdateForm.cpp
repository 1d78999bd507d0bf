#include "ui/windows/UUpdateForm.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 341;
constexpr int kHeight = 126;
constexpr int kPictureSize = 64;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

QPixmap DrawUpdatePicture(int size, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Three stacked discs of a database drum.
    QLinearGradient body(0, 0, s, s);
    body.setColorAt(0, QColor(0x4A, 0x8F, 0xE7));
    body.setColorAt(1, QColor(0x22, 0x4D, 0x7B));
    const QRectF drum(s * 0.08, s * 0.10, s * 0.62, s * 0.72);
    const qreal cap = drum.height() * 0.22;
    QPainterPath shape;
    shape.addRoundedRect(drum.adjusted(0, cap / 2, 0, -cap / 2), 2, 2);
    shape.addEllipse(QRectF(drum.left(), drum.bottom() - cap, drum.width(), cap));
    p.setPen(Qt::NoPen);
    p.fillPath(shape.simplified(), body);
    p.setPen(QPen(QColor(255, 255, 255, 120), s * 0.025));
    p.setBrush(Qt::NoBrush);
    for (int band = 1; band <= 2; ++band) {
        const qreal y = drum.top() + cap / 2 + (drum.height() - cap) * band / 3.0;
        p.drawArc(QRectF(drum.left(), y - cap / 2, drum.width(), cap), 180 * 16, 180 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8C, 0xBC, 0xF5));
    p.drawEllipse(QRectF(drum.left(), drum.top(), drum.width(), cap));
    // A green badge with a download arrow.
    const QRectF badge(s * 0.50, s * 0.50, s * 0.46, s * 0.46);
    p.setBrush(QColor(0x2E, 0xA0, 0x5A));
    p.setPen(QPen(Qt::white, s * 0.035));
    p.drawEllipse(badge);
    p.setPen(QPen(Qt::white, s * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = badge.center();
    const qreal a = badge.width() * 0.22;
    p.drawLine(QPointF(c.x(), c.y() - a), QPointF(c.x(), c.y() + a));
    p.drawPolyline(QPolygonF({QPointF(c.x() - a * 0.8, c.y() + a * 0.2), QPointF(c.x(), c.y() + a),
                              QPointF(c.x() + a * 0.8, c.y() + a * 0.2)}));
    return pixmap;
}

TfrmUpdate::TfrmUpdate(QWidget* parent) : QDialog(parent), FLanguage(GetLanguageTable()) {
    setObjectName("frmUpdate");
    setWindowTitle("Update");
    setFixedSize(kWidth, kHeight);
    setModal(true);
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(14, 12, 14, 12);
    columns->setSpacing(14);
    imgUpdate = new QLabel(this);
    imgUpdate->setObjectName("imgUpdate");
    imgUpdate->setFixedSize(kPictureSize, kPictureSize);
    imgUpdate->setPixmap(DrawUpdatePicture(kPictureSize, devicePixelRatioF()));
    columns->addWidget(imgUpdate, 0, Qt::AlignTop);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    lblUpdate = new QLabel(Q(FLanguage[lkUpdateQuestion]), this);
    lblUpdate->setObjectName("lblUpdate");
    lblUpdate->setWordWrap(true);
    lblUpdate->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rows->addWidget(lblUpdate, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnNo = new QPushButton(Q(FLanguage[lkNo]), this);
    btnNo->setObjectName("btnNo");
    btnYes = new QPushButton(Q(FLanguage[lkYes]), this);
    btnYes->setObjectName("btnYes");
    btnYes->setDefault(true);
    buttons->addWidget(btnNo);
    buttons->addWidget(btnYes);
    rows->addLayout(buttons);
    columns->addLayout(rows, 1);
    connect(btnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNo, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmUpdate::Ask() {
    return exec() == QDialog::Accepted;
}
