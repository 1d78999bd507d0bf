#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/ULanguage.h"
#include "core/UTypes.h"
#include "directory/UVirtualTree.h"
#include "player/UArtistPictures.h"
#include "player/UAudioSetup.h"
#include "player/ULayoutSwitch.h"
#include "player/UPlaybackController.h"
#include "player/UPlayerCommands.h"
#include "player/UPlayerSession.h"
#include "player/UStationDirectory.h"
#include "player/UStationList.h"
#include "ui/windows/ULayoutView.h"
#include "ui/windows/UMainVisuals.h"
#include "ui/windows/UPreferencesForm.h"
#include "ui/windows/URecordControls.h"

class IAudioEngine;
class QLabel;
class TDBPlaylist;
class TfrmHistory;
class TUpdateCheck;
class TNavigator;
class TfrmRecorder;
class TScrollLabel;
class TPlayerArea;
class TDabControls;
class ITilePlayerHost;
class TfrmTilePlayer;
class TFMPanel;
class TfrmSmallPlayer;
class TfrmMap;
class TfrmStationDetails;

// Command-line switches, each introduced by "-" or "/", in any case.
struct TStartOptions {
    bool Jaws = false;  // screen-reader mode
    bool GMaps = false; // the other map service
    // Played on the first timer tick instead of the last station: a web address, a local file
    // or playlist (absolute path) or a DAB address. Empty: the last station.
    std::string Address;
    [[nodiscard]] static TStartOptions Parse(const QStringList& arguments);
};

