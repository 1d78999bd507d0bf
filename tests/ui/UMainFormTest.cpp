#include "ui/windows/UMainForm.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>

#include "core/UIniFile.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "core/UShell.h"
#include "platform/UPlatformServices.h"
#include "support/UQtTestHelpers.h"
#include "ui/controls/UNavigator.h"
#include "ui/controls/UPlayerArea.h"
#include "ui/controls/UScrollLabel.h"

namespace {

// Waits for the browser thread's rebuild to reach the list.
bool WaitForRows(QTreeWidget* list, const std::function<bool(const QStringList&)>& pred) {
    return WaitFor([&] { return pred(RowTitles(list)); }, 5000);
}

TEST(MainForm, ShowsTheBuiltInDirectoryAndBrowsesIt) {
    TfrmMain form(nullptr);
    form.show();
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    auto* bar = form.findChild<TNavigator*>("navStations");
    auto* search = form.findChild<QLineEdit*>("edSearch");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(search, nullptr);

    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Countries"); }));
    EXPECT_EQ(list->headerItem()->text(0), "Stations");
    EXPECT_EQ(bar->GetCount(), 1);
    EXPECT_EQ(bar->GetItem(0), "Root");

    // Enter opens the highlighted folder; Backspace goes back up.
    list->setCurrentItem(list->topLevelItem(RowTitles(list).indexOf("Countries")));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Germany"); }));
    EXPECT_EQ(bar->GetItem(1), "Countries");
    QTest::keyClick(list, Qt::Key_Backspace);
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Countries"); }));
    EXPECT_EQ(bar->GetCount(), 1);

    // Typing searches the whole directory; clearing the box returns to the root.
    search->setText("jazz");
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) {
        return !t.isEmpty() && t.first().contains("jazz", Qt::CaseInsensitive);
    }));
    search->clear();
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Countries"); }));
}

// Without an audio engine nothing opens: no connection leaves the machine.
TEST(MainForm, SelectingAStationShowsItsNameAndDescription) {
    TfrmMain form(nullptr);
    form.show();
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    auto* search = form.findChild<QLineEdit*>("edSearch");
    auto* station = form.findChild<TScrollLabel*>("lblStation");
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Countries"); }));
    search->setText("Eurostar Radio");
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) {
        return !t.isEmpty() && t.first().startsWith("Eurostar Radio");
    }));
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(station->Text().startsWith("Eurostar Radio"));
    EXPECT_EQ(form.Player().CurrentStation().Url, "http://radioeurostar.al:9000/stream");
    form.FormDestroy();
}

// Keys typed at a person's pace go where the focus is, as a keyboard would send them.
void TypeIntoFocus(const QString& text, int delayMs) {
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, c.toLatin1(), Qt::NoModifier, delayMs);
    }
}

TEST(MainForm, SearchBoxKeepsTheWholeWordAndSearchesWhenTypingPauses) {
    TfrmMain form(nullptr);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    auto* search = form.findChild<QLineEdit*>("edSearch");
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Countries"); }));
    const QString playing = QString::fromStdString(form.Player().CurrentStation().Url);

    search->setFocus();
    TypeIntoFocus("jazz", 80);
    EXPECT_EQ(search->text(), "jazz");
    EXPECT_EQ(QApplication::focusWidget(), search);
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) {
        return !t.isEmpty() && t.first().contains("jazz", Qt::CaseInsensitive);
    }));
    EXPECT_EQ(QApplication::focusWidget(), search);
    // Nothing was played by the typing.
    EXPECT_EQ(QString::fromStdString(form.Player().CurrentStation().Url), playing);

    // Down moves to the results; Escape in the box clears it and shows the root again.
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), list);
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Countries"); }));
    form.FormDestroy();
}

// The first start (no place stored) opens in the middle of the screen, its title bar on it.
TEST(MainForm, FirstStartOpensInTheMiddleOfTheScreen) {
    for (const char* key : {"Left", "Top", "Width", "Height"}) {
        GetIniFile().DeleteKey(kSettingLeft.Section, key);
    }
    TfrmMain form(nullptr);
    form.show();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect placed = form.geometry();
    EXPECT_TRUE(available.contains(placed)) << placed.x() << "," << placed.y();
    EXPECT_GE(placed.top() - available.top(), 30); // room for a title bar
    EXPECT_LE(std::abs(placed.center().x() - available.center().x()), 2);
    form.FormDestroy();
    EXPECT_TRUE(GetIniFile().ValueExists(kSettingLeft.Section, kSettingLeft.Key));
}

