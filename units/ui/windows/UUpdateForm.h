#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "core/ULanguage.h"

// The question window of the database update: "A new database version is available. Do you want
// to update?" with Yes (accepted) and No (rejected). Fixed size 341 x 126. UI thread only.
class TfrmUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUpdate(QWidget* parent = nullptr);

    // Shows the window modally; true for "Yes".
    [[nodiscard]] bool Ask();

    QLabel* imgUpdate = nullptr;
    QLabel* lblUpdate = nullptr;
    QPushButton* btnYes = nullptr;
    QPushButton* btnNo = nullptr;

private:
    TLanguageTable FLanguage;
};

// The picture of the update window: a database drum with a download arrow, size x size pixels.
[[nodiscard]] QPixmap DrawUpdatePicture(int size, qreal ratio = 1.0);
