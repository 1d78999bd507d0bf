#include "ui/windows/URecordControls.h"

#include <QGraphicsDropShadowEffect>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QToolButton>

#include "player/UPlaybackController.h"
#include "recording/UPlayRecording.h"
#include "recording/UVCR.h"

TRecordControls::TRecordControls(QWidget* window, std::shared_ptr<TPlayRecording> recording,
                                 TPlaybackController& player, IPlayerView& view,
                                 QToolButton* ptRecord)
    : QObject(window), FWindow(window), FPlayer(player), FView(view), FButton(ptRecord),
      FRecording(std::move(recording)) {
    Update(false);
}

TRecordControls::~TRecordControls() {
    FRecording->StopRecord();
}

bool TRecordControls::IsRecording() const {
    return FRecording->IsRecording();
}

void TRecordControls::RecordExecute() {
    if (IsRecording()) {
        StopRecord();
    } else {
        StartRecord();
    }
}

void TRecordControls::StartRecord() {
    std::string error;
    const bool started = FRecording->StartRecord(FPlayer.Channel(), FPlayer.CurrentStation().Name,
                                                 FView.StationLabel(), FView.TitleLabel(), error);
    if (!started) {
        ShowIndicator(false);
        QMessageBox::critical(FWindow, QString(), QString::fromStdString(error));
    } else {
        ShowIndicator(true);
    }
}

void TRecordControls::StopRecord() {
    FRecording->StopRecord();
    ShowIndicator(false);
}

void TRecordControls::TitleChanged() {
    std::string error;
    if (!FRecording->TitleChanged(FPlayer.Channel(), FPlayer.CurrentStation().Name,
                                  FView.StationLabel(), FView.TitleLabel(), error)) {
        StopRecord();
        QMessageBox::critical(FWindow, QString(), QString::fromStdString(error));
    }
}

void TRecordControls::Update(bool enabled) {
    if (!IsRecording() && effRecordGlow != nullptr) {
        ShowIndicator(false); // a write error ended it
    }
    FButton->setEnabled(enabled);
}

void TRecordControls::ShowIndicator(bool on) {
    if (effRecordAnim != nullptr) {
        effRecordAnim->stop();
    }
    if (!on) {
        // Deletes the effect and with it its animation.
        FButton->setGraphicsEffect(nullptr);
        effRecordGlow = nullptr;
        effRecordAnim = nullptr;
        return;
    }
    effRecordGlow = new QGraphicsDropShadowEffect(FButton);
    effRecordGlow->setObjectName("effRecordGlow");
    effRecordGlow->setColor(QColor(230, 30, 30));
    effRecordGlow->setOffset(0, 0);
    effRecordGlow->setBlurRadius(12);
    FButton->setGraphicsEffect(effRecordGlow);
    effRecordAnim = new QPropertyAnimation(effRecordGlow, "blurRadius", effRecordGlow);
    effRecordAnim->setObjectName("effRecordAnim");
    effRecordAnim->setStartValue(4.0);
    effRecordAnim->setKeyValueAt(0.5, 20.0);
    effRecordAnim->setEndValue(4.0);
    effRecordAnim->setDuration(1200);
    effRecordAnim->setLoopCount(-1);
    effRecordAnim->start();
}
