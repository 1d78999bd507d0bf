/*
 * Builds the modal, fixed-size dialog for proposing a station: six labelled line edits in a grid,
 * a round play button, and Send and Cancel. Send starts disabled. It is re-checked with
 * CanSendNewStation whenever the name or the URL text changes. The play button hands the current
 * texts to the caller's callback. ProposeNewStation runs the dialog, passes the new entry to keep,
 * then tries the mail link and shows an information box when no mail could be opened.
 */
#include "ui/windows/UNewStationForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "core/UShell.h"
#include "ui/controls/UIcons.h"

namespace {

constexpr int kWidth = 432;
constexpr int kHeight = 234;
constexpr int kLabelWidth = 80;
constexpr int kEditWidth = 319;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string S(const QLineEdit* edit) {
    return edit->text().toStdString();
}

} // namespace

TfrmNewStation::TfrmNewStation(TPlayStationProc play, QWidget* parent)
    : QDialog(parent), FLanguage(GetLanguageTable()), FPlay(std::move(play)) {
    setObjectName("frmNewStation");
    setWindowTitle(Q(FLanguage[lkCreateStation]));
    setFixedSize(kWidth, kHeight);
    setModal(true);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(12, 12, 12, 10);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(5);
    // The label's object name is the edit's name minus its first two characters, so "edStation"
    // gives "lblStation". setBuddy lets the label's mnemonic move focus to its edit.
    const auto addRow = [&](int row, TLanguageKey caption, const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setFixedWidth(kEditWidth);
        auto* label = new QLabel(Q(FLanguage[caption]), this);
        label->setObjectName(QString("lbl") + (name + 2));
        label->setFixedWidth(kLabelWidth);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    edStation = addRow(0, lkStationLabel, "edStation");
    edDescription = addRow(1, lkDescriptionLabel, "edDescription");
    edCountry = addRow(2, lkCountryLabel, "edCountry");
    edCity = addRow(3, lkCityLabel, "edCity");
    edUrl = addRow(4, lkUrlLabel, "edUrl");
    edThumbUrl = addRow(5, lkLogoUrlLabel, "edThumbUrl");
    edUrl->setPlaceholderText("https://");
    // The empty third column takes the spare width, so the fixed-width label and edit columns stay
    // to the left.
    grid->setColumnStretch(2, 1);
    rows->addLayout(grid);
    rows->addStretch(1);

    auto* buttons = new QHBoxLayout;
    Button1 = new QToolButton(this);
    Button1->setObjectName("Button1");
    Button1->setIcon(MakeIcon(TIconKind::ikPlay, QColor(0x22, 0x4D, 0x7B), 16));
    Button1->setIconSize(QSize(16, 16));
    Button1->setFixedSize(28, 28);
    Button1->setToolTip(Q(FLanguage[lkPlay]));
    Button1->setAccessibleName(Q(FLanguage[lkPlay]));
    Button1->setAccessibleDescription("Tries the stream address");
    Button1->setStyleSheet("QToolButton { border: 1px solid #c8d3e0; border-radius: 14px; "
                           "background: #f4f7fb; } QToolButton:hover { background: #e4edf8; } "
                           "QToolButton:pressed { background: #d2e0f2; }");
    buttons->addWidget(Button1);
    buttons->addStretch(1);
    btnSend = new QPushButton(Q(FLanguage[lkSend]), this);
    btnSend->setObjectName("btnSend");
    // Disabled at first because both checked fields start empty; edStationChange turns it on once
    // CanSendNewStation accepts them.
    btnSend->setEnabled(false);
    btnSend->setDefault(true);
    btnCancel = new QPushButton(Q(FLanguage[lkCancel]), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnSend);
    buttons->addWidget(btnCancel);
    rows->addLayout(buttons);

    // Only the name and the URL decide whether Send is enabled; changes to the other four fields
    // do not re-check it.
    connect(edStation, &QLineEdit::textChanged, this, &TfrmNewStation::edStationChange);
    connect(edUrl, &QLineEdit::textChanged, this, &TfrmNewStation::edStationChange);
    connect(Button1, &QToolButton::clicked, this, &TfrmNewStation::Button1Click);
    // Send closes the dialog with Accepted, the result ProposeNewStation waits for.
    connect(btnSend, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The fields are in the order name, description, country, city, URL, logo URL.
TNewStationFields TfrmNewStation::Fields() const {
    return {S(edStation), S(edDescription), S(edCountry), S(edCity), S(edUrl), S(edThumbUrl)};
}

void TfrmNewStation::edStationChange() {
    btnSend->setEnabled(CanSendNewStation(S(edStation), S(edUrl)));
}

// With no callback the button does nothing. The callback takes URL, name, description and logo
// URL, in that order.
void TfrmNewStation::Button1Click() {
    if (FPlay) {
        FPlay(S(edUrl), S(edStation), S(edDescription), S(edThumbUrl));
    }
}

TProposal ProposeNewStation(QWidget* parent, TPlayStationProc play,
                            const std::string& supportAddress,
                            const std::function<void(const TFavorite&)>& keep,
                            const std::function<bool(const std::string&)>& open) {
    // The dialog lives on the stack; exec blocks until Send, Cancel or closing the window.
    TfrmNewStation dialog(std::move(play), parent);
    if (dialog.exec() != QDialog::Accepted) {
        return TProposal::prCancelled;
    }
    const TNewStationFields fields = dialog.Fields();
    // The entry is handed to keep before any mail is tried, so it is kept whatever the mail step
    // returns.
    const TFavorite station = NewStationEntry(fields);
    if (keep) {
        keep(station);
    }
    // Stays prNoAddress when supportAddress is empty; otherwise the open callback, or ShellOpen
    // without one, decides between prMailOpened and prNoMailProgram.
    TProposal result = TProposal::prNoAddress;
    if (!supportAddress.empty()) {
        const std::string link = NewStationMailLink(supportAddress, fields);
        const bool opened = open ? open(link) : ShellOpen(link);
        result = opened ? TProposal::prMailOpened : TProposal::prNoMailProgram;
    }
    // The box appears for prNoAddress and prNoMailProgram only; a cancelled dialog returned
    // earlier.
    if (result != TProposal::prMailOpened) {
        const QString why = result == TProposal::prNoAddress
                                ? "No address to send station proposals to is set up"
                                : "No mail program could take the proposal";
        // Parented to parent, not to the dialog, because the dialog is destroyed when this
        // function returns. WA_DeleteOnClose frees the box once it is closed, and open() does not
        // block, so the result is returned at once.
        auto* box =
            new QMessageBox(QMessageBox::Information, dialog.windowTitle(),
                            why + ", so nothing was sent.\n\n\"" + Q(station.Name) +
                                "\" is kept in your favourites and can be played from there.",
                            QMessageBox::Ok, parent);
        box->setObjectName("msgNewStation");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    return result;
}