// The main window: menus and toolbar, the station directory (breadcrumb bar and station list)
// and the player area. Owns the station tree, the directory browser, the audio engine and the
// playback controller, and shows their state. UI thread only.
class TfrmMain : public QMainWindow,
                 public IStationListView,
                 public IPlayerView,
                 public IPlayerCommandView {
    Q_OBJECT
public:
    // engine may be null: the player then runs without sound (nothing opens).
    explicit TfrmMain(std::unique_ptr<IAudioEngine> engine, TStartOptions options = {},
                      QWidget* parent = nullptr);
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

    // IPlayerCommandView
    void ToggleRecord() override;
    [[nodiscard]] bool IsRecording() const override;
    // Recording what plays: whether it runs, for how long and how much it wrote.
    [[nodiscard]] TRecordStatus RecordStatus() const;
    void FavoritesChanged() override;
    void ShowLayout(TPlayerKind kind) override { SetPlayerKind(kind); }
    void ShowEqualizer() override;
    void ShowNewStation() override;
    void ShowAbout() override;
    // The preferences window ("frmPreferences"), new for every opening so that it shows the
    // file's values; brought to the front when open already.
    void ShowPreferences() override;
    [[nodiscard]] TfrmPreferences* PreferencesForm() const { return FPreferencesForm; }
    void ToggleFullscreen() override;
    [[nodiscard]] bool IsFullscreen() const override { return isFullScreen(); }
    [[nodiscard]] bool MapVisible() const override;
    [[nodiscard]] bool HasArtistPicture() const override { return !FArtistBitmap.isNull(); }
    [[nodiscard]] bool ShowsArtistPicture() const override { return FShowArtist; }
    void SetShowArtistPicture(bool value) override { SetShowArtist(value); }
    void FindInITunes(std::string_view searchString) override;
    void CommandsChanged() override { UpdatePlayerView(); }
    // A message box ("msgInform") over the window in front; it does not wait.
    void Inform(const std::string& text) override;
    // The open, favourite-name, import/export and details dialogs (UMainOpen.cpp); none waits.
    void AskAddress() override;
    void AskFile() override;
    void AskFavoriteName(const TFavorite& station) override;
    void ImportFavorites() override;
    void ExportStations(bool history) override;
    void ShowStationDetails() override;
    void CopyText(const std::string& text) override;
    // The "Station Details" window once opened, else null.
    [[nodiscard]] TfrmStationDetails* StationDetails() const { return frmStationDetails; }

    // Loads "update.db" from the configuration folder, or the built-in database, and shows its
    // root level.
    void LoadDatabase();
    void SetDarkMode(bool value);
    // Saves the settings; runs once, at the latest from the destructor.
    void FormDestroy();

    [[nodiscard]] TDBPlaylist* Network() const {
        return FDirectory ? &FDirectory->Network() : nullptr;
    }
    // The published station tree the other windows' browsers list; nullptr before the first
    // LoadDatabase.
    [[nodiscard]] std::shared_ptr<const TTreeSnapshots> StationTree() const {
        return FDirectory ? FDirectory->Tree().Snapshots() : nullptr;
    }
    [[nodiscard]] TPlaybackController& Player() { return *FPlayer; }
    [[nodiscard]] TMainVisuals& Visuals() { return *FVisuals; }
    [[nodiscard]] TDabControls& Dab() { return *FDab; }
    // Whether there is a DAB receiver; without one, asks for a tuner again (a stick plugged in
    // since the start), and the scanner menu follows. The menus call it as they open.
    bool RetryDab();
    // The "Recorder" window (menu "Recorder..."), made on first use.
    void ShowRecorder() override;
    [[nodiscard]] TfrmRecorder* Recorder() const { return frmRecorder; }
    // The map window (menu "Map"): shown or hidden; made on first use.
    void ToggleMap() override;
    [[nodiscard]] TfrmMap* MapForm() const { return FMapForm.get(); }
    [[nodiscard]] bool Initialized() const { return FInitialized; }
    [[nodiscard]] bool DarkMode() const { return FDarkMode; }
    [[nodiscard]] const TFavoriteList& Favorites() const { return FFavorites; }

    // Every command, from the menus, the toolbar, the keys, the other layouts, the tray and the
    // desktop's media interface, runs through this list; their enabled state comes from it.
    [[nodiscard]] TPlayerCommands& Commands() { return *FCommands; }
    [[nodiscard]] const TPlayerCommands& Commands() const { return *FCommands; }
    void RunCommand(TPlayerCommand command);
    // What every view of the player shows: the three layouts, the tray and the desktop.
    [[nodiscard]] TNowPlaying NowPlaying() const;
    // Plays an address (see TStartOptions::Address) as a station named after it; before the
    // first timer tick it is kept and played by that tick instead of the last station.
    void OpenAddress(const std::string& address);
    // Adds station to the background recordings (the station lists' menus and the recorder
    // window), telling the user when it cannot be or how it is recorded instead.
    void RecordInBackground(const TFavorite& station);
    // Volume 0..1, applied and saved like the slider's.
    void SetVolume(float volume);
    // The picture the player area shows: artist picture or station logo, or for a station
    // without a logo its generated picture (initials on a colour from its name); null for none.
    [[nodiscard]] const QPixmap& ShownPicture() const;

    // Hidden for good in screen-reader mode: showing it shows the plain window instead.
    void setVisible(bool visible) override;

    // Window layout: shows the main window, the mini player or the tile window and hides the
    // other two. Station, volume, titles and play state stay with this window and its player;
    // the window in front shows them. Nothing changes in screen-reader mode.
    void SetPlayerKind(TPlayerKind value);
    [[nodiscard]] TPlayerKind PlayerKind() const { return FLayout.PlayerKind(); }
    // The screen-reader switch connects here (TLayoutSwitch::SetScreenreaderQuery).
    [[nodiscard]] TLayoutSwitch& LayoutSwitch() { return FLayout; }
    [[nodiscard]] TfrmSmallPlayer* SmallPlayer() const { return FSmallPlayer.get(); }
    [[nodiscard]] TfrmTilePlayer* TilePlayer() const { return FTilePlayer.get(); }
    // The window of the active layout: this one, the mini player or the tile window. What
    // raises or hides "the window" from outside (tray, media keys) acts on this one.
    [[nodiscard]] QWidget& FrontWindow();

signals:
    // Something shown changed: labels, play state, picture or volume.
    void ViewChanged();
    // The preferences window saved these fields; whoever keeps a live copy of one reads it
    // again (the tray its two switches).
    void PreferencesApplied(const QStringList& changed);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window's part of the session's save: bounds, the other layouts and the visuals.
    void SaveWindowSettings(TPlayerSettings& settings, TIniFile& ini) const;
    void FormCreate();
    // The parts of FormCreate, in its order.
    QVBoxLayout* CreateCentralWidget();
    void ConnectPlayerEvents();
    void CreateFMPanel(QVBoxLayout* rows);
    void CreateLayoutWindows();
    void ApplySavedSettings();
    void StartTimers();
    // Accessible names and descriptions of the controls a screen reader reaches.
    void NameControls();
    void CompleteStartup();
    void BuildDevicesMenu();
    void RestoreDevice(int device);
    void SelectDevice(QAction* item);
    void CreateActions();
    void CreateMenus();
    // The Open, favourites-file and details actions in the menus (UMainOpen.cpp).
    void CreateOpenActions();
    // Drops onto every layout open what they bring; the open keys work in every layout.
    void InstallOpenTargets();
    void CreateToolbar();
    void CreatePlayerArea();
    void CreateStationPanel();
    void TranslateCaptions();
    void UpdateActions();
    void RebuildFavoriteMenus();
    void UpdateFavoriteChecks();
    void FillStationMenu(QMenu* menu, const TFavoriteList& list, QAction* before);
    // The window's part of the program's exit (TPlayerSession::Shutdown).
    void ShutdownStep(TShutdownStep step);
    void ArtistPictureArrived(const TArtistPictureRequest& song,
                              const std::vector<std::uint8_t>& bytes);
    void SetShowArtist(bool value);
    void ShowPicture();
    // Hands what this window shows to the other layouts that are visible.
    void UpdateLayoutViews();
    // The layout view of this kind; nullptr for the main window's own.
    [[nodiscard]] ILayoutView* LayoutView(TPlayerKind kind) const;
    void CreateVisuals();
    void tmrUpdateTimer();
    // Hands the search box's text to the directory (an empty text shows the root).
    void RunSearch();
    // A click on the map chose a city: its stations are listed.
    void MapCityChosen(const QString& name);
    void tbVolumeChange(int position);
    void tvMainItemClick(QTreeWidgetItem* item);
    // Right click on a station row: Play, Add to/Delete from favourites, Copy address.
    void ShowStationMenu(const QPoint& position);
    QAction* NewAction(const char* name, const QKeySequence& shortcut = {});
    // An action that runs command; its enabled state and check mark follow the command's.
    QAction* CommandAction(const char* name, TPlayerCommand command,
                           const QKeySequence& shortcut = {});
    void BindCommand(QAction* action, TPlayerCommand command);
    // Puts saved preferences into effect where this window keeps them live.
    void ApplyPreferences(const QStringList& changed);

    TStartOptions FOptions;
    TLanguageTable FLanguage;
    // The player without its windows; the members up to FDirectory are views of its parts.
    std::unique_ptr<TPlayerSession> FSession;
    IAudioEngine* FEngine;
    TAudioSetup& FAudioSetup;
    TPlaybackController* FPlayer;
    TPlayerCommands* FCommands;
    // The session's directory from LoadDatabase until the exit ends it.
    TStationDirectory* FDirectory = nullptr;
    std::vector<std::pair<QAction*, TPlayerCommand>> FCommandActions;
    TRecordControls* FRecordControls = nullptr;      // child QObject of this window
    TfrmRecorder* frmRecorder = nullptr;             // child window, made on first use
    TfrmStationDetails* frmStationDetails = nullptr; // child window, made on first use
    // Equalizer, renderer and plug-ins; ends before the engine.
    std::unique_ptr<TMainVisuals> FVisuals;
    // The DAB widgets over the session's receiver.
    std::unique_ptr<TDabControls> FDab;
    TLayoutSwitch& FLayout;
    // The layout was set since start-up; the saved one is no longer applied.
    bool FLayoutChosen = false;
    // Hidden until the layout asks for it; drives this window and its player. Before the
    // members it uses in its destructor would go.
    std::unique_ptr<TfrmSmallPlayer> FSmallPlayer;
    // The tile window and its view of this window (the view outlives the window).
    std::unique_ptr<ITilePlayerHost> FTileHost;
    std::unique_ptr<TfrmTilePlayer> FTilePlayer;
    // Every layout but this window, in the order they were made; SetPlayerKind shows the one
    // of the chosen kind.
    std::vector<ILayoutView*> FLayoutViews;
    QString FLogoDir;
    QPixmap FRadioBitmap;
    QPixmap FArtistBitmap;
    // The generated picture of the current station while it has no logo, and whose it is.
    static constexpr int kGeneratedPictureSide = 256;
    mutable QPixmap FGeneratedPicture;
    mutable std::string FGeneratedFor;
    bool FShowArtist = false;
    TFavoriteList& FFavorites;
    TfrmHistory* frmHistory = nullptr;
    bool FInitialized = false;
    bool FStartupComplete = false;
    bool FDestroyed = false;
    bool FDarkMode = false;
    bool FUpdatingVolume = false;
    QRect FWindowPosition;

    QTimer tmrUpdate;
    QTimer tmrStop;
    QTimer tmrSearch;
    // Drives the session's debounced save (single shot, restarted by every request).
    QTimer tmrSave;

    QWidget* FToolbar = nullptr;
    QWidget* FDeactivateTitleBar = nullptr;
    QToolButton* ptRewind = nullptr;
    QToolButton* ptplay = nullptr;
    QToolButton* ptPause = nullptr;
    QToolButton* ptStop = nullptr;
    QToolButton* ptForward = nullptr;
    QToolButton* ptRecord = nullptr;
    QLabel* lblRecordState = nullptr; // time and size while recording what plays
    QSlider* tbVolumeTop = nullptr;
    QToolButton* ptVolumeLow = nullptr;
    QToolButton* ptVolumeHigh = nullptr;
    QLineEdit* edSearch = nullptr;
    TScrollLabel* lbltbArtist = nullptr;
    TScrollLabel* lbltbTitle = nullptr;
    TNavigator* FNavigator = nullptr;
    QTreeWidget* tvMain = nullptr;
    TPlayerArea* FPlayerArea = nullptr;
    QWidget* FStationPanel = nullptr;
    TFMPanel* FMPanel = nullptr;
    TScrollLabel* lblStation = nullptr;
    TScrollLabel* lblTitle = nullptr;
    TScrollLabel* lblStationName = nullptr;
    QSlider* tbVolume = nullptr;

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
    QAction* actRecordInBackground = nullptr;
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
    QAction* actPreferences = nullptr;
    QPointer<TfrmPreferences> FPreferencesForm;
    QAction* actOpenAddress = nullptr;
    QAction* actOpenFile = nullptr;
    QAction* actNameFavorite = nullptr;
    QAction* actStationDetails = nullptr;
    // Last: the map window goes before the widgets its signals reach.
    std::unique_ptr<TfrmMap> FMapForm;
    // The window's listeners to the player's events. Last: they go before the parts they reach.
    std::vector<TListenerHandle> FPlayerListeners;
};
