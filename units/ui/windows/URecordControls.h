#pragma once

#include <memory>
#include <string>

#include <QObject>

class QAction;
class QGraphicsDropShadowEffect;
class QPropertyAnimation;
class QToolButton;
class QWidget;
class IAudioEngine;
class IPlayerView;
class TPlaybackController;
class TPlayRecording;
class TVCR;

// The main window's recording controls: the Record action and toolbar button with their glow
// indicator (effRecordGlow, animated by effRecordAnim), "Split by Title", and recording what
// plays through TPlayRecording. UI thread; the recording object is shared with the engine's
// download callback, which may outlive this one by a block.
class TRecordControls final : public QObject {
public:
    TRecordControls(QWidget* window, IAudioEngine* engine, TPlaybackController& player,
                    IPlayerView& view, TVCR& vcr, QAction* actRecord, QAction* actSplit,
                    QToolButton* ptRecord);
    ~TRecordControls() override;

    [[nodiscard]] std::shared_ptr<TPlayRecording> Recording() const { return FRecording; }
    [[nodiscard]] bool IsRecording() const;
    // The record command (action and button).
    void RecordExecute();
    void StartRecord();
    void StopRecord();
    // A new title is on the labels: with splitting on, the recording moves to a new file.
    void TitleChanged();
    // Channel open and playing (or a recording runs): the command is available.
    void Update(bool channelOpen);

private:
    void ShowIndicator(bool on);

    QWidget* FWindow;
    TPlaybackController& FPlayer;
    IPlayerView& FView;
    TVCR& FVCR;
    QAction* FRecord;
    QAction* FSplit;
    QToolButton* FButton;
    std::shared_ptr<TPlayRecording> FRecording;
    QGraphicsDropShadowEffect* effRecordGlow = nullptr;
    QPropertyAnimation* effRecordAnim = nullptr;
    bool FChannelOpen = false;
};
