#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "engine/UAudioEngine.h"
#include "player/UFavorites.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "ui/windows/UMainForm.h"
#include "ui/windows/UOpenControls.h"
#include "ui/windows/UScreenreader.h"
#include "ui/windows/USmallPlayer.h"
#include "ui/windows/UTilePlayer.h"

namespace {

namespace fs = std::filesystem;

class OpenWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (TestMp3Bytes().empty()) {
            GTEST_SKIP() << "the ffmpeg command is not available";
        }
        Forget();
        FFolder = fs::temp_directory_path() / ("tunelark-open-" + std::to_string(::getpid()));
        fs::create_directories(FFolder);
    }
    void TearDown() override {
        Forget();
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
    }
    static void Forget() {
        TIniFile& ini = GetIniFile();
        ini.WriteString(kSettingLastStation.Section, kSettingLastStation.Key, "");
        ini.DeleteKey(kSettingLastStationStopped.Section, kSettingLastStationStopped.Key);
        ini.EraseSection(kSectionFavorites);
        ini.EraseSection(kSectionHistory);
        WriteSetting(ini, kSettingPlayerKind, 0);
    }
    // A stream of its own for each test step, named by path.
    std::string Stream(const std::string& path, std::string headers = {}) {
        FServer.Handle(path, IcyStream(FTitle, 30, std::move(headers)));
        return FServer.Url(path);
    }
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path file = FFolder / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    TTestHttpServer FServer;
    std::shared_ptr<TStreamTitle> FTitle = std::make_shared<TStreamTitle>("Artist - Song");
    fs::path FFolder;
};

bool Plays(TfrmMain& form, const std::string& address) {
    return WaitFor(
        [&] {
            return form.Player().ReloadFilename() == address &&
                   form.Player().Playstate() == TPlaystate::psPlay;
        },
        20000);
}

bool InHistory(TfrmMain& form, const std::string& address) {
    const TFavoriteList& history = form.Player().History();
    return std::any_of(history.begin(), history.end(),
                       [&](const auto& entry) { return entry->Url == address; });
}

// Drags data over window and drops it at its centre, as the window system delivers it: to the
// innermost widget there that takes drops.
void DropOn(QWidget& window, QMimeData& data) {
    const QPoint at = window.rect().center();
    QWidget* target = window.childAt(at);
    while (target != nullptr && target != &window && !target->acceptDrops()) {
        target = target->parentWidget();
    }
    if (target == nullptr) {
        target = &window;
    }
    ASSERT_TRUE(target->acceptDrops()) << window.objectName().toStdString();
    const QPoint local = target->mapFrom(&window, at);
    QDragEnterEvent enter(local, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted()) << window.objectName().toStdString();
    QDropEvent drop(QPointF(local), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
}

template <typename T> T* WaitForDialog(const char* name) {
    T* found = nullptr;
    WaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<T*>(widget);
                dialog != nullptr && dialog->objectName() == name && dialog->isVisible()) {
                found = dialog;
                return true;
            }
        }
        return false;
    });
    return found;
}

QString InformText() {
    auto* box = WaitForDialog<QMessageBox>("msgInform");
    if (box == nullptr) {
        return "<no message>";
    }
    const QString text = box->text();
    box->close();
    return text;
}

