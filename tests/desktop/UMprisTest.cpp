#include "ui/desktop/UMpris.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QImage>
#include <QSlider>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include "UDesktopTestHelpers.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "directory/UVirtualTree.h"
#include "engine/UAudioEngine.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "support/UUpdateDatabase.h"
#include "ui/controls/UScrollLabel.h"
#include "ui/desktop/USingleInstance.h"
#include "ui/windows/UMainForm.h"

// Records the player's PropertiesChanged signals as they arrive on the bus.
class TChangeSpy : public QObject {
    Q_OBJECT
public:
    explicit TChangeSpy(QDBusConnection bus) {
        (void)bus.connect(kMprisService, kMprisPath, "org.freedesktop.DBus.Properties",
                          "PropertiesChanged", this,
                          SLOT(Changed(QString, QVariantMap, QStringList)));
    }
    // The titles and volumes announced so far, in order.
    QStringList Titles;
    QList<double> Volumes;
    QStringList Statuses;

public slots:
    void Changed(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface != kMprisPlayerInterface) {
            return;
        }
        if (changed.contains("Metadata")) {
            const auto metadata =
                qdbus_cast<QVariantMap>(changed.value("Metadata").value<QDBusArgument>());
            Titles << metadata.value("xesam:title").toString();
        }
        if (changed.contains("Volume")) {
            Volumes << changed.value("Volume").toDouble();
        }
        if (changed.contains("PlaybackStatus")) {
            Statuses << changed.value("PlaybackStatus").toString();
        }
    }
};

