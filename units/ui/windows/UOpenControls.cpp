/*
 * Lets a widget take stream addresses by drag and drop and shows a "Station Details" dialog.
 * DroppedAddress reads the uri-list and plain-text parts of the data, each cut to 64 KiB, and
 * passes them to the string overload. AcceptAddressDrops enables drops on the target and installs
 * a filter, owned by the target, that accepts a drag only when an address can be drawn from it.
 * The details dialog reads the current details each second while it is visible and rebuilds its
 * rows only when they change.
 */
#include "ui/windows/UOpenControls.h"

#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include "player/UAddressInput.h"

namespace {

// Looked at in a drop: a file manager's list of a few files is far shorter.
constexpr qsizetype kMaxDropText = 64 * 1024;

// QByteArray::left returns the first kMaxDropText bytes, or the whole array when it is shorter.
QByteArray Bounded(const QByteArray& bytes) {
    return bytes.left(kMaxDropText);
}

class TDropFilter final : public QObject {
public:
    TDropFilter(QWidget& target, std::function<void(const std::string&)> open)
        : QObject(&target), FOpen(std::move(open)) {}

protected:
    // Drag enter and drag move are accepted as a copy only when the data yields an address, so
    // unusable drags are left to default handling. A drop reads the address again, hands it to
    // FOpen, and returns true so the target does no handling of its own.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData() != nullptr && !DroppedAddress(*drag->mimeData()).empty()) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
                return true;
            }
            return QObject::eventFilter(watched, event);
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const std::string address =
                drop->mimeData() != nullptr ? DroppedAddress(*drop->mimeData()) : std::string();
            if (address.empty()) {
                return QObject::eventFilter(watched, event);
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            FOpen(address);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    std::function<void(const std::string&)> FOpen;
};

} // namespace

// A format that is absent gives empty bytes, so the string overload always gets both arguments.
std::string DroppedAddress(const QMimeData& data) {
    const QByteArray uriList =
        data.hasFormat("text/uri-list") ? Bounded(data.data("text/uri-list")) : QByteArray();
    const QByteArray plain = data.hasText() ? Bounded(data.text().toUtf8()) : QByteArray();
    return DroppedAddress(uriList.toStdString(), plain.toStdString());
}

void AcceptAddressDrops(QWidget& target, std::function<void(const std::string&)> open) {
    // Without setAcceptDrops the target receives no drag events, and the filter would never run.
    target.setAcceptDrops(true);
    // The filter's parent is the target, so it is deleted together with the target.
    target.installEventFilter(new TDropFilter(target, std::move(open)));
}

// read supplies the details on each refresh; copy receives the stream address when "Copy Address"
// is pressed.
TfrmStationDetails::TfrmStationDetails(std::function<TStreamDetails()> read,
                                       std::function<void(const std::string&)> copy,
                                       QWidget* parent)
    : QDialog(parent), FRead(std::move(read)), FCopy(std::move(copy)) {
    setObjectName("frmStationDetails");
    setWindowTitle("Station Details");
    setAccessibleName("Station Details");
    auto* layout = new QVBoxLayout(this);
    auto* rows = new QWidget(this);
    rows->setObjectName("pnlDetails");
    FRows = new QFormLayout(rows);
    layout->addWidget(rows);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    btnCopyAddress = buttons->addButton("Copy Address", QDialogButtonBox::ActionRole);
    btnCopyAddress->setObjectName("btnCopyAddress");
    btnCopyAddress->setAccessibleName("Copy Address");
    btnCopyAddress->setAccessibleDescription("Copies the address the audio comes from");
    buttons->button(QDialogButtonBox::Close)->setAccessibleName("Close");
    layout->addWidget(buttons);
    // The Close button has the reject role, so rejected is the signal that closes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    // An empty stream address is never copied; Refresh also disables the button in that case.
    connect(btnCopyAddress, &QPushButton::clicked, this, [this] {
        if (!FDetails.StreamUrl.empty()) {
            FCopy(FDetails.StreamUrl);
        }
    });
    // Set up here but started only in showEvent, so no reads happen while the dialog is hidden.
    tmrRefresh.setInterval(1000);
    connect(&tmrRefresh, &QTimer::timeout, this, &TfrmStationDetails::Refresh);
}

// The first call always rebuilds, since FShown is still false; later calls rebuild only when the
// details differ from the last ones shown. The rows are then removed and added again, with a
// "Nothing plays." label when DetailRows gives none.
void TfrmStationDetails::Refresh() {
    TStreamDetails details = FRead();
    if (FShown && details == FDetails) {
        return;
    }
    FShown = true;
    FDetails = std::move(details);
    // QFormLayout::removeRow also deletes the row's widgets, so the old labels do not pile up.
    while (FRows->rowCount() > 0) {
        FRows->removeRow(0);
    }
    const TDetailRows rows = DetailRows(FDetails);
    if (rows.empty()) {
        auto* none = new QLabel("Nothing plays.", this);
        none->setObjectName("lblNoDetails");
        FRows->addRow(none);
    }
    // Each value label is named "lblDetail" followed by its label and can be selected with the
    // mouse or the keyboard.
    for (const auto& [label, value] : rows) {
        auto* text = new QLabel(QString::fromStdString(value), this);
        text->setObjectName(QString::fromStdString("lblDetail" + label));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setFocusPolicy(Qt::TabFocus);
        text->setWordWrap(true);
        text->setAccessibleName(QString::fromStdString(label));
        text->setAccessibleDescription(QString::fromStdString(value));
        FRows->addRow(QString::fromStdString(label + ":"), text);
    }
    // The whole details text also becomes the dialog's accessible description and tooltip.
    const QString all = QString::fromStdString(DetailsText(FDetails));
    setAccessibleDescription(all);
    setToolTip(all);
    btnCopyAddress->setEnabled(!FDetails.StreamUrl.empty());
}

// Refreshes at once, so the dialog does not show stale rows for the first second.
void TfrmStationDetails::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Refresh();
    tmrRefresh.start();
}

// The timer is stopped first, so no refresh runs while the dialog is hidden.
void TfrmStationDetails::hideEvent(QHideEvent* event) {
    tmrRefresh.stop();
    QDialog::hideEvent(event);
}
