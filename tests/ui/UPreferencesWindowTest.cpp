#include <filesystem>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "core/UIniFile.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "recording/UVCR.h"
#include "support/UAccessibilityCheck.h"
#include "support/UPrivateConfig.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestFiles.h"
#include "ui/windows/UMainForm.h"
#include "ui/windows/UPreferencesForm.h"
#include "ui/windows/UScreenreader.h"

namespace {

namespace fs = std::filesystem;

class PreferencesWindow : public ::testing::Test {
protected:
    void SetUp() override { FConfig = UsePrivateConfigFolder("tunelark-prefs"); }
    void TearDown() override {
        ReleaseIniFile();
        std::error_code ignored;
        fs::remove_all(FConfig, ignored);
    }
    [[nodiscard]] fs::path IniPath() const {
        return fs::path(GetConfigFile(kSettingsFileName, false));
    }
    // Opens the window as a user does: Ctrl+, on the active main window.
    static TfrmPreferences* OpenWithKey(TfrmMain& form) {
        QApplication::setActiveWindow(&form);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(&form, Qt::Key_Comma, Qt::ControlModifier);
        EXPECT_TRUE(WaitFor([&] { return form.PreferencesForm() != nullptr; }, 5000));
        TfrmPreferences* window = form.PreferencesForm();
        if (window != nullptr) {
            QApplication::setActiveWindow(window);
            EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        }
        return window;
    }
    static void Retype(QWidget* control, const QString& text) {
        control->setFocus();
        QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(control, Qt::Key_Delete);
        QTest::keyClicks(control, text);
    }
    fs::path FConfig;
};

TEST_F(PreferencesWindow, OkSavesTheChangedFieldsAndPutsThemIntoEffect) {
    TfrmMain form(nullptr);
    form.show();
    auto* action = form.findChild<QAction*>("actPreferences");
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(form.findChild<QMenu*>("mnuFile")->actions().contains(action));
    EXPECT_EQ(action->text(), QString("Preferences\u2026"));

    TfrmPreferences* window = OpenWithKey(form);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    auto* tabs = window->findChild<QTabWidget*>("tabsPreferences");
    QStringList areas;
    for (int i = 0; i < tabs->count(); ++i) {
        areas << tabs->tabText(i);
    }
    EXPECT_EQ(areas, (QStringList{"General", "Sound", "Recording", "Map", "Services", "DAB"}));

    // The name scheme's preview follows the typing.
    tabs->setCurrentIndex(2);
    auto* scheme = window->findChild<QLineEdit*>("edtNameScheme");
    Retype(scheme, "%station-%title");
    EXPECT_EQ(window->findChild<QLabel*>("lblPreviewNameScheme")->text(),
              "Gives: Radio Example-Artist - Title.mp3");
    auto* split = window->findChild<QCheckBox*>("chkAutoSplit");
    split->setFocus();
    QTest::keyClick(split, Qt::Key_Space);
    ASSERT_TRUE(split->isChecked());
    auto* preRoll = window->findChild<QSpinBox*>("spnPreRoll");
    Retype(preRoll, "12");
    tabs->setCurrentIndex(3);
    Retype(window->findChild<QSpinBox*>("spnTileCacheMB"), "250");

    QTest::mouseClick(window->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return form.PreferencesForm() == nullptr; }, 5000));

    TIniFile saved(IniPath());
    EXPECT_EQ(ReadSetting(saved, kSettingTileCacheMB), 250);
    EXPECT_EQ(ReadSetting(saved, kSettingNameScheme), "%station-%title");
    EXPECT_TRUE(ReadSetting(saved, kSettingAutoSplit));
    EXPECT_EQ(ReadSetting(saved, kSettingPreRoll), 12);
    // The recorder took them at once: its own save at the end does not undo them.
    EXPECT_TRUE(VCR().AutoSplitByTitle());
    EXPECT_EQ(VCR().RecordingsNameScheme(), "%station-%title");
    EXPECT_EQ(VCR().PreRollSeconds(), 12U);
    EXPECT_TRUE(form.findChild<QAction*>("actSplit")->isChecked());
    form.FormDestroy();
}

