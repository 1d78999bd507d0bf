#include "ui/desktop/UTrayIcon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMenuBar>

#include "core/USettings.h"
#include "ui/controls/UIcons.h"
#include "ui/windows/UMainForm.h"

namespace {

// How long a title notification stays, in milliseconds.
constexpr int kNotificationTimeoutMs = 5000;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TTrayIcon::TTrayIcon(TfrmMain& form) : FForm(form) {
    QIcon icon = QIcon::fromTheme(QStringLiteral("tunelark"));
    if (icon.isNull()) {
        icon = MakeIcon(TIconKind::ikPlay, QColor(0x3a, 0x7b, 0xd5));
    }
    FTray.setIcon(icon);
    FPlayPause = FMenu.addAction(tr("Play/Pause"), this,
                                 [this] { FForm.RunCommand(TPlayerCommand::pcPlayPause); });
    FMenu.addAction(tr("Stop"), this, [this] { FForm.RunCommand(TPlayerCommand::pcStop); });
    // Shown while the alarm rings or sleeps.
    FSnoozeAlarm = FMenu.addAction(tr("Snooze Alarm"), this,
                                   [this] { FForm.RunCommand(TPlayerCommand::pcAlarmSnooze); });
    FStopAlarm = FMenu.addAction(tr("Stop Alarm"), this,
                                 [this] { FForm.RunCommand(TPlayerCommand::pcAlarmStop); });
    auto showAlarm = [this] {
        FSnoozeAlarm->setVisible(FForm.Commands().State(TPlayerCommand::pcAlarmSnooze).Enabled);
        FStopAlarm->setVisible(FForm.Commands().State(TPlayerCommand::pcAlarmStop).Enabled);
    };
    FSnoozeAlarm->setVisible(false);
    FStopAlarm->setVisible(false);
    connect(&FMenu, &QMenu::aboutToShow, this, showAlarm);
    FShowHide = FMenu.addAction(tr("Show/Hide"), this, &TTrayIcon::ToggleWindow);
    FMenu.addAction(tr("Preferences\u2026"), this,
                    [this] { FForm.RunCommand(TPlayerCommand::pcPreferences); });
    FMenu.addSeparator();
    FMenu.addAction(tr("Quit"), qApp, &QApplication::quit);
    FTray.setContextMenu(&FMenu);
    connect(&FTray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    ToggleWindow();
                }
            });

    // The two settings live in the Window menu.
    auto addSetting = [this](const QString& caption, const TSetting<bool>& setting) {
        auto* action = new QAction(caption, this);
        action->setCheckable(true);
        action->setChecked(ReadSetting(GetIniFile(), setting));
        connect(action, &QAction::toggled, this,
                [&setting](bool on) { WriteSetting(GetIniFile(), setting, on); });
        if (auto* window = FForm.findChild<QMenu*>(QStringLiteral("mnuWindow"))) {
            window->addAction(action);
        }
        return action;
    };
    if (auto* window = FForm.findChild<QMenu*>(QStringLiteral("mnuWindow"))) {
        window->addSeparator();
    }
    FCloseToTray = addSetting(tr("Close to tray"), kSettingCloseToTray);
    FCloseToTray->setObjectName(QStringLiteral("actCloseToTray"));
    FNotifications = addSetting(tr("Notify on new titles"), kSettingTitleNotifications);
    FNotifications->setObjectName(QStringLiteral("actTitleNotifications"));

    // The preferences window changes the same two settings.
    connect(&FForm, &TfrmMain::PreferencesApplied, this, [this] {
        FCloseToTray->setChecked(ReadSetting(GetIniFile(), kSettingCloseToTray));
        FNotifications->setChecked(ReadSetting(GetIniFile(), kSettingTitleNotifications));
    });
    FForm.installEventFilter(this);
    connect(&FForm, &TfrmMain::ViewChanged, this, &TTrayIcon::ViewChanged);
    ViewChanged();
    FTray.show();
}

TTrayIcon::~TTrayIcon() {
    FForm.removeEventFilter(this);
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    // Closing hides into the tray only where a tray exists; otherwise the window could not
    // come back.
    if (watched == &FForm && event->type() == QEvent::Close && FCloseToTray->isChecked() &&
        QSystemTrayIcon::isSystemTrayAvailable() && event->spontaneous()) {
        FForm.hide();
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TTrayIcon::ToggleWindow() {
    // The window of the active layout: the main window or the mini player.
    QWidget& window = FForm.FrontWindow();
    if (window.isVisible() && !window.isMinimized()) {
        window.hide();
        return;
    }
    window.showNormal();
    window.raise();
    window.activateWindow();
}

void TTrayIcon::ViewChanged() {
    const TNowPlaying now = FForm.NowPlaying();
    const QString station = Q(now.Station);
    const QString artist = Q(now.Artist);
    const QString title = Q(now.Song);
    QString song = title;
    if (!artist.isEmpty() && !title.isEmpty()) {
        song = artist + QStringLiteral(" - ") + title;
    } else if (!artist.isEmpty()) {
        song = artist;
    }
    QString tip = QStringLiteral("Tunelark");
    if (!station.isEmpty()) {
        tip = station;
        if (!song.isEmpty()) {
            tip += QChar('\n') + song;
        }
    }
    FTray.setToolTip(tip);
    FPlayPause->setEnabled(FForm.Commands().State(TPlayerCommand::pcPlayPause).Enabled);
    if (!song.isEmpty() && song != FShownTitle && FNotifications->isChecked()) {
        Notify(title.isEmpty() ? song : title, artist.isEmpty() || title.isEmpty()
                                                   ? station
                                                   : artist + QStringLiteral(" — ") + station);
    }
    FShownTitle = song;
}

void TTrayIcon::Notify(const QString& summary, const QString& body) {
    FLastNotification = summary + QChar('\n') + body;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Tunelark") << FNotificationId << QStringLiteral("tunelark") << summary
         << body << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("tunelark")}}
         << kNotificationTimeoutMs;
    // Asynchronous: a desktop without a notification service must not hold up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* done) {
                const QDBusPendingReply<quint32> reply = *done;
                if (reply.isValid()) {
                    FNotificationId = reply.value();
                }
                done->deleteLater();
            });
}
