/*
 * Exercises the mini player window through a real main form, covering layout switches, folding,
 * its three list tabs, playback controls, the volume strip, restored position, background colour
 * and accessible names. The fixture clears the stored last station, favourites, history and mini
 * player section and resets the layout to default before and after every test, so each one starts
 * as a first run. Each test shows the form, then picks the mini layout by action or by
 * SetPlayerKind, and only then reaches the mini window through Mini. Tests that need sound serve a
 * live stream with changeable song metadata from a local HTTP server and install a one-folder
 * database. Every test ends with an explicit FormDestroy.
 */
#include "ui/windows/USmallPlayer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "directory/UVirtualTree.h"
#include "engine/UAudioEngine.h"
#include "support/UMainFormSteps.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "support/UUpdateDatabase.h"
#include "ui/controls/UFavButton.h"
#include "ui/controls/UMetroGrid.h"
#include "ui/controls/UScrollLabel.h"
#include "ui/controls/UStationDelegate.h"
#include "ui/windows/UMainForm.h"
#include "ui/windows/UTilePlayer.h"

namespace {

namespace fs = std::filesystem;

// A downloaded database ("update.db"): folders by name, each with its stations (name, address).
class TFolderDatabase : public TUpdateDatabase {
public:
    using TFolder = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;
    // Tree runs inside the initializer list, so the base class receives the finished tree rather
    // than an empty one.
    explicit TFolderDatabase(const std::vector<TFolder>& folders)
        : TUpdateDatabase(Tree(folders)) {}

private:
    // Builds one level of folders under the root, each holding its stations as direct children; an
    // empty folder list leaves only the root.
    static TVirtualTree Tree(const std::vector<TFolder>& folders) {
        TVirtualTree tree("Local Directory");
        for (const auto& [caption, stations] : folders) {
            PVirtualNode folder = tree.Add(tree.Root());
            folder->Caption = caption;
            for (const auto& [name, url] : stations) {
                PVirtualNode station = tree.Add(folder);
                station->Caption = name;
                station->Url = url;
                // Every station gets the same description, holding an escaped ampersand and a
                // CR/LF break; the tabs test expects it shown on one line as "Test &tones", so a
                // change here must change that expectation too.
                station->Description = "Test &amp;\r\ntones";
            }
        }
        return tree;
    }
};

// Every test starts as a first run in the default layout.
class SmallPlayer : public ::testing::Test {
protected:
    void SetUp() override { Forget(); }
    void TearDown() override { Forget(); }
    // Runs in TearDown as well as SetUp, so what one test stores never reaches the next test that
    // reads the same settings file.
    static void Forget() {
        TIniFile& ini = GetIniFile();
        // The last station is overwritten with an empty string while the stopped flag is deleted
        // outright.
        ini.WriteString(kSettingLastStation.Section, kSettingLastStation.Key, "");
        ini.DeleteKey(kSettingLastStationStopped.Section, kSettingLastStationStopped.Key);
        ini.EraseSection(kSectionFavorites);
        ini.EraseSection(kSectionHistory);
        ini.EraseSection(kSectionMiniPlayer);
        // Layout 0 is the value the restore test reads back after returning to the default layout;
        // 1 is read back after the mini layout.
        WriteSetting(ini, kSettingPlayerKind, 0);
    }
};

// The pointer is dereferenced without a check; every caller uses it only after the mini layout was
// chosen or restored.
TfrmSmallPlayer& Mini(TfrmMain& form) {
    return *form.SmallPlayer();
}

// A missing child is recorded as a non-fatal failure carrying its name, and the null pointer is
// still returned to the caller.
template <typename T> T* Child(TfrmSmallPlayer& mini, const char* name) {
    auto* child = mini.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

QString Label(TfrmSmallPlayer& mini, const char* name) {
    return Child<TScrollLabel>(mini, name)->Text();
}

// Unlike Child, a missing label is not reported and is dereferenced directly.
QString MainLabel(TfrmMain& form, const char* name) {
    return form.findChild<TScrollLabel*>(name)->Text();
}

void Trigger(TfrmMain& form, const char* action) {
    form.findChild<QAction*>(action)->trigger();
}

// A null point, the default, means the widget's centre, so this helper cannot click exactly at (0,
// 0).
void Click(QWidget* widget, QPoint at = {}) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

// Opens the folder of the mini player's station list in row folderRow, then clicks the
// station in row stationRow, waiting out the list's double-click filter before each click.
void PlayFromMiniList(TfrmSmallPlayer& mini, const QString& folder, int stationRow) {
    // The folder is looked up by title rather than by row, because below the root row 0 leads back
    // up and shifts the folders.
    auto* list = Child<QTreeWidget>(mini, "lvMain");
    // The list fills asynchronously, so the folder's row is waited for before its position is
    // read.
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list).contains(folder); }));
    // 600 ms is longer than the half-second in which the list ignores a second click (see the tabs
    // test), so this click is not swallowed.
    QTest::qWait(600);
    const int row = static_cast<int>(RowTitles(list).indexOf(folder));
    QTreeWidgetItem* item = list->topLevelItem(row);
    Click(list->viewport(), list->visualItemRect(item).center());
    // The folder's own title vanishing is the sign that its stations have replaced the listing.
    ASSERT_TRUE(WaitFor([&] { return !RowTitles(list).contains(folder); }));
    QTest::qWait(600);
    // stationRow counts in the new listing, where row 0 is the way back up.
    item = list->topLevelItem(stationRow);
    Click(list->viewport(), list->visualItemRect(item).center());
}

