#include "ui/windows/UHistoryForm.h"

#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "services/UTrackLookup.h"

namespace {

constexpr int kHeaderHeight = 34;
constexpr int kSongHeight = 52;
constexpr int kPictureSize = 40;

const QColor kSelected(0x22, 0x4D, 0x7B);
const QColor kHover(0xEE, 0xF3, 0xF9);
const QColor kStripe(0xF8, 0xF9, 0xFB);
const QColor kText(0x1E, 0x1E, 0x1E);
const QColor kMuted(0x80, 0x80, 0x80);
const QColor kAccent(0x3B, 0x7D, 0xD8);

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Draws station headers as a labelled rule and songs as a card row: rounded picture (or a note
// placeholder), the "artist - title" line and the time on the right.
class TPlayedSongDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool header =
            index.data(TfrmHistory::rlKind).toInt() == static_cast<int>(TPlayedSongKind::pkHeader);
        // The width follows the list's viewport, not the text, whatever rect the view passes.
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const int width = view != nullptr ? view->viewport()->width() : option.rect.width();
        return {width, header ? kHeaderHeight : kSongHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        const QString text = index.data(Qt::DisplayRole).toString();
        if (index.data(TfrmHistory::rlKind).toInt() ==
            static_cast<int>(TPlayedSongKind::pkHeader)) {
            PaintHeader(painter, r, text, option.font);
        } else {
            PaintSong(painter, option, index, text);
        }
        painter->restore();
    }

private:
    static void PaintHeader(QPainter* painter, const QRect& r, const QString& text, QFont font) {
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.92);
        painter->setFont(font);
        const QRect textRect = r.adjusted(18, 8, -12, 0);
        painter->setPen(kAccent);
        painter->setBrush(kAccent);
        painter->drawRoundedRect(QRectF(r.left() + 8, textRect.center().y() - 6, 4, 12), 2, 2);
        const QString shown =
            painter->fontMetrics().elidedText(text.toUpper(), Qt::ElideRight, textRect.width());
        painter->setPen(kAccent.darker(130));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
        const int end = textRect.left() + painter->fontMetrics().horizontalAdvance(shown) + 10;
        if (end < r.right() - 12) {
            painter->setPen(QPen(QColor(0xDD, 0xE3, 0xEA), 1));
            const int y = textRect.center().y() + 1;
            painter->drawLine(end, y, r.right() - 12, y);
        }
    }

    static void PaintSong(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index, const QString& text) {
        const QRect r = option.rect;
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const bool hover = option.state.testFlag(QStyle::State_MouseOver);
        const QRectF card = QRectF(r).adjusted(6, 2, -6, -2);
        if (selected || hover || index.row() % 2 == 1) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(selected ? kSelected : hover ? kHover : kStripe);
            painter->drawRoundedRect(card, 6, 6);
        }
        const QRectF picture(card.left() + 6, card.center().y() - kPictureSize / 2.0, kPictureSize,
                             kPictureSize);
        QPainterPath clip;
        clip.addRoundedRect(picture, 5, 5);
        const QPixmap thumb = index.data(Qt::DecorationRole).value<QPixmap>();
        if (!thumb.isNull()) {
            painter->save();
            painter->setClipPath(clip);
            const QPixmap scaled =
                thumb.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatioByExpanding,
                             Qt::SmoothTransformation);
            painter->drawPixmap(picture.topLeft(), scaled.copy((scaled.width() - kPictureSize) / 2,
                                                               (scaled.height() - kPictureSize) / 2,
                                                               kPictureSize, kPictureSize));
            painter->restore();
        } else {
            PaintPlaceholder(painter, picture, clip, selected);
        }
        QFont font = option.font;
        painter->setFont(font);
        const QString detail = index.data(TfrmHistory::rlDetail).toString();
        const int timeWidth = painter->fontMetrics().horizontalAdvance(detail) + 8;
        const QRectF timeRect(card.right() - timeWidth - 8, card.top(), timeWidth, card.height());
        painter->setPen(selected ? QColor(0xD0, 0xDD, 0xEC) : kMuted);
        painter->drawText(timeRect, Qt::AlignRight | Qt::AlignVCenter, detail);
        const QRectF textRect(picture.right() + 12, card.top(),
                              timeRect.left() - picture.right() - 16, card.height());
        painter->setPen(selected ? QColor(Qt::white) : kText);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(text, Qt::ElideRight,
                                                            static_cast<int>(textRect.width())));
    }

    // A soft gradient tile with a quaver.
    static void PaintPlaceholder(QPainter* painter, const QRectF& box, const QPainterPath& clip,
                                 bool selected) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, selected ? QColor(0x3A, 0x6A, 0x9E) : QColor(0xE3, 0xEC, 0xF7));
        gradient.setColorAt(1, selected ? QColor(0x2C, 0x58, 0x88) : QColor(0xCB, 0xD9, 0xEB));
        painter->fillPath(clip, gradient);
        const QColor ink = selected ? QColor(0xE6, 0xEE, 0xF8) : QColor(0x6E, 0x8C, 0xB3);
        const qreal u = box.width() / 10.0;
        painter->setPen(Qt::NoPen);
        painter->setBrush(ink);
        painter->drawEllipse(QRectF(box.left() + 2.6 * u, box.top() + 6.0 * u, 2.6 * u, 2.0 * u));
        painter->drawRect(QRectF(box.left() + 4.6 * u, box.top() + 2.2 * u, 0.6 * u, 4.9 * u));
        QPainterPath flag;
        flag.moveTo(box.left() + 5.2 * u, box.top() + 2.2 * u);
        flag.cubicTo(box.left() + 6.4 * u, box.top() + 2.9 * u, box.left() + 7.4 * u,
                     box.top() + 3.4 * u, box.left() + 6.9 * u, box.top() + 5.0 * u);
        flag.cubicTo(box.left() + 6.8 * u, box.top() + 4.2 * u, box.left() + 6.0 * u,
                     box.top() + 3.8 * u, box.left() + 5.2 * u, box.top() + 3.6 * u);
        flag.closeSubpath();
        painter->drawPath(flag);
    }
};

} // namespace

