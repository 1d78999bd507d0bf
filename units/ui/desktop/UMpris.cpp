#include "ui/desktop/UMpris.h"

#include <algorithm>

#include <QApplication>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "player/UPlaybackController.h"
#include "ui/desktop/UCommandLine.h"
#include "ui/windows/UMainForm.h"

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TMpris::TMpris(TfrmMain& form, QDBusConnection bus) : FForm(form), FBus(std::move(bus)) {
    // The adaptors are children of this object and exported with it.
    new TMprisRootAdaptor(this);
    new TMprisPlayerAdaptor(this);
    FStatus = PlaybackStatus();
    FMetadata = BuildMetadata();
    FVolume = Volume();
    FCanGoNext = CanGoNext();
    FCanGoPrevious = CanGoPrevious();
    FRegistered = FBus.isConnected() &&
                  FBus.registerObject(kMprisPath, this, QDBusConnection::ExportAdaptors);
    connect(&FForm, &TfrmMain::ViewChanged, this, &TMpris::ViewChanged);
}

TMpris::~TMpris() {
    if (FRegistered) {
        FBus.unregisterObject(kMprisPath);
    }
    if (!FArtFile.isEmpty()) {
        QFile::remove(FArtFile);
    }
}

QString TMpris::PlaybackStatus() const {
    const TNowPlaying now = FForm.NowPlaying();
    if (!now.ChannelOpen) {
        return QStringLiteral("Stopped");
    }
    switch (now.Playstate) {
    case TPlaystate::psPlay:
        return QStringLiteral("Playing");
    case TPlaystate::psPause:
        return QStringLiteral("Paused");
    case TPlaystate::psStop:
        break;
    }
    return QStringLiteral("Stopped");
}

bool TMpris::CanGoNext() const {
    return FForm.Commands().State(TPlayerCommand::pcNext).Enabled;
}

bool TMpris::CanGoPrevious() const {
    return FForm.Commands().State(TPlayerCommand::pcPrevious).Enabled;
}

double TMpris::Volume() const {
    return static_cast<double>(FForm.NowPlaying().Volume);
}

void TMpris::Raise() {
    // The window of the active layout: the main window or the mini player.
    QWidget& window = FForm.FrontWindow();
    if (window.isMinimized()) {
        window.showNormal();
    }
    window.show();
    window.raise();
    window.activateWindow();
}

void TMpris::Quit() {
    // Queued, so that the caller gets its reply before the event loop ends.
    QTimer::singleShot(0, qApp, &QApplication::quit);
}

void TMpris::OpenUri(const QString& uri) {
    FForm.OpenAddress(NormalizeAddress(uri));
}

// Writes the shown picture once per change into the user's private runtime folder; the
// desktop reads it by its file:// address.
QString TMpris::ArtUrl() {
    const QPixmap& picture = FForm.ShownPicture();
    if (picture.isNull()) {
        return {};
    }
    if (picture.cacheKey() != FArtKey || FArtFile.isEmpty()) {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty()) {
            folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        }
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            return {};
        }
        // A new name for every picture: desktops cache pictures by their address.
        const QString file = QDir(folder).filePath(QStringLiteral("tunelark-art-%1-%2.png")
                                                       .arg(QApplication::applicationPid())
                                                       .arg(picture.cacheKey()));
        if (!picture.save(file, "PNG")) {
            return {};
        }
        if (!FArtFile.isEmpty() && FArtFile != file) {
            QFile::remove(FArtFile);
        }
        FArtFile = file;
        FArtKey = picture.cacheKey();
    }
    return QUrl::fromLocalFile(FArtFile).toString();
}