TEST_F(OpenWindow, DropsOntoEveryLayoutPlayWhatTheyBring) {
    const std::string web = Stream("/web");
    const std::string listed = Stream("/listed");
    const std::string plain = Stream("/plain");
    const fs::path playlist =
        Write("drop list.m3u", "#EXTM3U\n#EXTINF:-1,Listed\n" + listed + "\n");
    const fs::path song = Write("song.mp3", TestMp3Bytes());

    TfrmMain form(CreateAudioEngine());
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.Initialized(); }));

    // A browser drags an address: text/uri-list and the same as plain text.
    QMimeData fromBrowser;
    fromBrowser.setUrls({QUrl(QString::fromStdString(web))});
    fromBrowser.setText(QString::fromStdString(web));
    DropOn(form, fromBrowser);
    ASSERT_TRUE(Plays(form, web));
    EXPECT_TRUE(InHistory(form, web));

    // The file manager drags a playlist onto the mini player: its station plays.
    form.findChild<QAction*>("actMiniPlayer")->trigger();
    ASSERT_TRUE(WaitFor([&] { return form.SmallPlayer()->isVisible(); }));
    QMimeData fromFiles;
    fromFiles.setUrls({QUrl::fromLocalFile(QString::fromStdString(playlist.string()))});
    DropOn(*form.SmallPlayer(), fromFiles);
    ASSERT_TRUE(Plays(form, playlist.string()));
    EXPECT_GT(FServer.RequestCount("/listed"), 0u);
    EXPECT_TRUE(InHistory(form, playlist.string()));

    // Plain text onto the tile window, then an audio file.
    form.findChild<QAction*>("actTilePlayer")->trigger();
    ASSERT_TRUE(WaitFor([&] { return form.TilePlayer()->isVisible(); }));
    QMimeData text;
    text.setText(QString::fromStdString("  " + plain + "\n"));
    DropOn(*form.TilePlayer(), text);
    ASSERT_TRUE(Plays(form, plain));
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString(song.string()))});
    DropOn(*form.TilePlayer(), file);
    ASSERT_TRUE(Plays(form, song.string()));

    // What is no address is refused at the door: the drag is not taken.
    QMimeData words;
    words.setText("just some words");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.TilePlayer(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    form.FormDestroy();
}

TEST_F(OpenWindow, DropsOntoTheScreenReaderWindowPlayToo) {
    const std::string web = Stream("/web");
    TStartOptions options;
    options.Jaws = true;
    TfrmMain form(CreateAudioEngine(), options);
    form.show();
    ASSERT_NE(Screenreader(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return form.Initialized(); }));
    QMimeData data;
    data.setUrls({QUrl(QString::fromStdString(web))});
    DropOn(*Screenreader(), data);
    ASSERT_TRUE(Plays(form, web));
    form.FormDestroy();
}

TEST_F(OpenWindow, OpenAddressOffersTheClipboardAndAFavouriteTakesTheChosenName) {
    const std::string web = Stream("/web");
    QGuiApplication::clipboard()->setText(QString::fromStdString(web));
    TfrmMain form(CreateAudioEngine());
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.Initialized(); }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keySequence(&form, QKeySequence(Qt::CTRL | Qt::Key_L));
    auto* dialog = WaitForDialog<QInputDialog>("dlgOpenAddress");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->textValue().toStdString(), web);
    dialog->accept();
    ASSERT_TRUE(Plays(form, web));
    EXPECT_TRUE(InHistory(form, web));

    // Nothing to offer when the clipboard holds words; a typed host name is a web address.
    QGuiApplication::clipboard()->setText("a sentence, not an address");
    form.findChild<QAction*>("actOpenAddress")->trigger();
    dialog = WaitForDialog<QInputDialog>("dlgOpenAddress");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->textValue(), "");
    dialog->setTextValue("not an address");
    dialog->accept();
    EXPECT_TRUE(InformText().contains("not an address that can be played"));

    const std::string name = "Caf\xC3\xA9 | \"Jazz\" & 100% Co";
    form.findChild<QAction*>("actNameFavorite")->trigger();
    dialog = WaitForDialog<QInputDialog>("dlgFavoriteName");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->textValue(), "Test"); // the name the stream gave itself
    dialog->setTextValue(QString::fromStdString(name));
    dialog->accept();
    ASSERT_EQ(form.Favorites().size(), 1u);
    EXPECT_EQ(form.Favorites()[0]->Name, name);
    EXPECT_EQ(form.Favorites()[0]->Url, web);
    const auto* menu = form.findChild<QMenu*>("mnuFavorites");
    EXPECT_EQ(menu->actions().value(0)->toolTip().toStdString(), name);
    form.FormDestroy();
    TFavoriteList saved;
    LoadFavorites(GetIniFile(), saved);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->Name, name);
}

