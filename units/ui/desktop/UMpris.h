#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class TfrmMain;

// Names under which the player shows itself on the session bus.
inline constexpr const char* kMprisService = "org.mpris.MediaPlayer2.tunelark";
inline constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kMprisRootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char* kMprisPlayerInterface = "org.mpris.MediaPlayer2.Player";

// The media-player interface of the session bus (media keys, the desktop's sound menu and lock
// screen): exports the main window's state and routes the desktop's commands into the window's
// commands. Calls arrive on the UI thread (the bus connection lives there); the window must
// outlive this object. The bus name itself is claimed by the single-instance check.
class TMpris : public QObject {
    Q_OBJECT
public:
    TMpris(TfrmMain& form, QDBusConnection bus);
    ~TMpris() override;

    // False when the object could not be exported (no bus, path taken).
    [[nodiscard]] bool Registered() const { return FRegistered; }

    [[nodiscard]] TfrmMain& Form() const { return FForm; }
    [[nodiscard]] QString PlaybackStatus() const;
    [[nodiscard]] QVariantMap Metadata() const { return FMetadata; }
    [[nodiscard]] double Volume() const;
    // Previous and Next as the toolbar shows them.
    [[nodiscard]] bool CanGoNext() const;
    [[nodiscard]] bool CanGoPrevious() const;
    void Raise();
    void Quit();
    void OpenUri(const QString& uri);

private:
    // Compares what the window shows with what was announced and sends PropertiesChanged for
    // what differs.
    void ViewChanged();
    [[nodiscard]] QVariantMap BuildMetadata();
    [[nodiscard]] QString ArtUrl();
    void SendChanged(const char* interface, const QVariantMap& changed);

    TfrmMain& FForm;
    QDBusConnection FBus;
    bool FRegistered = false;
    QString FStatus;
    QVariantMap FMetadata;
    double FVolume = -1.0;
    bool FCanGoNext = false;
    bool FCanGoPrevious = false;
    // The track id changes with every new title or station.
    quint64 FTrack = 0;
    QString FTrackKey;
    // The shown picture, saved as a file for the desktop to read; replaced when it changes.
    qint64 FArtKey = 0;
    QString FArtFile;
};

// org.mpris.MediaPlayer2
class TMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    explicit TMprisRootAdaptor(TMpris* owner);
    [[nodiscard]] bool CanQuit() const { return true; }
    [[nodiscard]] bool CanRaise() const { return true; }
    [[nodiscard]] bool HasTrackList() const { return false; }
    [[nodiscard]] QString Identity() const { return QStringLiteral("Tunelark"); }
    [[nodiscard]] QString DesktopEntry() const { return QStringLiteral("tunelark"); }
    [[nodiscard]] QStringList SupportedUriSchemes() const;
    [[nodiscard]] QStringList SupportedMimeTypes() const;

public slots:
    void Raise();
    void Quit();

private:
    TMpris* FOwner;
};

// org.mpris.MediaPlayer2.Player
class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanControl)
    Q_PROPERTY(bool CanPause READ CanControl)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    explicit TMprisPlayerAdaptor(TMpris* owner);
    [[nodiscard]] QString PlaybackStatus() const { return FOwner->PlaybackStatus(); }
    [[nodiscard]] double Rate() const { return 1.0; }
    void SetRate(double) {}
    [[nodiscard]] QVariantMap Metadata() const { return FOwner->Metadata(); }
    [[nodiscard]] double Volume() const { return FOwner->Volume(); }
    void SetVolume(double volume);
    [[nodiscard]] qlonglong Position() const { return 0; }
    [[nodiscard]] bool CanGoNext() const { return FOwner->CanGoNext(); }
    [[nodiscard]] bool CanGoPrevious() const { return FOwner->CanGoPrevious(); }
    [[nodiscard]] bool CanControl() const { return true; }
    // Radio streams have no position to seek to.
    [[nodiscard]] bool CanSeek() const { return false; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString& uri);

signals:
    // Part of the interface; a radio stream never jumps, so it is never sent.
    void Seeked(qlonglong position);

private:
    TMpris* FOwner;
};
