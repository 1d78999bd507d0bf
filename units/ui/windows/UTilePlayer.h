#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractSlider>
#include <QPixmap>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include "core/ULanguage.h"
#include "core/UTypes.h"
#include "directory/UTreeSnapshots.h"
#include "directory/UVirtualTree.h"
#include "player/ULayoutSwitch.h"
#include "player/UPlayerCommands.h"
#include "player/UStationList.h"
#include "ui/controls/UVolumeStrip.h"
#include "ui/windows/ULayoutView.h"
#include "ui/windows/URecordControls.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPropertyAnimation;
class QScrollArea;
class QTimer;
class QToolButton;
class TDBPlaylist;
class TFavButton;
class TStationBrowser;
class TIniFile;
class TMetroGrid;

// What the tile window asks of the main window. The tile window plays nothing itself: every
// action goes through here. UI thread only.
class ITilePlayerHost {
public:
    virtual ~ITilePlayerHost() = default;

    // The main window's published station tree, which the tile window's browser lists.
    [[nodiscard]] virtual std::shared_ptr<const TTreeSnapshots> StationTree() = 0;
    // Host of the Shoutcast tune-in service of the main window's browser.
    [[nodiscard]] virtual std::string ShoutcastHost() = 0;
    // Host of the station-database server that serves logos; empty: cached logos only.
    [[nodiscard]] virtual std::string LogoServer() = 0;
    [[nodiscard]] virtual std::vector<TFavorite> Favorites() = 0;
    // The station selection of the main window (a directory entry or a favourite).
    virtual void SelectStation(const TNetworkItem& station, bool fromBrowser) = 0;
    // The program's command list: the tile window's buttons and menu run its commands and show
    // their check marks.
    virtual void RunCommand(TPlayerCommand command) = 0;
    [[nodiscard]] virtual TPlayerCommandState CommandState(TPlayerCommand command) = 0;
    // Whether the DAB scanner can be offered; without a tuner, asks again (a stick plugged in
    // since), as the main window's menu does when it opens.
    [[nodiscard]] virtual bool HasDabTuner() = 0;
    // Scans a DAB band plan by its name ("Europe TDAB", ...).
    virtual void ScanDabBand(std::string_view planName) = 0;
    // Sets the main window's volume slider (0..1); the main window then calls back SetVolume.
    virtual void SetVolumeSlider(float volume) = 0;
    [[nodiscard]] virtual QRect MainWindowBounds() = 0;
    // Recording what plays, for the time and size beside the record button.
    [[nodiscard]] virtual TRecordStatus RecordStatus() { return {}; }
};

// The captions the search field suggests for text: every caption of the tree (depth-first from
// root) that holds the trimmed text in any case, once each, sorted; none below 3 characters.
[[nodiscard]] std::vector<std::string> SearchSuggestions(const TVirtualNode* root,
                                                         std::string_view text);

// The tile layout: the favourites and the station directory as two grids of tiles in a
// horizontal strip, a now-playing strip with transport and volume, a slide-in command menu, a
// search panel with suggestions and the DAB scanner panel. Made for touch screens. The station
// grid is a view of the list model (TStationList) over a browser of the window's own; the title
// shows the level walked. UI thread.
class TfrmTilePlayer : public QWidget, public ILayoutView, private IStationListView {
    Q_OBJECT
public:
    // host outlives the window.
    explicit TfrmTilePlayer(ITilePlayerHost& host, QWidget* parent = nullptr);
    ~TfrmTilePlayer() override;

    // Tiles shown of a folder or a search: each is a widget with a picture, so a folder of
    // thousands of stations is shown by its first ones (a search finds the others).
    static constexpr std::size_t kMaxTiles = 1000;

    // From the main window's view refresh: what plays and the picture shown for it.
    void UpdateView(const TNowPlaying& now, const QPixmap& bitmap);
    // Volume 0..1, from the main window's slider.
    void SetVolume(float value);
    [[nodiscard]] float Volume() const { return FVolume; }
    // Connects the window's browser to the main window's station tree and shows the root of
    // the newest snapshot. At first show and after a new tree was published.
    void LoadDatabase();
    void UpdateScannerView(bool visible, const std::string& caption, int progress);
    void SetFullscreen(bool value);
    [[nodiscard]] bool Fullscreen() const { return FFullscreen; }
    [[nodiscard]] QRect LastRect() const { return FLastRect; }
    // Check marks of "Fullscreen" and "Split".
    void UpdateMenuItems();
    [[nodiscard]] bool ShowFavorites() const;
    void RebuildFavoriteTiles();

    // Section "MetroPlayer": bounds, then full screen (when start-up completes) ...
    void ReadSettings(const TIniFile& ini);
    // ... and at shutdown (the bounds before full screen while in full screen).
    void WriteSettings(TIniFile& ini) const;