TEST_F(SmallPlayer, SwitchingLayoutsKeepsStationVolumeTitleAndPlayState) {
    // Without test MP3 bytes the local server has no audio to stream, so the whole test is
    // skipped.
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    TTestHttpServer server;
    // The title object is shared with the server's stream handler; Set on it later changes the
    // metadata sent mid-stream.
    auto title = std::make_shared<TStreamTitle>("Test Artist - First Song");
    server.Handle("/live", IcyStream(title, 30));
    TFolderDatabase database({{"Loopback", {{"Loopback FM", server.Url("/live")}}}});
    TfrmMain form(CreateAudioEngine());
    form.show();
    PlayLoopbackRow(form);
    // The main window splits "Artist - Song" and its title label shows only the song part.
    ASSERT_TRUE(WaitFor([&] { return MainLabel(form, "lblTitle") == "First Song"; }));
    // 40 is checked again on the mini strip and, after switching back, on this same slider.
    form.findChild<QSlider*>("tbVolume")->setValue(40);

    auto* actMiniPlayer = form.findChild<QAction*>("actMiniPlayer");
    ASSERT_TRUE(actMiniPlayer->isEnabled());
    actMiniPlayer->trigger();
    TfrmSmallPlayer& mini = Mini(form);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(mini.isVisible());
    EXPECT_EQ(form.PlayerKind(), TPlayerKind::pkMiniPlayer);
    // Tray and media keys raise the mini player now, not the hidden main window.
    EXPECT_EQ(&form.FrontWindow(), &mini);
    EXPECT_TRUE(actMiniPlayer->isChecked());
    EXPECT_FALSE(form.findChild<QAction*>("actDefaultPlayer")->isChecked());
    EXPECT_EQ(Label(mini, "lblStation"), "Loopback FM");
    EXPECT_EQ(Label(mini, "lblTitle"), "First Song");
    EXPECT_EQ(Label(mini, "lblArtist"), "Test Artist");
    // The strip shows the same 0 to 100 value as the main slider.
    EXPECT_EQ(Child<TVolumeStrip>(mini, "rectVolume")->value(), 40);
    // While playing only Pause shows; Play and Stop are hidden.
    EXPECT_TRUE(Child<QToolButton>(mini, "btnPause")->isVisible());
    EXPECT_FALSE(Child<QToolButton>(mini, "btnPlay")->isVisible());
    EXPECT_FALSE(Child<QToolButton>(mini, "btnStop")->isVisible());
    // The station's heart shows; it is no favourite yet.
    EXPECT_TRUE(mini.findChild<TFavButton*>()->isVisible());
    EXPECT_FALSE(mini.findChild<TFavButton*>()->IsChecked());

    // A new song while the mini player is in front reaches it.
    title->Set("Other Artist - Second Song");
    // The label changes only after the stream's next metadata block arrives, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return Label(mini, "lblTitle") == "Second Song"; }));
    EXPECT_EQ(Label(mini, "lblArtist"), "Other Artist");
    // Pause from the mini player pauses the main window's player.
    Click(Child<QToolButton>(mini, "btnPause"));
    // The mini player has no player of its own: the state is read back from the main window's
    // player.
    EXPECT_EQ(form.Player().Playstate(), TPlaystate::psPause);
    EXPECT_TRUE(Child<QToolButton>(mini, "btnPlay")->isVisible());
    Click(Child<QToolButton>(mini, "btnPlay"));
    EXPECT_EQ(form.Player().Playstate(), TPlaystate::psPlay);

    // Returning by the mini player's own button must undo everything the action did: visibility,
    // layout kind and front window.
    Click(Child<QToolButton>(mini, "btnDefaultView"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(mini.isVisible());
    EXPECT_EQ(form.PlayerKind(), TPlayerKind::pkDefault);
    EXPECT_EQ(&form.FrontWindow(), &form);
    // In the default view the main window's station label carries the current song's artist, and
    // its title label the song.
    EXPECT_EQ(MainLabel(form, "lblStation"), "Other Artist");
    EXPECT_EQ(MainLabel(form, "lblTitle"), "Second Song");
    EXPECT_EQ(form.findChild<QSlider*>("tbVolume")->value(), 40);
    EXPECT_EQ(form.Player().CurrentStation().Name, "Loopback FM");
    EXPECT_EQ(form.Player().Playstate(), TPlaystate::psPlay);
    // Every test in this file ends with an explicit FormDestroy before the form goes out of scope.
    form.FormDestroy();
}

// The tile layout takes over the same way, and gives everything back.
TEST_F(SmallPlayer, TileViewTakesOverAndGivesBackStationVolumeAndTitle) {
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    TTestHttpServer server;
    // Same stream as the first test but with its own title, so the assertion below proves the tile
    // window took over this stream's title.
    server.Handle("/live",
                  IcyStream(std::make_shared<TStreamTitle>("Tile Artist - Tile Song"), 30));
    TFolderDatabase database({{"Loopback", {{"Loopback FM", server.Url("/live")}}}});
    TfrmMain form(CreateAudioEngine());
    form.show();
    PlayLoopbackRow(form);
    ASSERT_TRUE(WaitFor([&] { return MainLabel(form, "lblTitle") == "Tile Song"; }));
    form.findChild<QSlider*>("tbVolume")->setValue(40);

    auto* actTilePlayer = form.findChild<QAction*>("actTilePlayer");
    ASSERT_TRUE(actTilePlayer->isEnabled());
    actTilePlayer->trigger();
    TfrmTilePlayer& tiles = *form.TilePlayer();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(tiles.isVisible());
    EXPECT_EQ(form.PlayerKind(), TPlayerKind::pkTilePlayer);
    EXPECT_EQ(&form.FrontWindow(), &tiles);
    EXPECT_EQ(tiles.findChild<QLabel*>("lblStation")->text(), "Loopback FM");
    // The tile window's label may hold more than the song name, so only containment is checked.
    EXPECT_TRUE(tiles.findChild<QLabel*>("lblTitle")->text().contains("Tile Song"));
    EXPECT_TRUE(tiles.findChild<QToolButton*>("btnPause")->isVisible());
    // The tile window holds volume as a fraction: slider 40 gives 0.4, within 0.01.
    EXPECT_NEAR(tiles.Volume(), 0.4, 0.01);
    // Its own directory shows the same database.
    EXPECT_TRUE(WaitFor([&] { return !tiles.StationGrid().children().isEmpty(); }));

    // The main window's default action is enough to leave the tile layout; no tile button is
    // needed.
    form.findChild<QAction*>("actDefaultPlayer")->trigger();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(tiles.isVisible());
    EXPECT_EQ(form.Player().CurrentStation().Name, "Loopback FM");
    EXPECT_EQ(form.Player().Playstate(), TPlaystate::psPlay);
    EXPECT_EQ(form.findChild<QSlider*>("tbVolume")->value(), 40);
    form.FormDestroy();
}

TEST_F(SmallPlayer, FoldsAndUnfoldsBetweenItsTwoHeights) {
    // No audio engine: folding and layout work without playback.
    TfrmMain form(nullptr);
    form.show();
    form.SetPlayerKind(TPlayerKind::pkMiniPlayer);
    TfrmSmallPlayer& mini = Mini(form);
    // Folded the window is 395 by 230; unfolded, below, it is 535 tall.
    EXPECT_EQ(mini.width(), 395);
    EXPECT_EQ(mini.height(), 230) << "starts folded";
    EXPECT_EQ(mini.CurrentList(), TCurrentList::clStations);
    auto* selector = Child<QToolButton>(mini, "layStationSelector");
    Click(selector);
    // The height changes by animation, and Animating is already true right after the click.
    EXPECT_TRUE(mini.Animating());
    // Each wait allows 2000 ms for the animation to settle before the height is read.
    ASSERT_TRUE(WaitFor([&] { return !mini.Animating(); }, 2000));
    EXPECT_EQ(mini.height(), 535);
    EXPECT_TRUE(Child<QTreeWidget>(mini, "lvMain")->isVisible());
    Click(selector);
    ASSERT_TRUE(WaitFor([&] { return !mini.Animating(); }, 2000));
    EXPECT_EQ(mini.height(), 230);
    // A click while the window is still moving turns it around.
    Click(selector);
    // The second click arrives mid-animation and reverses it, so the window ends folded at 230
    // rather than unfolded.
    Click(selector);
    ASSERT_TRUE(WaitFor([&] { return !mini.Animating(); }, 2000));
    EXPECT_EQ(mini.height(), 230);
    form.FormDestroy();
}

TEST_F(SmallPlayer, TabsListFavoritesHistoryAndStations) {
    TIniFile& ini = GetIniFile();
    // Entries are name, address and a third field that the list shows as the row's detail,
    // separated by "|"; keys are counted from "0".
    ini.WriteString(kSectionFavorites, "0", "Alpha|http://127.0.0.1:9/a|Rock & Pop|");
    ini.WriteString(kSectionFavorites, "1", "Beta|http://127.0.0.1:9/b|Jazz|");
    ini.WriteString(kSectionHistory, "0", "Older|http://127.0.0.1:9/o||");
    ini.WriteString(kSectionHistory, "1", "Newer|http://127.0.0.1:9/n||");
    TFolderDatabase database({{"Loopback", {{"One", "http://127.0.0.1:9/1"}}},
                              {"Other", {{"Two", "http://127.0.0.1:9/2"}}}});
    TfrmMain form(nullptr);
    form.show();
    form.SetPlayerKind(TPlayerKind::pkMiniPlayer);
    TfrmSmallPlayer& mini = Mini(form);
    // Calls the station selector's click handler directly instead of clicking its button, so the
    // list is in use without waiting for an animation.
    mini.layStationSelectorClick(false);
    auto* list = Child<QTreeWidget>(mini, "lvMain");
    // The list starts at the root of the database, listing its two folders in database order.
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list) == QStringList({"Loopback", "Other"}); }));

    Click(Child<QToolButton>(mini, "tabFavorites"));
    EXPECT_EQ(mini.CurrentList(), TCurrentList::clFavorites);
    EXPECT_TRUE(Child<QToolButton>(mini, "tabFavorites")->isChecked());
    EXPECT_FALSE(Child<QToolButton>(mini, "tabStations")->isChecked());
    // The higher key comes first, so favourite "1" (Beta) leads.
    EXPECT_EQ(RowTitles(list), QStringList({"Beta", "Alpha"})) << "newest first, as the menu";
    // Row 1 is Alpha, whose third field supplies the detail text.
    EXPECT_EQ(list->topLevelItem(1)->data(0, kRoleDetail).toString(), "Rock & Pop");
    EXPECT_EQ(list->currentItem(), nullptr) << "nothing plays, so no row stands out";

    Click(Child<QToolButton>(mini, "tabHistory"));
    EXPECT_EQ(RowTitles(list), QStringList({"Newer", "Older"}));

    // Back to the directory; two clicks within half a second: only the first acts.
    Click(Child<QToolButton>(mini, "tabStations"));
    ASSERT_EQ(RowTitles(list), QStringList({"Loopback", "Other"}));
    // Waits past the list's half-second click filter so the first of the two clicks below is
    // accepted.
    QTest::qWait(600);
    Click(list->viewport(), list->visualItemRect(list->topLevelItem(0)).center());
    // This click falls within half a second of the previous one and is dropped, so Loopback opens
    // rather than Other.
    Click(list->viewport(), list->visualItemRect(list->topLevelItem(1)).center());
    // Below the root the first row leads back up.
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list).contains("One"); }));
    // Two rows: the way back up and the single station One.
    EXPECT_EQ(RowTitles(list).size(), 2);
    // Folders have no subtitle; a station's description shows on one line, "&amp;" as "&".
    EXPECT_EQ(list->topLevelItem(0)->data(0, kRoleDetail).toString(), "");
    EXPECT_EQ(list->topLevelItem(1)->data(0, kRoleDetail).toString(), "Test &tones");
    form.FormDestroy();
}

