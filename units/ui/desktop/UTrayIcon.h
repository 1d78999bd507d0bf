#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include "core/USettingsKeys.h"

class TfrmMain;

// The tray icon: station and title as tooltip, a menu with Play/Pause, Stop, Show/Hide and
// Quit, hiding the window on close when "Close to tray" is on, and notifications of new
// titles. Commands go through the window's commands, like the menu's. UI thread; the window
// must outlive this object.
class TTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TTrayIcon(TfrmMain& form);
    ~TTrayIcon() override;

    [[nodiscard]] QString ToolTip() const { return FTray.toolTip(); }
    [[nodiscard]] QMenu& Menu() { return FMenu; }
    // What the last notification said (summary, body); empty before the first.
    [[nodiscard]] QString LastNotification() const { return FLastNotification; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ViewChanged();
    void ToggleWindow();
    void Notify(const QString& summary, const QString& body);

    TfrmMain& FForm;
    QSystemTrayIcon FTray;
    QMenu FMenu;
    QAction* FPlayPause = nullptr;
    QAction* FShowHide = nullptr;
    QAction* FSnoozeAlarm = nullptr;
    QAction* FStopAlarm = nullptr;
    QAction* FCloseToTray = nullptr;
    QAction* FNotifications = nullptr;
    QString FShownTitle;
    QString FLastNotification;
    // Each notification replaces the one before instead of piling up.
    quint32 FNotificationId = 0;
};