namespace {

namespace fs = std::filesystem;

// A downloaded database ("update.db") with one folder of two loopback stations.
class TLocalDatabase : public TUpdateDatabase {
public:
    TLocalDatabase(const std::string& first, const std::string& second)
        : TUpdateDatabase(
              FolderTree("Loopback", {{"Loopback One", first, ""}, {"Loopback Two", second, ""}})) {
    }
};

// Holds the player's bus name for one test; the program tests of this binary need it free.
class TClaimedName {
public:
    explicit TClaimedName(QDBusConnection bus) : FBus(std::move(bus)) {
        Role = ClaimInstance(FBus, {});
    }
    ~TClaimedName() { (void)FBus.unregisterService(kMprisService); }
    TInstanceRole Role;

private:
    QDBusConnection FBus;
};

QString ArtistTitleAlbum() {
    return Playerctl({"metadata", "--format", "{{artist}}|{{title}}|{{album}}"});
}

TEST(Mpris, ShowsTheStreamsTitlesAndFollowsTheDesktopsCommands) {
    if (TestMp3Bytes().empty() || !HasPlayerctl()) {
        GTEST_SKIP() << "the ffmpeg or playerctl command is not available";
    }
    TTestHttpServer server;
    auto first = std::make_shared<TStreamTitle>("Test Artist - First Song");
    auto second = std::make_shared<TStreamTitle>("Other Artist - Other Song");
    server.Handle("/one", IcyStream(first, 30));
    server.Handle("/two", IcyStream(second, 30));
    TLocalDatabase database(server.Url("/one"), server.Url("/two"));

    TfrmMain form(CreateAudioEngine());
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    const TClaimedName claimed(bus);
    ASSERT_EQ(claimed.Role, TInstanceRole::irFirst);
    TMpris mpris(form, bus);
    ASSERT_TRUE(mpris.Registered());
    TChangeSpy spy(bus);
    form.show();
    EXPECT_EQ(Playerctl({"status"}), "Stopped");

    // The first timer tick restores the last station; a click before it would be undone.
    ASSERT_TRUE(WaitFor([&] { return form.Initialized(); }, 3000));
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list) == QStringList{"Loopback"}; }));
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list).size() == 2; }));
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(
        WaitFor([&] { return ArtistTitleAlbum() == "Test Artist|First Song|Loopback One"; }));
    EXPECT_EQ(Playerctl({"status"}), "Playing");
    EXPECT_EQ(Playerctl({"metadata", "xesam:url"}), QString::fromStdString(server.Url("/one")));

    // A new title goes out with the window's label, UTF-8 intact.
    auto* title = form.findChild<TScrollLabel*>("lblTitle");
    first->Set("Zoë Ærø - Ça va, 日本語");
    ASSERT_TRUE(WaitFor([&] { return title->Text() == "Ça va, 日本語"; }));
    EXPECT_TRUE(WaitFor([&] { return spy.Titles.contains("Ça va, 日本語"); }, 1000));
    EXPECT_EQ(ArtistTitleAlbum(), "Zoë Ærø|Ça va, 日本語|Loopback One");

    // The picture shown goes out as a file of its own.
    QImage logo(24, 16, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(logo.save(&buffer, "PNG"));
    form.ShowStationLogo({{}, std::vector<std::uint8_t>(png.begin(), png.end())});
    QString art;
    ASSERT_TRUE(WaitFor(
        [&] {
            art = Playerctl({"metadata", "mpris:artUrl"});
            return art.startsWith("file://");
        },
        20000))
        << "art: " << art.toStdString() << ", picture shown: " << !form.ShownPicture().isNull();
    EXPECT_EQ(QImage(QUrl(art).toLocalFile()).size(), QSize(24, 16));

    auto* play = form.findChild<QToolButton*>("ptplay");
    auto* pause = form.findChild<QToolButton*>("ptPause");
    ASSERT_TRUE(PlayerctlDoes({"pause"}));
    ASSERT_TRUE(WaitFor([&] { return form.Player().Playstate() == TPlaystate::psPause; }));
    EXPECT_TRUE(play->isVisible());
    EXPECT_EQ(Playerctl({"status"}), "Paused");
    ASSERT_TRUE(PlayerctlDoes({"play-pause"}));
    ASSERT_TRUE(WaitFor([&] { return form.Player().Playstate() == TPlaystate::psPlay; }));
    EXPECT_TRUE(pause->isVisible());
    EXPECT_TRUE(spy.Statuses.contains("Paused"));

    // Volume both ways: the desktop moves the sliders, the slider is announced.
    auto* volume = form.findChild<QSlider*>("tbVolume");
    ASSERT_TRUE(PlayerctlDoes({"volume", "0.3"}));
    ASSERT_TRUE(WaitFor([&] { return volume->value() == 30; }));
    EXPECT_EQ(form.findChild<QSlider*>("tbVolumeTop")->value(), 30);
    EXPECT_NEAR(form.Player().Volume(), 0.3F, 0.001F);
    volume->setValue(55);
    EXPECT_TRUE(WaitFor(
        [&] { return !spy.Volumes.isEmpty() && std::abs(spy.Volumes.last() - 0.55) < 0.001; },
        1000));
    EXPECT_NEAR(Playerctl({"volume"}).toDouble(), 0.55, 0.001);
    // Out of range from the bus ends at the slider's ends.
    ASSERT_TRUE(PlayerctlDoes({"volume", "7"}));
    ASSERT_TRUE(WaitFor([&] { return volume->value() == 100; }));

    // Next and previous step through the list like the toolbar.
    ASSERT_TRUE(PlayerctlDoes({"next"}));
    ASSERT_TRUE(
        WaitFor([&] { return ArtistTitleAlbum() == "Other Artist|Other Song|Loopback Two"; }));
    ASSERT_TRUE(PlayerctlDoes({"previous"}));
    ASSERT_TRUE(WaitFor([&] { return form.Player().CurrentStation().Name == "Loopback One"; }));
    ASSERT_TRUE(WaitFor([&] { return Playerctl({"metadata", "xesam:album"}) == "Loopback One"; }));

    // A playlist on disk handed over as a file:// address plays its station; a local file is
    // described by its file:// address, not a bare path.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tunelark-mpris-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "two.pls") << "[playlist]\nFile1=" << server.Url("/two") << "\n";
    const QString listUrl =
        QUrl::fromLocalFile(QString::fromStdString((folder / "two.pls").string())).toString();
    ASSERT_TRUE(PlayerctlDoes({"open", listUrl}));
    ASSERT_TRUE(WaitFor([&] { return ArtistTitleAlbum().startsWith("Other Artist|Other Song|"); }));
    EXPECT_EQ(Playerctl({"metadata", "xesam:url"}), listUrl);
    std::filesystem::remove_all(folder);

    ASSERT_TRUE(PlayerctlDoes({"stop"}));
    ASSERT_TRUE(WaitFor([&] { return form.Player().Playstate() == TPlaystate::psStop; }));
    EXPECT_TRUE(play->isVisible());
    EXPECT_EQ(Playerctl({"status"}), "Stopped");
    volume->setValue(40);
    form.FormDestroy();
    EXPECT_NEAR(ReadSetting(GetIniFile(), kSettingVolume), 0.4, 0.001);
}