TEST_F(SmallPlayer, PlaysFromItsOwnListsThroughTheMainWindow) {
    // Needs streamable audio like the first test; skipped without it.
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    TTestHttpServer server;
    auto title = std::make_shared<TStreamTitle>("Test Artist - First Song");
    server.Handle("/one", IcyStream(title, 30));
    // Both stations share one title object, so they carry the same song metadata.
    server.Handle("/two", IcyStream(title, 30));
    TFolderDatabase database(
        {{"Loopback", {{"One FM", server.Url("/one")}, {"Two FM", server.Url("/two")}}}});
    TfrmMain form(CreateAudioEngine());
    form.show();
    form.SetPlayerKind(TPlayerKind::pkMiniPlayer);
    TfrmSmallPlayer& mini = Mini(form);
    mini.layStationSelectorClick(false);
    // Row 0 leads back up; the stations follow.
    PlayFromMiniList(mini, "Loopback", 1);
    ASSERT_TRUE(WaitFor([&] { return form.Player().Playstate() == TPlaystate::psPlay; }));
    EXPECT_EQ(form.Player().CurrentStation().Name, "One FM");
    // On failure both the mini and the main title label are printed, to show which side lags.
    ASSERT_TRUE(WaitFor([&] { return Label(mini, "lblTitle") == "First Song"; }))
        << Label(mini, "lblTitle").toStdString() << " / "
        << MainLabel(form, "lblTitle").toStdString();

    // Next follows the mini player's list.
    auto* next = Child<QToolButton>(mini, "btnNext");
    ASSERT_TRUE(next->isEnabled());
    Click(next);
    // Next in the mini list after One FM is Two FM, so Next follows the mini player's own listing.
    ASSERT_TRUE(WaitFor([&] { return form.Player().CurrentStation().Name == "Two FM"; }));
    ASSERT_TRUE(WaitFor([&] { return form.Player().Playstate() == TPlaystate::psPlay; }));

    // The heart adds the playing station to the favourites, and the tab lists it.
    Click(Child<QToolButton>(mini, "tabFavorites"));
    auto* heart = mini.findChild<TFavButton*>();
    ASSERT_TRUE(heart->isVisible());
    Click(heart);
    ASSERT_EQ(form.Favorites().size(), 1U);
    EXPECT_EQ(form.Favorites()[0]->Name, "Two FM");
    EXPECT_TRUE(heart->IsChecked());
    auto* list = Child<QTreeWidget>(mini, "lvMain");
    EXPECT_EQ(RowTitles(list), QStringList{"Two FM"});

    // History lists both; a click plays the older one again.
    Click(Child<QToolButton>(mini, "tabHistory"));
    // History lists the newest station first: Two FM, then One FM.
    ASSERT_EQ(RowTitles(list), QStringList({"Two FM", "One FM"}));
    // Waits past the half-second click filter before clicking a row.
    QTest::qWait(600);
    Click(list->viewport(), list->visualItemRect(list->topLevelItem(1)).center());
    ASSERT_TRUE(WaitFor([&] { return form.Player().CurrentStation().Name == "One FM"; }));
    // One FM was never made a favourite, so the heart clears once it plays.
    EXPECT_FALSE(heart->IsChecked());
    form.FormDestroy();
}

