#include "ui/windows/UPreferencesForm.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ControlName(const char* prefix, const TPreferenceField& field) {
    return QString::fromLatin1(prefix) + Q(field.Name);
}

QLabel* SmallLabel(QWidget* parent, const QString& name, const QString& style) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

TfrmPreferences::TfrmPreferences(std::unique_ptr<TPreferences> model, QWidget* parent)
    : QDialog(parent), FModel(std::move(model)) {
    setObjectName("frmPreferences");
    setWindowTitle("Preferences");
    setAccessibleName("Preferences");
    auto* rows = new QVBoxLayout(this);
    FTabs = new QTabWidget(this);
    FTabs->setObjectName("tabsPreferences");
    FTabs->setAccessibleName("Preference areas");
    // Ctrl+Tab and Ctrl+PageDown go through the tabs from any control.
    FTabs->setFocusPolicy(Qt::TabFocus);
    for (const std::string& area : FModel->Areas()) {
        FTabs->addTab(BuildTab(area), Q(area));
    }
    rows->addWidget(FTabs, 1);
    lblStatus = SmallLabel(this, "lblPreferencesStatus", "color: #B00020;");
    lblStatus->setAccessibleName("Preferences status");
    lblStatus->hide();
    rows->addWidget(lblStatus);
    FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    FButtons->setObjectName("btnsPreferences");
    FButtons->button(QDialogButtonBox::Ok)->setObjectName("btnOk");
    FButtons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    connect(FButtons, &QDialogButtonBox::accepted, this, &TfrmPreferences::OkClick);
    connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    rows->addWidget(FButtons);
    resize(620, 560);
}

TfrmPreferences::~TfrmPreferences() = default;

QWidget* TfrmPreferences::BuildTab(const std::string& area) {
    // Long tabs scroll; the window keeps one size.
    auto* scroll = new QScrollArea;
    scroll->setObjectName("tab" + Q(area));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes to the fields; the area scrolls to the focused one by itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAccessibleName(Q(area));
    auto* page = new QWidget(scroll);
    auto* rows = new QVBoxLayout(page);
    for (const TPreferenceField& field : FModel->Fields()) {
        if (field.Area == area) {
            AddField(rows, field);
        }
    }
    rows->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

void TfrmPreferences::AddField(QVBoxLayout* rows, const TPreferenceField& field) {
    QWidget* page = rows->parentWidget();
    const QString caption = Q(field.Caption);
    const QString value = Q(FModel->Value(field.Name));
    TRow row;
    row.Tab = FTabs->count();
    row.Description = Q(field.Note);
    QLabel* label = nullptr;
    if (field.Kind != TPreferenceKind::pkFlag) {
        label = new QLabel(caption + ":", page);
        label->setObjectName(ControlName("lbl", field));
        rows->addWidget(label);
    }
    switch (field.Kind) {
    case TPreferenceKind::pkFlag: {
        auto* check = new QCheckBox(caption, page);
        check->setObjectName(ControlName("chk", field));
        check->setChecked(value == "1");
        rows->addWidget(check);
        row.Control = check;
        break;
    }
    case TPreferenceKind::pkNumber: {
        auto* spin = new QSpinBox(page);
        spin->setObjectName(ControlName("spn", field));
        spin->setRange(field.Min, field.Max);
        spin->setValue(value.toInt());
        spin->setMaximumWidth(160);
        rows->addWidget(spin);
        row.Control = spin;
        break;
    }
    case TPreferenceKind::pkChoice: {
        auto* combo = new QComboBox(page);
        combo->setObjectName(ControlName("cbo", field));
        for (const TPreferenceChoice& choice : field.Choices) {
            combo->addItem(Q(choice.Caption), Q(choice.Value));
        }
        int index = combo->findData(value);
        if (index < 0) {
            // A stored value no longer offered (an unplugged device) stays selectable.
            combo->addItem(value, value);
            index = combo->count() - 1;
        }
        combo->setCurrentIndex(index);
        rows->addWidget(combo);
        row.Control = combo;
        break;
    }
    case TPreferenceKind::pkLines: {
        auto* memo = new QPlainTextEdit(page);
        memo->setObjectName(ControlName("mem", field));
        memo->setPlainText(value);
        // Tab leaves the box, as in every other field: no keyboard trap.
        memo->setTabChangesFocus(true);
        memo->setMinimumHeight(160);
        rows->addWidget(memo);
        row.Control = memo;
        break;
    }
    case TPreferenceKind::pkText:
    case TPreferenceKind::pkFolder: {
        auto* edit = new QLineEdit(value, page);
        edit->setObjectName(ControlName("edt", field));
        row.Control = edit;
        if (field.Kind == TPreferenceKind::pkFolder) {
            auto* line = new QHBoxLayout;
            line->addWidget(edit, 1);
            auto* choose = new QPushButton("Choose\u2026", page);
            choose->setObjectName(ControlName("btn", field));
            choose->setAccessibleName("Choose " + caption.toLower());
            connect(choose, &QPushButton::clicked, this, [this, &field] { ChooseFolder(field); });
            line->addWidget(choose);
            rows->addLayout(line);
        } else {
            rows->addWidget(edit);
        }
        if (field.Preview) {
            row.Preview = SmallLabel(page, ControlName("lblPreview", field), "color: #505050;");
            row.Preview->setAccessibleName(caption + " preview");
            const auto show = [preview = row.Preview, &field](const QString& text) {
                preview->setText("Gives: " + Q(field.Preview(text.toStdString())));
            };
            show(value);
            connect(edit, &QLineEdit::textChanged, row.Preview, show);
            rows->addWidget(row.Preview);
        }
        break;
    }
    }
    if (label != nullptr) {
        label->setBuddy(row.Control);
    }
    row.Control->setAccessibleName(caption);
    if (auto* combo = qobject_cast<QComboBox*>(row.Control)) {
        combo->view()->setAccessibleName(caption);
    }
    row.Control->setAccessibleDescription(row.Description);
    row.Control->setToolTip(row.Description);
    if (!field.Note.empty()) {
        QLabel* note = SmallLabel(page, ControlName("lblNote", field), "color: #606060;");
        note->setText(row.Description);
        rows->addWidget(note);
    }
    row.Error = SmallLabel(page, ControlName("lblError", field), "color: #B00020;");
    row.Error->setAccessibleName(caption + " message");
    row.Error->hide();
    rows->addWidget(row.Error);
    rows->addSpacing(6);
    FRows[field.Name] = row;
}

std::string TfrmPreferences::ControlValue(const TPreferenceField& field) const {
    QWidget* control = FRows.find(field.Name)->second.Control;
    if (auto* check = qobject_cast<QCheckBox*>(control)) {
        return check->isChecked() ? "1" : "0";
    }
    if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        return std::to_string(spin->value());
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        return combo->currentData().toString().toStdString();
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        return memo->toPlainText().toStdString();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        return edit->text().toStdString();
    }
    return FModel->Value(field.Name);
}