// Keyboard users reach every control: Tab leaves the station list and cycles through the search
// box, the volume and the transport buttons back to the list.
TEST(MainForm, TabReachesTheSearchBoxVolumeAndButtons) {
    TfrmMain form(nullptr);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    list->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(list->hasFocus());
    QStringList visited;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (now == list) {
            break;
        }
        visited << now->objectName();
    }
    // (The transport buttons are disabled until a station is chosen.)
    for (const char* name : {"edSearch", "tbVolume", "ptVolumeLow"}) {
        EXPECT_TRUE(visited.contains(name))
            << name << " not in " << visited.join(",").toStdString();
    }
    form.FormDestroy();
}

// A wheel notch over the middle of target. (Sent by a test, it is not passed on to the parents
// as a system event would be: the window stands for the picture, which passes it up.)
void SendWheel(QWidget* target, int delta) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// One wheel notch is one step wherever the pointer is: over either slider or the picture.
TEST(MainForm, WheelNotchIsTheSameStepOverSlidersAndPicture) {
    TfrmMain form(nullptr);
    form.show();
    auto* slider = form.findChild<QSlider*>("tbVolume");
    for (const char* name : {"tbVolume", "tbVolumeTop", "frmMain"}) {
        slider->setValue(50);
        SendWheel(form.objectName() == name ? &form : form.findChild<QWidget*>(name), 120);
        EXPECT_EQ(slider->value(), 56) << name;
        EXPECT_NEAR(form.Player().Volume(), 0.56F, 0.001F) << name;
    }
    form.FormDestroy();
}

// Muting shows: the Mute item is checked and the small speaker is pressed; the speaker toggles
// mute, the big one turns the volume up all the way.
TEST(MainForm, SpeakerButtonsMuteVisiblyAndRestore) {
    TfrmMain form(nullptr);
    form.show();
    auto* slider = form.findChild<QSlider*>("tbVolume");
    auto* low = form.findChild<QToolButton*>("ptVolumeLow");
    auto* high = form.findChild<QToolButton*>("ptVolumeHigh");
    auto* mute = form.findChild<QAction*>("actMute");
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    slider->setValue(40);

    QTest::mouseClick(low, Qt::LeftButton);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_TRUE(mute->isCheckable());
    EXPECT_TRUE(mute->isChecked());
    EXPECT_TRUE(low->isChecked());
    QTest::mouseClick(low, Qt::LeftButton);
    EXPECT_EQ(slider->value(), 40);
    EXPECT_FALSE(mute->isChecked());
    EXPECT_FALSE(low->isChecked());

    QTest::mouseClick(low, Qt::LeftButton);
    QTest::mouseClick(high, Qt::LeftButton);
    EXPECT_EQ(slider->value(), 100);
    EXPECT_FALSE(mute->isChecked());
    EXPECT_FALSE(low->isChecked());
    form.FormDestroy();
}

TEST(MainForm, PlayedSongsWindowClosesFromKeyboardAndMenuItemToggles) {
    TfrmMain form(nullptr);
    form.show();
    auto* songs = form.findChild<QWidget*>("frmHistory");
    auto* item = form.findChild<QAction*>("mnuPlayedSongs");
    ASSERT_NE(songs, nullptr);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        item->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowActive(songs));
        QTest::keySequence(songs, keys);
        EXPECT_TRUE(WaitFor([&] { return !songs->isVisible(); }, 2000))
            << keys.toString().toStdString();
    }
    // Chosen again while in front, the item closes the window.
    item->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowActive(songs));
    item->trigger();
    EXPECT_FALSE(songs->isVisible());
    form.FormDestroy();
}

class TRefusingShell final : public IShell {
public:
    bool Open(const std::string& target) override {
        Targets.push_back(target);
        return false;
    }
    std::vector<std::string> Targets;
};

TEST(MainForm, ConfigFolderSaysWhereItIsWhenNothingOpensIt) {
    auto shell = std::make_shared<TRefusingShell>();
    SetShell(shell);
    TfrmMain form(nullptr);
    form.show();
    form.findChild<QAction*>("mnuConfigFolder")->trigger();
    ASSERT_EQ(shell->Targets.size(), 1u);
    auto* box = form.findChild<QMessageBox*>("msgConfigFolder");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains(QString::fromStdString(GetConfigDir())));
    box->close();
    form.FormDestroy();
    InstallPlatformServices();
}