// The playing station stands out in the Favorites and History tabs, whichever row it is in and
// also when it changes while the tab is open; a station without a logo shows the picture made
// from its name, as the other layouts do.
TEST_F(SmallPlayer, ListsMarkThePlayingStationAndItsPictureIsMadeFromItsName) {
    TIniFile& ini = GetIniFile();
    // Three favourites with keys 0 to 2; only Beta carries a detail.
    ini.WriteString(kSectionFavorites, "0", "Alpha|http://127.0.0.1:9/a||");
    ini.WriteString(kSectionFavorites, "1", "Beta|http://127.0.0.1:9/b|Jazz|");
    ini.WriteString(kSectionFavorites, "2", "Gamma|http://127.0.0.1:9/g||");
    // Same address as the favourite, another description: still the playing station.
    ini.WriteString(kSectionHistory, "0", "Beta|http://127.0.0.1:9/b||");
    ini.WriteString(kSectionHistory, "1", "Other|http://127.0.0.1:9/o||");
    TfrmMain form(nullptr);
    form.show();
    // Plays a favourite through the main window's favourites menu, matching the action text
    // exactly; no match adds a failure and plays nothing.
    const auto playFavorite = [&](const QString& name) {
        for (QAction* action : form.findChild<QMenu*>("mnuFavorites")->actions()) {
            if (action->text() == name) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no favourite " << name.toStdString();
    };
    playFavorite("Beta");
    // Even without an audio engine the menu action sets the current station.
    ASSERT_EQ(form.Player().CurrentStation().Name, "Beta");
    form.SetPlayerKind(TPlayerKind::pkMiniPlayer);
    TfrmSmallPlayer& mini = Mini(form);
    mini.layStationSelectorClick(false);
    auto* list = Child<QTreeWidget>(mini, "lvMain");

    Click(Child<QToolButton>(mini, "tabFavorites"));
    // Highest key first: Gamma, Beta, Alpha.
    ASSERT_EQ(RowTitles(list), QStringList({"Gamma", "Beta", "Alpha"}));
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(0), "Beta");
    EXPECT_TRUE(list->currentItem()->isSelected());
    playFavorite("Alpha");
    // The station is changed while the tab is open; the highlight must move by itself, hence the
    // wait.
    ASSERT_TRUE(WaitFor(
        [&] { return list->currentItem() != nullptr && list->currentItem()->text(0) == "Alpha"; }));

    // Beta is played again first so the History tab below has a playing station to mark.
    playFavorite("Beta");
    Click(Child<QToolButton>(mini, "tabHistory"));
    ASSERT_TRUE(RowTitles(list).contains("Other"));
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(0), "Beta");

    // The frame holds the name's picture inside a 4-pixel inset, scaled to 122 pixels.
    const QImage shown = Child<QLabel>(mini, "imgPicture")->pixmap().toImage();
    const QImage made = StationPicturePixmap("Beta", 122).toImage();
    ASSERT_FALSE(shown.isNull());
    // Samples the top centre, left centre and right centre of the 122-pixel picture (61 is its
    // half); each point is looked up 4 pixels further in within the shown frame.
    for (const QPoint at : {QPoint(61, 10), QPoint(10, 61), QPoint(110, 61)}) {
        const QColor want = made.pixelColor(at);
        const QColor got = shown.pixelColor(at + QPoint(4, 4));
        // Colour tolerance: the summed channel differences must stay below 30, allowing for
        // scaling.
        EXPECT_LT(std::abs(want.red() - got.red()) + std::abs(want.green() - got.green()) +
                      std::abs(want.blue() - got.blue()),
                  30)
            << at.x() << "," << at.y();
    }
    form.FormDestroy();
}