void TfrmPreferences::ShowError(const std::string& name, const std::string& message) {
    const auto found = FRows.find(name);
    if (found == FRows.end()) {
        return;
    }
    const TRow& row = found->second;
    row.Error->setText(Q(message));
    row.Error->setVisible(!message.empty());
    // A screen reader reads the message with the field when the focus lands there.
    row.Control->setAccessibleDescription(message.empty() ? row.Description : Q(message));
}

void TfrmPreferences::ChooseFolder(const TPreferenceField& field) {
    auto* edit = qobject_cast<QLineEdit*>(FRows[field.Name].Control);
    const QString folder = QFileDialog::getExistingDirectory(this, Q(field.Caption), edit->text());
    if (!folder.isEmpty()) {
        edit->setText(folder);
    }
}

void TfrmPreferences::OkClick() {
    for (const TPreferenceField& field : FModel->Fields()) {
        FModel->SetValue(field.Name, ControlValue(field));
        ShowError(field.Name, {});
    }
    const TPreferencesApply result = FModel->Apply();
    if (!result.Errors.empty()) {
        // The first refused field, in the order of the tabs, gets the focus.
        for (const TPreferenceField& field : FModel->Fields()) {
            const auto error = result.Errors.find(field.Name);
            if (error == result.Errors.end()) {
                continue;
            }
            ShowError(field.Name, error->second);
        }
        const auto first =
            std::find_if(FModel->Fields().begin(), FModel->Fields().end(),
                         [&](const TPreferenceField& f) { return result.Errors.contains(f.Name); });
        const TRow& row = FRows[first->Name];
        FTabs->setCurrentIndex(row.Tab);
        row.Control->setFocus();
        lblStatus->setText("Nothing was saved: correct the marked field.");
        lblStatus->show();
        return;
    }
    if (!result.Saved) {
        lblStatus->setText("Nothing was saved: " + Q(result.SaveError));
        lblStatus->show();
        return;
    }
    QStringList changed;
    for (const std::string& name : result.Changed) {
        changed << Q(name);
    }
    accept();
    emit Applied(changed);
}
