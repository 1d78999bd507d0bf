#pragma once

#include <map>
#include <memory>
#include <string>

#include <QDialog>
#include <QStringList>

#include "player/UPreferences.h"

class QDialogButtonBox;
class QLabel;
class QTabWidget;
class QVBoxLayout;

// The preferences window: one tab per area of the model, one row per field. Controls are named
// after the field ("edtTileTemplate", "chkAutoSplit", "spnTileCacheMB", "cboLanguage",
// "memDabSources"; the folder picker "btnRecordingDir"), each with the field's caption as its
// accessible name and the field's note as its description; a field's message shows right under
// it ("lblErrorTileTemplate"). OK saves every change at once or, when any value is refused,
// nothing; Cancel and closing keep nothing. UI thread.
class TfrmPreferences final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPreferences(std::unique_ptr<TPreferences> model, QWidget* parent = nullptr);
    ~TfrmPreferences() override;

    [[nodiscard]] TPreferences& Model() { return *FModel; }

signals:
    // After a successful save: the names of the fields whose value changed.
    void Applied(const QStringList& changed);

private:
    // Fills a tab with the area's fields; areas added to the model get their tab from here.
    QWidget* BuildTab(const std::string& area);
    void AddField(QVBoxLayout* rows, const TPreferenceField& field);
    // The control's value in the model's text form.
    [[nodiscard]] std::string ControlValue(const TPreferenceField& field) const;
    void ShowError(const std::string& name, const std::string& message);
    void ChooseFolder(const TPreferenceField& field);
    void OkClick();

    std::unique_ptr<TPreferences> FModel;
    QTabWidget* FTabs = nullptr;
    QDialogButtonBox* FButtons = nullptr;
    // Under the tabs: why nothing was saved.
    QLabel* lblStatus = nullptr;
    struct TRow {
        QWidget* Control = nullptr;
        QLabel* Error = nullptr;
        QLabel* Preview = nullptr;
        int Tab = 0;
        QString Description; // the note, restored when the message goes
    };
    std::map<std::string, TRow, std::less<>> FRows;
};