TEST_F(PreferencesWindow, ARefusedValueIsShownAtItsFieldAndNothingIsSaved) {
    WriteSetting(GetIniFile(), kSettingTileCacheMB, 50);
    TfrmMain form(nullptr);
    form.show();
    TfrmPreferences* window = OpenWithKey(form);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(GetIniFile().UpdateFile());
    const std::string before = ReadFileText(IniPath());
    auto* tabs = window->findChild<QTabWidget*>("tabsPreferences");
    tabs->setCurrentIndex(3);
    Retype(window->findChild<QSpinBox*>("spnTileCacheMB"), "300");
    auto* tiles = window->findChild<QLineEdit*>("edtTileTemplate");
    Retype(tiles, "https://tiles.example/{x}/{y}.png");
    tabs->setCurrentIndex(0);

    QTest::keyClick(window, Qt::Key_Return); // the default button: OK
    auto* message = window->findChild<QLabel*>("lblErrorTileTemplate");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().contains("{z}")) << message->text().toStdString();
    EXPECT_EQ(tabs->currentIndex(), 3) << "the field's tab comes to the front";
    EXPECT_EQ(QApplication::focusWidget(), tiles);
    EXPECT_EQ(AccessibleName(tiles), "Tile address");
    EXPECT_EQ(tiles->accessibleDescription(), message->text());
    EXPECT_EQ(ReadFileText(IniPath()), before);
    EXPECT_EQ(ReadSetting(GetIniFile(), kSettingTileCacheMB), 50);

    // Escape cancels: the other change is dropped too.
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return form.PreferencesForm() == nullptr; }, 5000));
    EXPECT_EQ(ReadFileText(IniPath()), before);
    form.FormDestroy();
}

// Every control has a name of its own, and Tab reaches each one on every tab.
TEST_F(PreferencesWindow, EveryControlIsNamedAndReachedByTheKeyboard) {
    TfrmMain form(nullptr);
    form.show();
    form.RunCommand(TPlayerCommand::pcPreferences);
    TfrmPreferences* window = form.PreferencesForm();
    ASSERT_NE(window, nullptr);
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* tabs = window->findChild<QTabWidget*>("tabsPreferences");
    // TUNELARK_SCREENSHOTS=DIR keeps a picture of every tab for the documentation.
    const QString pictures = qEnvironmentVariable("TUNELARK_SCREENSHOTS");
    for (int tab = 0; tab < tabs->count(); ++tab) {
        SCOPED_TRACE(tabs->tabText(tab).toStdString());
        tabs->setCurrentIndex(tab);
        if (!pictures.isEmpty()) {
            window->grab().save(pictures + "/preferences-" + tabs->tabText(tab) + ".png");
        }
        EXPECT_EQ(UnnamedControls(window).join("\n").toStdString(), "");
        QWidget* page = tabs->currentWidget();
        QSet<QWidget*> controls;
        for (QWidget* child : page->findChildren<QWidget*>()) {
            if (child->focusPolicy() & Qt::TabFocus && child->isVisibleTo(page) &&
                !child->objectName().isEmpty() && !child->objectName().startsWith("qt_")) {
                controls.insert(child);
            }
        }
        ASSERT_FALSE(controls.isEmpty());
        // And on out of the tab: no field keeps the focus (a text box taking Tab would).
        controls.insert(window->findChild<QPushButton*>("btnOk"));
        QSet<QWidget*> reached;
        tabs->tabBar()->setFocus();
        for (int press = 0; press < 80 && reached.size() < controls.size(); ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            // A spin box's inner line edit stands for the spin box.
            while (focus != nullptr && !controls.contains(focus) && focus != window) {
                focus = focus->parentWidget();
            }
            if (focus != nullptr && controls.contains(focus)) {
                reached.insert(focus);
            }
        }
        for (QWidget* control : controls) {
            EXPECT_TRUE(reached.contains(control)) << control->objectName().toStdString();
        }
    }
    window->reject();
    form.FormDestroy();
}

TEST_F(PreferencesWindow, ScreenReaderModeReachesItThroughItsMenu) {
    TStartOptions options;
    options.Jaws = true;
    TfrmMain form(nullptr, options);
    form.show();
    ASSERT_NE(Screenreader(), nullptr);
    auto* file = Screenreader()->menuBar()->findChild<QMenu*>("mnuFile");
    ASSERT_NE(file, nullptr);
    QAction* item = nullptr;
    for (QAction* action : file->actions()) {
        if (action->objectName() == "actPreferences") {
            item = action;
        }
    }
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_NE(form.PreferencesForm(), nullptr);
    EXPECT_EQ(form.PreferencesForm()->parentWidget(), Screenreader());
    EXPECT_TRUE(form.PreferencesForm()->isVisible());
    form.PreferencesForm()->reject();
    form.FormDestroy();
}

} // namespace
