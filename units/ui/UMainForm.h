/*
 * Declares the main window and the start-up switches it is built with. TfrmMain implements both
 * IStationListView and IPlayerView, so the station directory and playback controller it owns
 * report back through these overrides to fill the station list, the breadcrumb navigator, the
 * labels, the logo, the volume and the sleep timer. Members are initialized in declaration order,
 * which the audio setup relies on. The widget and menu pointers start null until the window builds
 * them, so code that can run earlier must check them.
 */
#pragma once

#include <memory>
#include <vector>

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "core/ULanguage.h"
#include "core/UTypes.h"
#include "directory/UVirtualTree.h"
#include "player/UArtistPictures.h"
#include "player/UAudioSetup.h"
#include "player/UPlaybackController.h"
#include "player/UStationDirectory.h"
#include "player/UStationList.h"

// Forward declarations are enough because these types appear here only behind raw pointers or
// std::unique_ptr; the file that defines the destructor needs their full definitions.
class IAudioEngine;
class TDBPlaylist;
class TfrmHistory;
class TUpdateCheck;
class TNavigator;
class TRecordControls;
class TfrmRecorder;
class TScrollLabel;
class TPlayerArea;

// Command-line switches, each introduced by "-" or "/", in any case.
struct TStartOptions {
    bool Jaws = false;  // screen-reader mode
    bool GMaps = false; // the other map service
    // Returns the options by value; the constructor's default argument {} leaves both flags false.
    [[nodiscard]] static TStartOptions Parse(const QStringList& arguments);
};

// The main window: menus and toolbar, the station directory (breadcrumb bar and station list)
// and the player area. Owns the station tree, the directory browser, the audio engine and the
// playback controller, and shows their state. UI thread only.
class TfrmMain : public QMainWindow, public IStationListView, public IPlayerView {
    Q_OBJECT
public:
    // engine may be null: the player then runs without sound (nothing opens).
    explicit TfrmMain(std::unique_ptr<IAudioEngine> engine, TStartOptions options = {},
                      QWidget* parent = nullptr);
    // Declared here and defined out of line, so the unique_ptr members of incomplete types such as
    // IAudioEngine and TUpdateCheck are destroyed where those types are complete; an inline
    // default would not compile.
    ~TfrmMain() override;

    // IStationListView
    void ShowStationRows(const std::string& header, const std::vector<TStationRow>& rows) override;
    void NavigatorAdd(const std::string& caption) override;
    void NavigatorGoBack(int index) override;
    [[nodiscard]] int NavigatorCount() const override;

    // IPlayerView
    void SetStationLabel(const std::string& text) override;
    void SetTitleLabel(const std::string& text) override;
    [[nodiscard]] std::string StationLabel() const override;
    [[nodiscard]] std::string TitleLabel() const override;
    void UpdatePlayerView() override;
    void ShowStationLogo(const TStationLogo& logo) override;
    void ClearBackground() override;
    void SetRecordEnabled(bool enabled) override;
    [[nodiscard]] bool StationListEnabled() const override;
    void HistoryChanged() override;
    void ShowVolume(float volume) override;
    void StartSleepTimer(std::uint32_t intervalMs) override;
    void StopSleepTimer() override;

    // Loads "update.db" from the configuration folder, or the built-in database, and shows its
    // root level.
    void LoadDatabase();
    void SetDarkMode(bool value);
    // Saves the settings; runs once, at the latest from the destructor.
    void FormDestroy();