// Sends a mouse event straight to the widget at x and its vertical middle; buttons is the state
// held after the event, so releases pass NoButton.
void SendMouse(QWidget* widget, QEvent::Type type, int x, Qt::MouseButtons buttons) {
    const QPointF at(x, widget->height() / 2.0);
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(widget, &event);
}

TEST_F(SmallPlayer, VolumeStripDragSetsTheMainVolume) {
    TfrmMain form(nullptr);
    form.show();
    form.SetPlayerKind(TPlayerKind::pkMiniPlayer);
    TfrmSmallPlayer& mini = Mini(form);
    auto* strip = Child<TVolumeStrip>(mini, "rectVolume");
    auto* slider = form.findChild<QSlider*>("tbVolume");
    const int w = strip->width();
    // At least 41 pixels wide, so the quarter, half and three-quarter positions land on distinct
    // volume values.
    ASSERT_GT(w, 40);

    // The press at a quarter only starts the drag; the move to the half sets 50.
    SendMouse(strip, QEvent::MouseButtonPress, w / 4, Qt::LeftButton);
    SendMouse(strip, QEvent::MouseMove, w / 2, Qt::LeftButton);
    EXPECT_NEAR(slider->value(), 50, 1);
    // The filled bar follows the pointer, within 2 pixels.
    EXPECT_NEAR(strip->BarWidth(), w / 2, 2);
    SendMouse(strip, QEvent::MouseButtonRelease, w * 3 / 4, Qt::NoButton);
    EXPECT_NEAR(slider->value(), 75, 1);
    // Slider 75 reaches the player as 0.75.
    EXPECT_NEAR(form.Player().Volume(), 0.75F, 0.011F);
    // Moving without a press changes nothing; leaving the strip ends a drag.
    SendMouse(strip, QEvent::MouseMove, w / 10, Qt::NoButton);
    EXPECT_NEAR(slider->value(), 75, 1);
    // This press alone leaves the volume at 75, so the Leave event is what is tested next.
    SendMouse(strip, QEvent::MouseButtonPress, w / 2, Qt::LeftButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(strip, &leave);
    SendMouse(strip, QEvent::MouseMove, w / 10, Qt::LeftButton);
    EXPECT_NEAR(slider->value(), 75, 1);
    // Past the ends the volume stops at 0 and 1.
    SendMouse(strip, QEvent::MouseButtonPress, w / 2, Qt::LeftButton);
    // A release 50 pixels past the right edge clamps to exactly 100.
    SendMouse(strip, QEvent::MouseButtonRelease, w + 50, Qt::NoButton);
    EXPECT_EQ(slider->value(), 100);
    // The main window's slider moves the strip.
    slider->setValue(20);
    // The link also runs backwards: setting the main slider to 20 moves the strip to 20.
    EXPECT_EQ(strip->value(), 20);
    form.FormDestroy();
}

TEST_F(SmallPlayer, LayoutAndPositionAreRestoredAtTheNextStart) {
    {
        TfrmMain form(nullptr);
        form.show();
        form.SetPlayerKind(TPlayerKind::pkMiniPlayer);
        // Moves the mini window before shutdown so FormDestroy stores this position.
        Mini(form).move(130, 90);
        form.FormDestroy();
    }
    // Shutting down in the mini layout stores layout 1 and the window's top-left corner, but no
    // height.
    EXPECT_EQ(ReadSetting(GetIniFile(), kSettingPlayerKind), 1);
    EXPECT_EQ(GetIniFile().ReadInteger(kSectionMiniPlayer, "Left", -1), 130);
    EXPECT_EQ(GetIniFile().ReadInteger(kSectionMiniPlayer, "Top", -1), 90);
    EXPECT_FALSE(GetIniFile().ValueExists(kSectionMiniPlayer, "Height"));

    TfrmMain again(nullptr);
    again.show();
    TfrmSmallPlayer& mini = Mini(again);
    // The second form opens straight into the mini layout without being switched; becoming visible
    // may take up to 3000 ms.
    ASSERT_TRUE(WaitFor([&] { return mini.isVisible(); }, 3000));
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(mini.pos(), QPoint(130, 90));
    // With no height stored the window restarts folded at 230.
    EXPECT_EQ(mini.height(), 230);
    // The first tick counts the mini player as the window shown.
    ASSERT_TRUE(WaitFor([&] { return again.Initialized(); }, 3000));
    Trigger(again, "actDefaultPlayer");
    EXPECT_TRUE(again.isVisible());
    again.FormDestroy();
    // Shutting down in the default layout stores layout 0 again.
    EXPECT_EQ(ReadSetting(GetIniFile(), kSettingPlayerKind), 0);
}

// The colour and the blurred copy come from the picture; without one a dark grey.
TEST_F(SmallPlayer, BackgroundIsTakenFromThePicture) {
    TfrmMain form(nullptr);
    form.show();
    form.SetPlayerKind(TPlayerKind::pkMiniPlayer);
    TfrmSmallPlayer& mini = Mini(form);
    // (200, 120) lies near the centre of the 395 by 230 background; with no picture red and blue
    // stay within 30 of each other, a grey.
    const QColor none = mini.Background().toImage().pixelColor(200, 120);
    EXPECT_LT(std::abs(none.red() - none.blue()), 30);

    QPixmap red(64, 64);
    // A uniformly red 64-pixel picture; the background below is scaled to the window size.
    red.fill(QColor(0xD0, 0x20, 0x20));
    TNowPlaying now;
    now.Station = "Red FM";
    mini.UpdateView(now, red);
    const QImage background = mini.Background().toImage();
    EXPECT_EQ(background.size(), QSize(395, 230));
    const QColor centre = background.pixelColor(200, 120);
    // The red channel must lead green and blue by more than 60 at the centre.
    EXPECT_GT(centre.red(), centre.green() + 60);
    EXPECT_GT(centre.red(), centre.blue() + 60);
    form.FormDestroy();
}

TEST_F(SmallPlayer, EveryControlHasAnAccessibleName) {
    TfrmMain form(nullptr);
    form.show();
    form.SetPlayerKind(TPlayerKind::pkMiniPlayer);
    TfrmSmallPlayer& mini = Mini(form);
    TNowPlaying now;
    now.Station = "Some FM";
    now.Title = "A title";
    now.Playstate = TPlaystate::psPlay;
    now.Volume = 0.5F;
    // Filling in station, title, play state and volume before the scan means the controls shown
    // only while playing are checked too.
    mini.UpdateView(now, QPixmap());
    QStringList unnamed;
    for (QWidget* widget : mini.findChildren<QWidget*>()) {
        // The list's own scroll bars and header are named by the toolkit.
        if (qobject_cast<QScrollBar*>(widget) != nullptr ||
            qobject_cast<QHeaderView*>(widget) != nullptr) {
            continue;
        }
        // Buttons, sliders, item views and the heart count as controls; labels and plain
        // containers are not checked.
        const bool control = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                             qobject_cast<QAbstractSlider*>(widget) != nullptr ||
                             qobject_cast<QAbstractItemView*>(widget) != nullptr ||
                             qobject_cast<TFavButton*>(widget) != nullptr;
        if (control && widget->accessibleName().isEmpty()) {
            unnamed << widget->objectName();
        }
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    // The station label's accessible name is the station name itself.
    EXPECT_EQ(Child<TScrollLabel>(mini, "lblStation")->accessibleName(), "Some FM");
    form.FormDestroy();
}

} // namespace
