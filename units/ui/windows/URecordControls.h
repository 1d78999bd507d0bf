#pragma once

#include <memory>
#include <string>

#include <QObject>

class QGraphicsDropShadowEffect;
class QPropertyAnimation;
class QToolButton;
class QWidget;
class IAudioEngine;
class IPlayerView;
class TPlaybackController;
class TPlayRecording;
class TVCR;

// Recording what plays through TPlayRecording, and the toolbar's Record button with its glow
// indicator (effRecordGlow, animated by effRecordAnim). The record and split commands, their
// enabled state and check marks are the command list's (player/UPlayerCommands). UI thread; the
// recording object is shared with the engine's download callback, which may outlive this one by a
// block.
class TRecordControls final : public QObject {
public:
    TRecordControls(QWidget* window, std::shared_ptr<TPlayRecording> recording,
                    TPlaybackController& player, IPlayerView& view, QToolButton* ptRecord);
    ~TRecordControls() override;

    [[nodiscard]] std::shared_ptr<TPlayRecording> Recording() const { return FRecording; }
    [[nodiscard]] bool IsRecording() const;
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

    QWidget* FWindow;
    TPlaybackController& FPlayer;
    IPlayerView& FView;
    QToolButton* FButton;
    std::shared_ptr<TPlayRecording> FRecording;
    QGraphicsDropShadowEffect* effRecordGlow = nullptr;
    QPropertyAnimation* effRecordAnim = nullptr;
};