QVariantMap TMpris::BuildMetadata() {
    const TNowPlaying now = FForm.NowPlaying();
    if (!now.ChannelOpen && now.Url.empty()) {
        return {
            {QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack"))}};
    }
    // Until a stream names its song the window shows the station and its description.
    QString title = Q(now.Song);
    QString artist = Q(now.Artist);
    if (title.isEmpty() && artist.isEmpty()) {
        title = Q(now.Title);
        artist = Q(now.Station);
    }
    const QString key = Q(now.Url) + QChar('\n') + artist + QChar('\n') + title;
    if (key != FTrackKey) {
        FTrackKey = key;
        ++FTrack;
    }
    QVariantMap metadata;
    metadata.insert(
        QStringLiteral("mpris:trackid"),
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/tunelark/track/%1").arg(FTrack))));
    metadata.insert(QStringLiteral("xesam:title"), title);
    if (!artist.isEmpty()) {
        metadata.insert(QStringLiteral("xesam:artist"), QStringList{artist});
    }
    if (!now.Station.empty()) {
        metadata.insert(QStringLiteral("xesam:album"), Q(now.Station));
    }
    if (!now.Url.empty()) {
        // A local file is named by its file:// address, as the desktop expects a URI.
        const QString url = Q(now.Url);
        metadata.insert(QStringLiteral("xesam:url"),
                        QDir::isAbsolutePath(url) ? QUrl::fromLocalFile(url).toString() : url);
    }
    const QString art = ArtUrl();
    if (!art.isEmpty()) {
        metadata.insert(QStringLiteral("mpris:artUrl"), art);
    }
    return metadata;
}

void TMpris::ViewChanged() {
    QVariantMap changed;
    const QString status = PlaybackStatus();
    if (status != FStatus) {
        FStatus = status;
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    }
    QVariantMap metadata = BuildMetadata();
    if (metadata != FMetadata) {
        FMetadata = std::move(metadata);
        changed.insert(QStringLiteral("Metadata"), FMetadata);
    }
    const double volume = Volume();
    if (volume != FVolume) {
        FVolume = volume;
        changed.insert(QStringLiteral("Volume"), volume);
    }
    const bool canNext = CanGoNext();
    if (canNext != FCanGoNext) {
        FCanGoNext = canNext;
        changed.insert(QStringLiteral("CanGoNext"), canNext);
    }
    const bool canPrevious = CanGoPrevious();
    if (canPrevious != FCanGoPrevious) {
        FCanGoPrevious = canPrevious;
        changed.insert(QStringLiteral("CanGoPrevious"), canPrevious);
    }
    if (!changed.isEmpty()) {
        SendChanged(kMprisPlayerInterface, changed);
    }
}

void TMpris::SendChanged(const char* interface, const QVariantMap& changed) {
    if (!FRegistered) {
        return;
    }
    QDBusMessage signal =
        QDBusMessage::createSignal(kMprisPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(interface) << changed << QStringList();
    (void)FBus.send(signal);
}

TMprisRootAdaptor::TMprisRootAdaptor(TMpris* owner) : QDBusAbstractAdaptor(owner), FOwner(owner) {}

QStringList TMprisRootAdaptor::SupportedUriSchemes() const {
    return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
            QStringLiteral("dab")};
}

QStringList TMprisRootAdaptor::SupportedMimeTypes() const {
    return SupportedMimeTypeList();
}

void TMprisRootAdaptor::Raise() {
    FOwner->Raise();
}

void TMprisRootAdaptor::Quit() {
    FOwner->Quit();
}

TMprisPlayerAdaptor::TMprisPlayerAdaptor(TMpris* owner)
    : QDBusAbstractAdaptor(owner), FOwner(owner) {}

void TMprisPlayerAdaptor::SetVolume(double volume) {
    // Out-of-range and NaN values from the bus end up as 0..1 in the controller.
    FOwner->Form().SetVolume(volume > 0.0 ? static_cast<float>(std::min(volume, 1.0)) : 0.0F);
}

void TMprisPlayerAdaptor::Next() {
    FOwner->Form().RunCommand(TPlayerCommand::pcNext);
}

void TMprisPlayerAdaptor::Previous() {
    FOwner->Form().RunCommand(TPlayerCommand::pcPrevious);
}

void TMprisPlayerAdaptor::Pause() {
    FOwner->Form().RunCommand(TPlayerCommand::pcPause);
}

void TMprisPlayerAdaptor::PlayPause() {
    FOwner->Form().RunCommand(TPlayerCommand::pcPlayPause);
}

void TMprisPlayerAdaptor::Stop() {
    FOwner->Form().RunCommand(TPlayerCommand::pcStop);
}

void TMprisPlayerAdaptor::Play() {
    FOwner->Form().RunCommand(TPlayerCommand::pcPlay);
}

void TMprisPlayerAdaptor::OpenUri(const QString& uri) {
    FOwner->OpenUri(uri);
}
