#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <QObject>
#include <QString>

class QGraphicsDropShadowEffect;
class QLabel;
class QTimer;
class QPropertyAnimation;
class QToolButton;
class QWidget;
class IAudioEngine;
class IPlayerView;
class TPlaybackController;
class TPlayRecording;
class TVCR;

// What a view shows of recording what plays.
struct TRecordStatus {
    bool Recording = false;
    std::int64_t Seconds = 0;
    std::uint64_t Bytes = 0;
};
// "REC 1:05 · 2.4 MB" (hours when there are any; KB below a megabyte).
[[nodiscard]] QString RecordStatusText(const TRecordStatus& status);

// Recording what plays through TPlayRecording, and the toolbar's Record button (a red dot; a
// white dot on a red disc while recording) with its glow indicator (effRecordGlow, animated by
// effRecordAnim) and the label beside it that shows the time and size recorded, once a second. The
// record and split commands, their enabled state and check marks are the command list's
// (player/UPlayerCommands). UI thread; the recording object is shared with the engine's download
// callback, which may outlive this one by a block.
class TRecordControls final : public QObject {
public:
    // state: the label for time and size (may be null); hidden while nothing records.
    TRecordControls(QWidget* window, std::shared_ptr<TPlayRecording> recording,
                    TPlaybackController& player, IPlayerView& view, QToolButton* ptRecord,
                    QLabel* state = nullptr);
    ~TRecordControls() override;

    [[nodiscard]] std::shared_ptr<TPlayRecording> Recording() const { return FRecording; }
    [[nodiscard]] bool IsRecording() const;
    [[nodiscard]] TRecordStatus Status() const;
    // Starts recording, or stops the recording that runs.
    void RecordExecute();
    void StartRecord();
    void StopRecord();
    // A new title is on the labels: with splitting on, the recording moves to a new file.
    void TitleChanged();
    // The button follows the record command's state; the glow goes when a write error ended
    // the recording.
    void Update(bool enabled);

private:
    void ShowIndicator(bool on);
    void ShowStatus();

    QWidget* FWindow;
    TPlaybackController& FPlayer;
    IPlayerView& FView;
    QToolButton* FButton;
    QLabel* FState;
    QTimer* FTick;
    std::shared_ptr<TPlayRecording> FRecording;
    std::chrono::steady_clock::time_point FStarted{};
    QGraphicsDropShadowEffect* effRecordGlow = nullptr;
    QPropertyAnimation* effRecordAnim = nullptr;
};