TEST_F(OpenWindow, ExportedFavouritesImportWithTheirNamesAndCounts) {
    const std::vector<std::pair<std::string, std::string>> stations = {
        {"Rock | Pop", "http://127.0.0.1:9/a"},
        {"Drum & Bass \"Live\" 'x'", "http://127.0.0.1:9/b"},
        {"\xD0\xA0\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE \xF0\x9F\x8E\xB5 100%", "http://127.0.0.1:9/c"},
    };
    const fs::path file = FFolder / "favourites.pls";
    {
        TFavoriteList list;
        for (const auto& [name, url] : stations) {
            list.push_back(std::make_unique<TFavorite>(TFavorite{name, {}, url, {}}));
        }
        SaveFavorites(GetIniFile(), list);
        TfrmMain form(nullptr);
        form.show();
        auto* menu = form.findChild<QMenu*>("mnuFavorites");
        menu->popup(form.mapToGlobal(QPoint(10, 10)));
        auto* exportFavorites = form.findChild<QAction*>("actExportFavorites");
        ASSERT_TRUE(WaitFor([&] { return exportFavorites->isEnabled(); }));
        exportFavorites->trigger();
        menu->hide();
        auto* dialog = WaitForDialog<QFileDialog>("dlgExportStations");
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(file.string()));
        static_cast<QDialog*>(dialog)->accept(); // as the Save button does
        ASSERT_TRUE(WaitFor([&] { return fs::exists(file); }));
        form.FormDestroy();
    }
    // Another player's list that already has the second station.
    GetIniFile().EraseSection(kSectionFavorites);
    {
        TFavoriteList mine;
        mine.push_back(std::make_unique<TFavorite>(TFavorite{"Mine", {}, stations[1].second, {}}));
        SaveFavorites(GetIniFile(), mine);
    }
    TfrmMain form(nullptr);
    form.show();
    form.findChild<QAction*>("actImportFavorites")->trigger();
    auto* dialog = WaitForDialog<QFileDialog>("dlgImportFavorites");
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString(file.string()));
    static_cast<QDialog*>(dialog)->accept(); // as the Open button does
    const QString message = InformText();
    EXPECT_TRUE(message.contains("Imported 2 stations")) << message.toStdString();
    EXPECT_TRUE(message.contains("skipped 1")) << message.toStdString();
    ASSERT_EQ(form.Favorites().size(), 3u);
    EXPECT_EQ(form.Favorites()[0]->Name, "Mine");
    EXPECT_EQ(form.Favorites()[1]->Name, stations[0].first);
    EXPECT_EQ(form.Favorites()[2]->Name, stations[2].first);
    form.FormDestroy();
}

TEST_F(OpenWindow, DetailsShowFormatAndServerAndCopyTheStreamAddress) {
    const std::string web = Stream("/web", "icy-name: Loop \"Jazz\" & Co\r\nicy-genre: Jazz\r\n"
                                           "icy-url: http://home.example/\r\n");
    FServer.Redirect("/old", web);
    TfrmMain form(CreateAudioEngine());
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.Initialized(); }));
    form.OpenAddress(FServer.Url("/old"));
    ASSERT_TRUE(Plays(form, FServer.Url("/old")));
    form.findChild<QAction*>("actStationDetails")->trigger();
    TfrmStationDetails* details = form.StationDetails();
    ASSERT_NE(details, nullptr);
    ASSERT_TRUE(WaitFor([&] { return details->isVisible(); }));
    const auto value = [&](const char* label) {
        for (QLabel* row : details->findChildren<QLabel*>()) {
            if (row->accessibleName() == label) {
                return row->text();
            }
        }
        return QString("<no %1>").arg(label);
    };
    EXPECT_EQ(value("Codec"), "MP3");
    EXPECT_EQ(value("Bit rate"), "64 kbit/s");
    EXPECT_EQ(value("Sample rate"), "44100 Hz");
    EXPECT_EQ(value("Station (server)"), "Loop \"Jazz\" & Co");
    EXPECT_EQ(value("Genre"), "Jazz");
    EXPECT_EQ(value("Homepage"), "http://home.example/");
    EXPECT_EQ(value("Address").toStdString(), web);
    // A screen reader reads the whole list as the window's description.
    EXPECT_TRUE(details->accessibleDescription().contains("Genre: Jazz"));
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(details->findChild<QPushButton*>("btnCopyAddress"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), web);
    form.FormDestroy();
}

} // namespace
