/*
 * Drives the tray icon against a real main form and checks what a user sees and clicks. The first
 * test plays an ICY stream from a local HTTP server. A D-Bus object, registered on its own
 * session-bus connection under the notifications service name, records every notification sent.
 * The test then works the title-notification switch and the Play/Pause, Show/Hide and Stop items.
 * The second test opens the preferences from the tray and checks that the close-to-tray action and
 * the saved setting follow the preferences' checkbox. Menu items are found by their visible text
 * and switches by object name, so renaming either breaks these tests.
 */
#include "ui/desktop/UTrayIcon.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPushButton>

#include "UDesktopTestHelpers.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "engine/UAudioEngine.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "ui/windows/UMainForm.h"

// A notification service on the private bus that keeps what it was asked to show.
class TNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Each Notify call appends "summary / body", so a test compares one string per notification.
    QStringList Shown;
    // Kept in call order, so a test can see whether a later notification asks to replace the id
    // returned earlier.
    QList<uint> ReplacedIds;

public slots:
    // ExportAllSlots makes this slot the D-Bus Notify method, so its argument list must match the
    // freedesktop Notify call for callers to reach it. It always returns 42, which is the id a
    // caller would pass back as replacesId.
    uint Notify(const QString&, uint replacesId, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        Shown << summary + " / " + body;
        ReplacedIds << replacesId;
        return 42;
    }
};

namespace {

// Linear search that needs an exact text match, ellipsis included; returns nullptr when no item
// has that text.
QAction* MenuAction(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

TEST(TrayIcon, ShowsTheSongControlsThePlayerAndNotifiesWhenAsked) {
    // An empty result means ffmpeg could not produce audio, so there is no stream to play.
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    TTestHttpServer server;
    auto title = std::make_shared<TStreamTitle>("Test Artist - First Song");
    server.Handle("/live", IcyStream(title, 30));

    // A connection with its own name lets the test own the notification service name; it is
    // disconnected by that same name at the end.
    QDBusConnection serviceBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notifications");
    TNotificationServer notifications;
    ASSERT_TRUE(serviceBus.registerObject("/org/freedesktop/Notifications", &notifications,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceBus.registerService("org.freedesktop.Notifications"));

    TfrmMain form(CreateAudioEngine());
    TTrayIcon tray(form);
    form.show();
    // The expectations below require that neither setting is on when the form starts.
    auto* notify = tray.findChild<QAction*>("actTitleNotifications");
    auto* closeToTray = tray.findChild<QAction*>("actCloseToTray");
    ASSERT_NE(notify, nullptr);
    ASSERT_NE(closeToTray, nullptr);
    EXPECT_FALSE(notify->isChecked());
    EXPECT_FALSE(closeToTray->isChecked());
    EXPECT_EQ(tray.ToolTip(), "Tunelark");

    // The first timer tick restores the last station; a click before it would be undone.
    ASSERT_TRUE(WaitFor([&] { return form.Initialized(); }, 3000));
    const std::string url = server.Url("/live");
    // The tooltip ends with the stream title once ICY metadata has arrived; WaitFor polls until
    // then.
    form.OpenAddress(url);
    ASSERT_TRUE(WaitFor([&] { return tray.ToolTip().endsWith("Test Artist - First Song"); }));
    // Opened by address, the station is named by the stream itself (icy-name).
    EXPECT_TRUE(tray.ToolTip().startsWith("Test")) << tray.ToolTip().toStdString();
    // With notifications off, the first title sends none.
    EXPECT_TRUE(notifications.Shown.isEmpty());

    // Triggering toggles the checkable action on and stores the setting, so the next title change
    // sends a notification.
    notify->trigger();
    EXPECT_TRUE(ReadSetting(GetIniFile(), kSettingTitleNotifications));
    title->Set("Zoë - Second Song");
    ASSERT_TRUE(WaitFor([&] { return notifications.Shown.size() == 1; }));
    // From the title "Zoë - Second Song", the summary is the part after " - ", and the body joins
    // the artist to the station name "Test".
    EXPECT_EQ(notifications.Shown.first(), "Second Song / Zoë — Test");
    title->Set("Zoë - Third Song");
    ASSERT_TRUE(WaitFor([&] { return notifications.Shown.size() == 2; }));
    // The second replaces the first.
    EXPECT_EQ(notifications.ReplacedIds, (QList<uint>{0, 42}));

    QAction* playPause = MenuAction(tray.Menu(), "Play/Pause");
    ASSERT_NE(playPause, nullptr);
    // Play/Pause toggles the live stream between pause and play.
    playPause->trigger();
    EXPECT_EQ(form.Player().Playstate(), TPlaystate::psPause);
    playPause->trigger();
    EXPECT_EQ(form.Player().Playstate(), TPlaystate::psPlay);
    QAction* showHide = MenuAction(tray.Menu(), "Show/Hide");
    showHide->trigger();
    EXPECT_FALSE(form.isVisible());
    showHide->trigger();
    EXPECT_TRUE(form.isVisible());
    MenuAction(tray.Menu(), "Stop")->trigger();
    EXPECT_EQ(form.Player().Playstate(), TPlaystate::psStop);

    // Toggling back writes false to the settings file.
    notify->trigger();
    EXPECT_FALSE(ReadSetting(GetIniFile(), kSettingTitleNotifications));
    form.FormDestroy();
    // Dropping the named connection also releases the service name it owned.
    QDBusConnection::disconnectFromBus("notifications");
}

// The tray opens the preferences, and its two switches follow what the preferences save.
TEST(TrayIcon, OpensThePreferencesAndFollowsWhatTheySave) {
    // No audio engine is needed just to open the preferences.
    TfrmMain form(nullptr);
    TTrayIcon tray(form);
    form.show();
    // The item text ends in a Unicode ellipsis, and MenuAction only matches exact text.
    QAction* open = MenuAction(tray.Menu(), "Preferences\u2026");
    ASSERT_NE(open, nullptr);
    open->trigger();
    TfrmPreferences* window = form.PreferencesForm();
    ASSERT_NE(window, nullptr);
    auto* closeToTray = tray.findChild<QAction*>("actCloseToTray");
    // The test flips whatever value is stored, so it passes in whichever state earlier tests left
    // the setting.
    const bool before = closeToTray->isChecked();
    window->findChild<QCheckBox*>("chkCloseToTray")->click();
    window->findChild<QPushButton*>("btnOk")->click();
    // After OK, both the saved setting and the tray action show the flipped value. Triggering the
    // tray action then flips the setting back to its first value.
    EXPECT_EQ(ReadSetting(GetIniFile(), kSettingCloseToTray), !before);
    EXPECT_EQ(closeToTray->isChecked(), !before);
    closeToTray->trigger();
    EXPECT_EQ(ReadSetting(GetIniFile(), kSettingCloseToTray), before);
    form.FormDestroy();
}

} // namespace

#include "UTrayIconTest.moc"