TfrmHistory::TfrmHistory(QWidget* parent)
    : QWidget(parent, Qt::Window), FLanguage(GetLanguageTable()) {
    setObjectName("frmHistory");
    setWindowTitle(Q(FLanguage[lkPlayedSongs]));
    resize(380, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lvSongs = new QListWidget(this);
    lvSongs->setObjectName("lvSongs");
    lvSongs->setAccessibleName(Q(FLanguage[lkPlayedSongs]));
    lvSongs->setAccessibleDescription("A double click looks the song up in the store");
    lvSongs->setItemDelegate(new TPlayedSongDelegate(lvSongs));
    lvSongs->setMouseTracking(true);
    lvSongs->setFrameShape(QFrame::NoFrame);
    lvSongs->setUniformItemSizes(false);
    lvSongs->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are as wide as the list and cut long texts (a DAB radio text runs to 128 characters)
    // with an ellipsis: the list never scrolls sideways, and lays its rows out again whenever
    // its width changes.
    lvSongs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvSongs->setResizeMode(QListView::Adjust);
    lvSongs->setTextElideMode(Qt::ElideRight);
    lvSongs->setSelectionMode(QAbstractItemView::SingleSelection);
    lvSongs->setStyleSheet("QListWidget { background: white; outline: 0; }");
    layout->addWidget(lvSongs);
    connect(lvSongs, &QListWidget::itemClicked, this, &TfrmHistory::lvSongsItemClick);
    connect(lvSongs, &QListWidget::itemDoubleClicked, this, &TfrmHistory::lvSongsItemDblClick);
    FOnLookup = [](const std::string& searchString) { FindSongInItunes(searchString); };
    // A tool window closes from the keyboard like any other.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

void TfrmHistory::Add(const std::string& station, const std::string& title,
                      const std::string& album, const std::string& url, const QPixmap& thumbNail) {
    const std::size_t before = FSongs.Items().size();
    if (FSongs.Add(station, title, album, url) == 0) {
        return;
    }
    // The list keeps a thumbnail, twice the drawn size for sharp high-density screens, not the
    // picture itself: a long session of large artist pictures would hold each one decoded.
    constexpr int kKeptSide = 2 * kPictureSize;
    const QPixmap thumb =
        thumbNail.width() > kKeptSide || thumbNail.height() > kKeptSide
            ? thumbNail.scaled(kKeptSide, kKeptSide, Qt::KeepAspectRatioByExpanding,
                               Qt::SmoothTransformation)
            : thumbNail;
    const auto& items = FSongs.Items();
    for (std::size_t i = before; i < items.size(); ++i) {
        auto* item = new QListWidgetItem(Q(items[i].Text));
        item->setData(rlKind, static_cast<int>(items[i].Kind));
        if (items[i].Kind == TPlayedSongKind::pkHeader) {
            // Headers only group; they cannot be selected or looked up.
            item->setFlags(Qt::ItemIsEnabled);
        } else {
            item->setData(rlDetail, Q(items[i].Detail));
            item->setData(rlUrl, Q(items[i].Url));
            item->setToolTip(Q(items[i].Text));
            item->setData(Qt::AccessibleDescriptionRole, Q(items[i].Detail));
            if (!thumb.isNull()) {
                item->setData(Qt::DecorationRole, thumb);
            }
        }
        lvSongs->addItem(item);
    }
    lvSongs->scrollToBottom();
}

void TfrmHistory::lvSongsItemClick(QListWidgetItem* item) {
    FSelected = item != nullptr ? lvSongs->row(item) : -1;
}

void TfrmHistory::lvSongsItemDblClick(QListWidgetItem* item) {
    lvSongsItemClick(item);
    const std::string searchString = FSongs.LookupText(FSelected);
    if (!searchString.empty() && FOnLookup) {
        FOnLookup(searchString);
    }
}