    // ILayoutView: the picture the main window shows, the volume and the menu's check marks.
    [[nodiscard]] TPlayerKind LayoutKind() const override { return TPlayerKind::pkTilePlayer; }
    [[nodiscard]] QWidget& LayoutWindow() override { return *this; }
    void CommandsChanged(const TPlayerCommands& commands) override;
    void ShowNowPlaying(const TNowPlaying& now, const TLayoutPictures& pictures) override {
        UpdateView(now, pictures.Shown);
        SetVolume(now.Volume);
        UpdateMenuItems();
    }
    void TreeChanged() override {
        if (Network() != nullptr) {
            LoadDatabase();
        }
    }
    void ReadLayoutSettings(const TIniFile& ini) override { ReadSettings(ini); }
    void WriteLayoutSettings(TIniFile& ini) const override { WriteSettings(ini); }

    [[nodiscard]] TMetroGrid& StationGrid() const { return *FGrid; }
    [[nodiscard]] TMetroGrid& FavoriteGrid() const { return *FFavGrid; }
    // The browser; nullptr before the first show.
    [[nodiscard]] TDBPlaylist* Network() const;
    [[nodiscard]] const QStringList& Breadcrumbs() const { return FList; }
    [[nodiscard]] bool MenuShown() const { return FMenuShown; }
    [[nodiscard]] bool SearchShown() const;

    // Navigation, also for the title click and the back arrow.
    void GoBack();
    void ToggleMenu();
    void ToggleSearch();
    // Runs the search of the search field and closes the panel.
    void RunSearch();
    // Refreshes the suggestions for the search field's text.
    void UpdateSuggestions();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void CreateTopBar(QWidget* parent);
    void CreateStrip(QWidget* parent);
    void CreateNowPlaying(QWidget* parent);
    void CreateMenu();
    void CreateSearch();
    void CreateScanner(QWidget* parent);
    // IStationListView: the station grid, the levels walked as the title.
    void ShowStationRows(const std::string& header, const std::vector<TStationRow>& rows) override;
    void NavigatorAdd(const std::string& caption) override;
    void NavigatorGoBack(int index) override;
    [[nodiscard]] int NavigatorCount() const override;
    void ShowLevel(bool isRoot) override;
    void GridSelect(TMetroGrid& grid, int index);
    void MenuItemClick(QListWidgetItem* item);
    void DabBandClick(QListWidgetItem* item);
    // Shows the "DAB Scanner" item only while there is a tuner (asked each time the menu opens).
    void UpdateDabItem();
    void FavButtonChecked();
    void ApplyItemSize(TMetroGrid& grid, int gridHeight);
    void PlaceOverlays();
    void UpdateRecordIcon();
    // The speaker, crossed out while muted.
    void UpdateMuteIcon();

    ITilePlayerHost& FHost;
    TLanguageTable FLanguage;
    bool FAllowEffects = true;
    std::unique_ptr<TStationBrowser> FBrowser;
    QStringList FList;
    float FVolume = 0;
    TFavButton* FFavButton = nullptr;
    bool FFullscreen = false;
    QRect FLastRect;
    TMetroGrid* FGrid = nullptr;
    TMetroGrid* FFavGrid = nullptr;
    bool FMenuShown = false;
    bool FRecording = false;
    // The speaker shows crossed out only while muted; -1 before the first look.
    int FMutedShown = -1;
    // The background picture at the window's size.
    QPixmap FBackground;

    QWidget* pnlTop = nullptr;
    QToolButton* btnBack = nullptr;
    QLabel* lblCaption = nullptr;
    QToolButton* btnMenu = nullptr;
    QToolButton* btnSearch = nullptr;
    QScrollArea* scrTiles = nullptr;
    QWidget* colFavorites = nullptr;
    QWidget* colStations = nullptr;
    QLabel* lblFavorites = nullptr;
    QLabel* lblStations = nullptr;
    QWidget* pnlNowPlaying = nullptr;
    QLabel* imgPicture = nullptr;
    QLabel* lblStation = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblArtist = nullptr;
    QToolButton* btnPrevious = nullptr;
    QToolButton* btnPlay = nullptr;
    QToolButton* btnPause = nullptr;
    QToolButton* btnStop = nullptr;
    QToolButton* btnNext = nullptr;
    QToolButton* btnMute = nullptr;
    QToolButton* btnRecord = nullptr;
    QLabel* lblRecordState = nullptr; // time and size while recording what plays
    QTimer* FRecordTick = nullptr;
    TVolumeStrip* pnlVolume = nullptr;
    QWidget* pnlMenu = nullptr;
    QListWidget* lstMenu = nullptr;
    QListWidget* lstDabBands = nullptr;
    QPropertyAnimation* FMenuAnimation = nullptr;
    QWidget* pnlOverlay = nullptr;
    QWidget* pnlSearch = nullptr;
    QLineEdit* edSearch = nullptr;
    QToolButton* btnSearchGo = nullptr;
    QListWidget* lstSuggestions = nullptr;
    QWidget* pnlScanner = nullptr;
    QLabel* lblScanner = nullptr;
    QProgressBar* prgScanner = nullptr;
};
