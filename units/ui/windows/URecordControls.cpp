#include "ui/windows/URecordControls.h"

#include <algorithm>

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QTimer>
#include <QToolButton>

#include "player/UPlaybackController.h"
#include "recording/UPlayRecording.h"
#include "recording/UVCR.h"
#include "ui/controls/UIcons.h"

QString RecordStatusText(const TRecordStatus& status) {
    const std::int64_t seconds = std::max<std::int64_t>(status.Seconds, 0);
    const QString time =
        seconds >= 3600
            ? QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                                static_cast<long long>(seconds / 60 % 60),
                                static_cast<long long>(seconds % 60))
            : QString::asprintf("%lld:%02lld", static_cast<long long>(seconds / 60),
                                static_cast<long long>(seconds % 60));
    const double bytes = static_cast<double>(status.Bytes);
    const QString size = bytes < 1024.0 * 1024.0
                             ? QString::asprintf("%.0f KB", bytes / 1024.0)
                             : QString::asprintf("%.1f MB", bytes / 1024.0 / 1024.0);
    return QStringLiteral("REC %1 \u00B7 %2").arg(time, size);
}

TRecordControls::TRecordControls(QWidget* window, std::shared_ptr<TPlayRecording> recording,
                                 TPlaybackController& player, IPlayerView& view,
                                 QToolButton* ptRecord, QLabel* state)
    : QObject(window), FWindow(window), FPlayer(player), FView(view), FButton(ptRecord),
      FState(state), FTick(new QTimer(this)), FRecording(std::move(recording)) {
    FTick->setInterval(1000);
    connect(FTick, &QTimer::timeout, this, [this] {
        if (!IsRecording()) {
            ShowIndicator(false); // a write error ended it
            return;
        }
        ShowStatus();
    });
    FButton->setIcon(MakeRecordIcon(false, FButton->iconSize().width()));
    if (FState != nullptr) {
        FState->hide();
    }
    Update(false);
}

TRecordControls::~TRecordControls() {
    FRecording->StopRecord();
}

bool TRecordControls::IsRecording() const {
    return FRecording->IsRecording();
}

TRecordStatus TRecordControls::Status() const {
    if (!IsRecording()) {
        return {};
    }
    return {true,
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                             FStarted)
                .count(),
            FRecording->Size()};
}

void TRecordControls::ShowStatus() {
    if (FState == nullptr) {
        return;
    }
    const TRecordStatus status = Status();
    FState->setText(RecordStatusText(status));
    FState->setAccessibleName("Recording " + RecordStatusText(status).mid(4));
    FState->setVisible(status.Recording);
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
    FButton->setIcon(MakeRecordIcon(on, FButton->iconSize().width()));
    FButton->setToolTip(on ? QStringLiteral("Stop recording") : QStringLiteral("Record"));
    if (!on) {
        FTick->stop();
        if (FState != nullptr) {
            FState->hide();
        }
        // Deletes the effect and with it its animation.
        FButton->setGraphicsEffect(nullptr);
        effRecordGlow = nullptr;
        effRecordAnim = nullptr;
        return;
    }
    if (!FTick->isActive()) {
        FStarted = std::chrono::steady_clock::now();
        FTick->start();
    }
    ShowStatus();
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