// A proposed station is kept among the favourites, so it can be played, even when no mail
// program takes the proposal; the window says that nothing was sent.
TEST(MainForm, ANewStationIsKeptAsAFavouriteWhenNoMailProgramTakesIt) {
    auto shell = std::make_shared<TRefusingShell>();
    SetShell(shell);
    GetIniFile().EraseSection(kSectionFavorites);
    WriteSetting(GetIniFile(), kSettingSupportAddress, "support@tunelark.example");
    TfrmMain form(nullptr);
    form.show();
    QTimer::singleShot(0, [] {
        auto* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->findChild<QLineEdit*>("edStation"), "Loopback Proposal");
        QTest::keyClicks(dialog->findChild<QLineEdit*>("edUrl"), "http://127.0.0.1:9/proposal");
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnSend"), Qt::LeftButton);
    });
    form.findChild<QAction*>("mnuAddUrl")->trigger();
    ASSERT_EQ(shell->Targets.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(shell->Targets[0]).startsWith("mailto:support@"));
    auto* box = form.findChild<QMessageBox*>("msgNewStation");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    box->close();
    auto* menu = form.findChild<QMenu*>("mnuFavorites");
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions()[0]->text(), "Loopback Proposal");
    EXPECT_TRUE(WaitFor(
        [] {
            return GetIniFile().ReadString(kSectionFavorites, "0", "").find("proposal") !=
                   std::string::npos;
        },
        5000));
    form.FormDestroy();
    GetIniFile().EraseSection(kSectionFavorites);
    WriteSetting(GetIniFile(), kSettingSupportAddress, "");
    InstallPlatformServices();
}

// Windows opened from the menu carry the command's name without the menu's "...", and the About
// box names the version.
TEST(MainForm, WindowTitlesLeaveOutTheMenusDotsAndAboutShowsTheVersion) {
    TfrmMain form(nullptr);
    form.show();
    const std::pair<const char*, const char*> windows[] = {
        {"mnuRecorder", "frmRecorder"},
        {"actEqualizer", "frmEqualizer"},
        {"mnuPlayedSongs", "frmHistory"},
    };
    for (const auto& [action, name] : windows) {
        SCOPED_TRACE(action);
        form.findChild<QAction*>(action)->trigger();
        QWidget* window = form.findChild<QWidget*>(name);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }, 2000));
        QString menuText = form.findChild<QAction*>(action)->text();
        EXPECT_FALSE(window->windowTitle().isEmpty());
        EXPECT_FALSE(window->windowTitle().contains("...")) << window->windowTitle().toStdString();
        EXPECT_FALSE(window->windowTitle().contains(QChar(0x2026)));
        EXPECT_TRUE(menuText.remove('&').startsWith(window->windowTitle()));
        window->close();
    }
    form.findChild<QAction*>("mnuAbout")->trigger();
    auto* about = form.findChild<QMessageBox*>("msgAbout");
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(QRegularExpression("Version \\d+\\.\\d+").match(about->text()).hasMatch())
        << about->text().toStdString();
    about->close();
    form.FormDestroy();
}

// A very long favourite name is cut short in the menu, whole in its tooltip; "&" shows as is.
TEST(MainForm, LongFavouriteNamesAreElidedInTheMenu) {
    const std::string longName = "Radio " + std::string(200, 'x') + " & Friends";
    GetIniFile().EraseSection(kSectionFavorites);
    GetIniFile().WriteString(kSectionFavorites, "0", longName + "|http://127.0.0.1:9/a||");
    GetIniFile().WriteString(kSectionFavorites, "1", "Rock & Pop|http://127.0.0.1:9/b||");
    TfrmMain form(nullptr);
    form.show();
    auto* menu = form.findChild<QMenu*>("mnuFavorites");
    ASSERT_GE(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions()[0]->text(), "Rock && Pop");
    EXPECT_EQ(menu->actions()[1]->toolTip(), QString::fromStdString(longName));
    EXPECT_LT(menu->sizeHint().width(), 450);
    form.FormDestroy();
    GetIniFile().EraseSection(kSectionFavorites);
}

// Thousands of favourites: the menu lists the first ones and counts the rest, and opening the
// window does not insert them all one by one.
TEST(MainForm, AHugeFavouriteListIsCutShortInTheMenu) {
    GetIniFile().EraseSection(kSectionFavorites);
    GetIniFile().BeginUpdate();
    for (int i = 0; i < 2000; ++i) {
        GetIniFile().WriteString(kSectionFavorites, std::to_string(i),
                                 "Station " + std::to_string(i) + "|http://127.0.0.1:9/" +
                                     std::to_string(i) + "||");
    }
    GetIniFile().EndUpdate();
    TfrmMain form(nullptr);
    form.show();
    EXPECT_EQ(form.Favorites().size(), 2000U);
    auto* menu = form.findChild<QMenu*>("mnuFavorites");
    const QList<QAction*> actions = menu->actions();
    const auto separator =
        std::find_if(actions.begin(), actions.end(), [](QAction* a) { return a->isSeparator(); });
    ASSERT_EQ(separator - actions.begin(), 501);
    EXPECT_EQ(actions[500]->text(), "… 1500 more");
    EXPECT_FALSE(actions[500]->isEnabled());
    form.FormDestroy();
    GetIniFile().EraseSection(kSectionFavorites);
}