    // Null before FDirectory exists; the pointer refers into the directory and is valid only while
    // FDirectory keeps it.
    [[nodiscard]] TDBPlaylist* Network() const {
        return FDirectory ? &FDirectory->Network() : nullptr;
    }
    // Dereferences FPlayer unchecked, so callers may only use it once the controller has been
    // created and before it is released.
    [[nodiscard]] TPlaybackController& Player() { return *FPlayer; }
    // The "Recorder" window (menu "Recorder..."), made on first use.
    void ShowRecorder();
    // Null until ShowRecorder has run for the first time.
    [[nodiscard]] TfrmRecorder* Recorder() const { return frmRecorder; }
    [[nodiscard]] bool Initialized() const { return FInitialized; }
    [[nodiscard]] bool DarkMode() const { return FDarkMode; }
    // Returns a reference to the member, so later changes to the favorites are seen through it.
    [[nodiscard]] const TFavoriteList& Favorites() const { return FFavorites; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void CompleteStartup();
    void BuildDevicesMenu();
    void RestoreDevice(int device);
    void SelectDevice(QAction* item);
    void CreateActions();
    void CreateMenus();
    void CreateToolbar();
    void CreatePlayerArea();
    void CreateStationPanel();
    void TranslateCaptions();
    void UpdateActions();
    void RebuildFavoriteMenus();
    void UpdateFavoriteChecks();
    void FillStationMenu(QMenu* menu, const TFavoriteList& list, QAction* before);
    void OnNewSong(const std::string& artist, const std::string& title);
    void ArtistPictureArrived(const TArtistPictureRequest& song,
                              const std::vector<std::uint8_t>& bytes);
    void SetShowArtist(bool value);
    void ShowPicture();
    void tmrUpdateTimer();
    void tbVolumeChange(int position);
    void ToggleFullscreen();
    void ShowAbout();
    void tvMainItemClick(QTreeWidgetItem* item);
    QAction* NewAction(const char* name, const QKeySequence& shortcut = {});

    TStartOptions FOptions;
    TLanguageTable FLanguage;
    // May be null, as the constructor allows; every user, FAudioSetup included, must cope with
    // that.
    std::unique_ptr<IAudioEngine> FEngine;
    // Built from FEngine.get(), which is only valid because FEngine is declared on the line above:
    // moving this field higher would read the pointer before it is set.
    TAudioSetup FAudioSetup{FEngine.get()};
    bool FAudioReady = false;
    // Owned here; Network() and Player() hand out references into these two, so they must outlive
    // any caller holding those.
    std::unique_ptr<TStationDirectory> FDirectory;
    std::unique_ptr<TPlaybackController> FPlayer;
    TRecordControls* FRecordControls = nullptr; // child QObject of this window
    TfrmRecorder* frmRecorder = nullptr;        // child window, made on first use
    std::unique_ptr<TArtistPictures> FArtistPictures;
    QString FLogoDir;
    QPixmap FRadioBitmap;
    QPixmap FArtistBitmap;
    bool FShowArtist = false;
    TFavoriteList FFavorites;
    TfrmHistory* frmHistory = nullptr;
    std::unique_ptr<TUpdateCheck> FUpdateCheck;
    bool FInitialized = false;
    bool FStartupComplete = false;
    bool FDestroyed = false;
    bool FDarkMode = false;
    bool FUpdatingVolume = false;
    QRect FWindowPosition;

    // Held by value, so they stop and are destroyed together with the window.
    QTimer tmrUpdate;
    QTimer tmrStop;

    // Raw pointers: these members hold no ownership of the widgets, and each stays null until it
    // is created.
    QWidget* FToolbar = nullptr;
    QWidget* FDeactivateTitleBar = nullptr;
    QToolButton* ptRewind = nullptr;
    QToolButton* ptplay = nullptr;
    QToolButton* ptPause = nullptr;
    QToolButton* ptStop = nullptr;
    QToolButton* ptForward = nullptr;
    QToolButton* ptRecord = nullptr;
    QSlider* tbVolumeTop = nullptr;
    QLineEdit* edSearch = nullptr;
    TScrollLabel* lbltbArtist = nullptr;
    TScrollLabel* lbltbTitle = nullptr;
    TNavigator* FNavigator = nullptr;
    QTreeWidget* tvMain = nullptr;
    TPlayerArea* FPlayerArea = nullptr;
    TScrollLabel* lblStation = nullptr;
    TScrollLabel* lblTitle = nullptr;
    QSlider* tbVolume = nullptr;

    // Menus and actions follow the same rule: raw, non-owning and null until created.
    QMenu* mnuFile = nullptr;
    QMenu* mnuFavorites = nullptr;
    QMenu* mnuControls = nullptr;
    QMenu* mnuDevices = nullptr;
    QMenu* mnuHistory = nullptr;
    QMenu* mnuSleepTimer = nullptr;
    QMenu* mnuWindow = nullptr;
    QMenu* mnuSpectrum = nullptr;
    QMenu* mnuHelp = nullptr;
    QMenu* mnuScanner = nullptr;
    QAction* mnuAddUrl = nullptr;
    QAction* mnuRecorder = nullptr;
    QAction* mnuPlayedSongs = nullptr;
    QAction* mnuUpdate = nullptr;
    QAction* mnuQuit = nullptr;
    QAction* mnuAddDelete = nullptr;
    QAction* mnuAbout = nullptr;
    QAction* mnuConfigFolder = nullptr;
    QAction* actPlay = nullptr;
    QAction* actPause = nullptr;
    QAction* actStop = nullptr;
    QAction* actRecord = nullptr;
    QAction* actSplit = nullptr;
    QAction* actVolumeUp = nullptr;
    QAction* actVolumeDown = nullptr;
    QAction* actMute = nullptr;
    std::vector<QAction*> FSleepActions; // tag 0 (off) ... 8
    QAction* actMinimize = nullptr;
    QAction* actZoom = nullptr;
    QAction* actDefaultPlayer = nullptr;
    QAction* actMiniPlayer = nullptr;
    QAction* actTilePlayer = nullptr;
    QAction* actMap = nullptr;
    QAction* actArtist = nullptr;
    QAction* actITunes = nullptr;
    QAction* actFullscreen = nullptr;
    QAction* actNoSpectrum = nullptr;
    QAction* actWaveForm = nullptr;
    QAction* actFFT = nullptr;
    QAction* actLogarithmic = nullptr;
    QAction* act3D = nullptr;
    QAction* actFluid = nullptr;
    QAction* actEqualizer = nullptr;
};
