#include "ui/windows/UScreenreader.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "support/UAccessibilityCheck.h"
#include "support/UQtTestHelpers.h"
#include "ui/windows/UMainForm.h"

namespace {

// The commands that change or move the main window.
const char* const kLayoutCommands[] = {"actMinimize",   "actZoom", "actDefaultPlayer",
                                       "actFullscreen", "actMap",  "actMiniPlayer",
                                       "actTilePlayer"};

TStartOptions Jaws() {
    TStartOptions options;
    options.Jaws = true;
    return options;
}

TEST(Screenreader, WithoutTheSwitchThereIsNoPlainWindow) {
    TfrmMain form(nullptr);
    form.show();
    EXPECT_FALSE(IsScreenreaderMode());
    EXPECT_EQ(Screenreader(), nullptr);
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.findChild<QTreeWidget*>("tvMain"), nullptr);
    for (const char* name : {"actMinimize", "actZoom", "actDefaultPlayer", "actFullscreen"}) {
        EXPECT_TRUE(form.findChild<QAction*>(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(form.findChild<QMenu*>("mnuSpectrum")->menuAction()->isVisible());
}

TEST(Screenreader, TheSwitchMovesControlsAndMenuIntoThePlainWindow) {
    {
        TfrmMain form(nullptr, Jaws());
        ASSERT_TRUE(IsScreenreaderMode());
        TfrmScreenreader* window = Screenreader();
        ASSERT_NE(window, nullptr);
        // Shown in place of the main window, which stays hidden whoever shows it.
        form.show();
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(window->isVisible());
        // Its size, as far as the moved controls let it be that small.
        EXPECT_EQ(window->geometry().size(),
                  form.geometry().size().expandedTo(window->minimumSizeHint()));

        auto* list = window->findChild<QTreeWidget*>("tvMain");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(window->View(), list);
        EXPECT_NE(window->findChild<QLineEdit*>("edSearch"), nullptr);
        EXPECT_EQ(form.findChild<QTreeWidget*>("tvMain"), nullptr);
        EXPECT_NE(window->menuBar()->findChild<QMenu*>("mnuControls"), nullptr);

        for (const char* name : kLayoutCommands) {
            EXPECT_FALSE(form.findChild<QAction*>(name)->isEnabled()) << name;
        }
        auto* spectrum = window->findChild<QMenu*>("mnuSpectrum");
        ASSERT_NE(spectrum, nullptr);
        EXPECT_FALSE(spectrum->menuAction()->isVisible());

        // The directory still fills the moved list, and the first tick runs although the
        // main window is hidden.
        ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() > 0; }));
        EXPECT_TRUE(WaitFor([&] { return form.Initialized(); }, 5000));
        EXPECT_EQ(UnnamedControls(window).join("\n").toStdString(), "");
    }
    // The plain window goes with the main window it stood in for.
    EXPECT_FALSE(IsScreenreaderMode());
}

TEST(Screenreader, TabWalksEveryControlAndComesBackToTheStationList) {
    TfrmMain form(nullptr, Jaws());
    TfrmScreenreader* window = Screenreader();
    ASSERT_NE(window, nullptr);
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* list = window->findChild<QTreeWidget*>("tvMain");
    ASSERT_NE(list, nullptr);
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
        list->setFocus(Qt::OtherFocusReason);
        QStringList visited;
        for (int i = 0; i < 60 && (i == 0 || QApplication::focusWidget() != list); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            ASSERT_TRUE(window->isAncestorOf(QApplication::focusWidget()));
            visited << QApplication::focusWidget()->objectName();
        }
        EXPECT_EQ(QApplication::focusWidget(), list) << visited.join(",").toStdString();
        EXPECT_TRUE(visited.contains("edSearch")) << visited.join(",").toStdString();
    }
}

// A start with the switch leaves the layout and window place of normal starts as they were.
TEST(Screenreader, KeepsTheStoredLayoutForTheNextNormalStart) {
    WriteSetting(GetIniFile(), kSettingPlayerKind, 2);
    WriteSetting(GetIniFile(), kSettingLeft, 123);
    {
        TfrmMain form(nullptr, Jaws());
        ASSERT_TRUE(IsScreenreaderMode());
        ASSERT_TRUE(WaitFor([&] { return form.Initialized(); }, 5000));
        form.FormDestroy();
    }
    EXPECT_EQ(ReadSetting(GetIniFile(), kSettingPlayerKind), 2);
    EXPECT_EQ(ReadSetting(GetIniFile(), kSettingLeft), 123);
    WriteSetting(GetIniFile(), kSettingPlayerKind, 0);
}

TEST(Screenreader, ClosingThePlainWindowEndsTheProgram) {
    TfrmMain form(nullptr, Jaws());
    TfrmScreenreader* window = Screenreader();
    ASSERT_NE(window, nullptr);
    QTimer::singleShot(0, window, [window] { window->close(); });
    // Ends the loop with another code should the close not end the program.
    QTimer failSafe;
    failSafe.setSingleShot(true);
    QObject::connect(&failSafe, &QTimer::timeout, [] { QApplication::exit(7); });
    failSafe.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
}

} // namespace