// Right click on a station: Play, Add to/Delete from favourites, Copy address.
TEST(MainForm, StationRowHasAContextMenu) {
    TfrmMain form(nullptr);
    form.show();
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    auto* search = form.findChild<QLineEdit*>("edSearch");
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) { return t.contains("Countries"); }));
    search->setText("Eurostar Radio");
    ASSERT_TRUE(WaitForRows(list, [](const QStringList& t) {
        return !t.isEmpty() && t.first().startsWith("Eurostar Radio");
    }));
    const std::string url = "http://radioeurostar.al:9000/stream";
    const auto favorites = form.Favorites().size();
    auto rightClick = [&](const char* action) {
        const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        auto* menu = form.findChild<QMenu*>("mnuStation");
        if (menu == nullptr || !WaitFor([&] { return menu->isVisible(); }, 2000)) {
            return QString("<no menu>");
        }
        QAction* item = menu->findChild<QAction*>(action);
        const QString caption = item != nullptr ? item->text() : QString("<no item>");
        if (item != nullptr) {
            item->trigger();
        }
        menu->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return caption;
    };

    EXPECT_EQ(rightClick("mnuStationCopy"), "Copy Address");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), url);
    EXPECT_EQ(rightClick("mnuStationFavorite"), "Add To Favorite");
    ASSERT_EQ(form.Favorites().size(), favorites + 1);
    EXPECT_EQ(form.Favorites().back()->Url, url);
    EXPECT_EQ(rightClick("mnuStationFavorite"), "Delete From Favorite");
    EXPECT_EQ(form.Favorites().size(), favorites);
    EXPECT_EQ(rightClick("mnuStationPlay"), "Play");
    EXPECT_EQ(form.Player().CurrentStation().Url, url);
    form.FormDestroy();
}

// The parts of the toolbar and of the player area never cover one another down to the minimum
// size, and a window made smaller from outside returns to it.
TEST(MainForm, LayoutHoldsAtTheMinimumSizeAndSmallerSnapsBack) {
    TfrmMain form(nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QSize minimum = form.minimumSize();
    ASSERT_GT(minimum.width(), 400);

    form.windowHandle()->resize(400, 300);
    EXPECT_TRUE(WaitFor(
        [&] { return form.width() >= minimum.width() && form.height() >= minimum.height(); }, 2000))
        << form.width() << "x" << form.height();

    auto* toolbar = form.findChild<QWidget*>("tbMain");
    auto* area = form.findChild<TPlayerArea*>("layPlayer");
    // The smallest minimum, on a 900 x 600 screen, and this screen's.
    for (const QSize size : {QSize(600, 400), minimum}) {
        form.setMinimumSize(size);
        form.resize(size);
        QTest::qWait(50);
        std::vector<QRect> parts;
        for (QWidget* child : toolbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible() && child->objectName() != "FDeactivateTitleBar") {
                EXPECT_TRUE(toolbar->rect().contains(child->geometry()))
                    << child->objectName().toStdString();
                for (const QRect& other : parts) {
                    EXPECT_FALSE(other.intersects(child->geometry()))
                        << child->objectName().toStdString() << " at " << size.width();
                }
                parts.push_back(child->geometry());
            }
        }
        const QRect picture = area->PictureRect();
        int top = picture.bottom();
        for (const char* name : {"lblStation", "lblTitle", "lblStationName", "tbVolume"}) {
            const QRect box = area->findChild<QWidget*>(name)->geometry();
            EXPECT_GT(box.top(), top) << name << " at " << size.width();
            top = box.bottom();
        }
        EXPECT_LE(top, area->height());
    }
    form.FormDestroy();
}

// A change is on disk a moment later, without a clean exit: a kill loses at most that moment.
TEST(MainForm, VolumeChangeIsSavedWithoutAnExit) {
    TfrmMain form(nullptr);
    form.show();
    auto* volume = form.findChild<QSlider*>("tbVolume");
    ASSERT_NE(volume, nullptr);
    volume->setValue(volume->value() == 30 ? 40 : 30);
    const double expected = volume->value() / 100.0;
    EXPECT_TRUE(WaitFor(
        [&] {
            const TIniFile disk(GetIniFile().FileName(), '.');
            return std::abs(disk.ReadFloat("General", "Volume", -1) - expected) < 0.005;
        },
        4000));
    form.FormDestroy();
}

} // namespace