TEST(Mpris, DescribesThePlayerToTheDesktop) {
    TfrmMain form(nullptr);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const TClaimedName claimed(bus);
    ASSERT_EQ(claimed.Role, TInstanceRole::irFirst);
    TMpris mpris(form, bus);
    ASSERT_TRUE(mpris.Registered());
    // Asked from a connection of its own without blocking: the answer comes from this thread.
    QDBusConnection asker = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "asker");
    auto property = [&](const char* interface, const char* name) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kMprisService, kMprisPath, "org.freedesktop.DBus.Properties", "Get");
        call << QString(interface) << QString(name);
        QDBusPendingCall pending = asker.asyncCall(call);
        (void)WaitFor([&] { return pending.isFinished(); }, 5000);
        return pending.reply().arguments().value(0).value<QDBusVariant>().variant();
    };
    EXPECT_EQ(property(kMprisRootInterface, "Identity").toString(), "Tunelark");
    EXPECT_EQ(property(kMprisRootInterface, "DesktopEntry").toString(), "tunelark");
    EXPECT_TRUE(property(kMprisRootInterface, "CanRaise").toBool());
    const QStringList schemes = property(kMprisRootInterface, "SupportedUriSchemes").toStringList();
    EXPECT_TRUE(schemes.contains("http") && schemes.contains("https") && schemes.contains("file"));
    EXPECT_TRUE(property(kMprisRootInterface, "SupportedMimeTypes")
                    .toStringList()
                    .contains("audio/x-scpls"));
    EXPECT_FALSE(property(kMprisPlayerInterface, "CanSeek").toBool());
    // The interface is complete: clients that subscribe to Seeked find it.
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        kMprisService, kMprisPath, "org.freedesktop.DBus.Introspectable", "Introspect");
    QDBusPendingCall described = asker.asyncCall(introspect);
    (void)WaitFor([&] { return described.isFinished(); }, 5000);
    EXPECT_TRUE(
        described.reply().arguments().value(0).toString().contains("<signal name=\"Seeked\">"));
    // Next as the toolbar has it: with nothing chosen there is no station to go to.
    EXPECT_EQ(property(kMprisPlayerInterface, "CanGoNext").toBool(),
              form.Commands().State(TPlayerCommand::pcNext).Enabled);
    EXPECT_EQ(property(kMprisPlayerInterface, "PlaybackStatus").toString(), "Stopped");
    form.FormDestroy();
    QDBusConnection::disconnectFromBus("asker");
}

// A second start may hand its address over while the first still starts up.
TEST(MainForm, AnAddressHandedOverBeforeTheFirstTickWinsOverTheLastStation) {
    WriteSetting(GetIniFile(), kSettingLastStation, "Old FM|http://127.0.0.1:9/old||");
    TfrmMain form(nullptr);
    form.OpenAddress("http://127.0.0.1:9/handed-over");
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.Initialized(); }, 3000));
    EXPECT_EQ(form.Player().CurrentStation().Url, "http://127.0.0.1:9/handed-over");
    form.FormDestroy();
}

} // namespace

#include "UMprisTest.moc"
