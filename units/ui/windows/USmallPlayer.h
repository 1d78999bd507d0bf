#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QAbstractSlider>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include "core/ULanguage.h"
#include "player/ULayoutSwitch.h"
#include "player/UStationList.h"
#include "ui/controls/UVolumeStrip.h"
#include "ui/windows/ULayoutView.h"

class QLabel;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDBPlaylist;
class TFavButton;
class TStationBrowser;
class TScrollLabel;
class TfrmMain;

// The lists the mini player folds out.
enum class TCurrentList : std::uint8_t { clStations, clFavorites, clHistory };

// The second window layout: a small window with the now-playing area over a blurred picture of
// the station or artist, transport and volume, and a fold-out list of the station directory, the
// favourites or the recently played stations. It plays nothing itself: every action goes to the
// main window, whose changes come back through UpdateView and SetVolume.
//
// Made hidden with the main window, shown when the layout becomes the mini player. Owns a
// browser of its own over the main window's published station tree from the first show to its
// destruction; the Stations tab is a view of that browser's list model (TStationList), the
// other tabs list the favourites and the history. UI thread only.
class TfrmSmallPlayer : public QWidget, public ILayoutView, private IStationListView {
    Q_OBJECT
    Q_PROPERTY(int ClientHeight READ ClientHeight WRITE SetClientHeight)
public:
    static constexpr int kWidth = 395;
    static constexpr int kTopHeight = 230;
    static constexpr int kListHeight = 305;
    static constexpr int kFoldMs = 200;
    static constexpr std::uint64_t kClickFilterMs = TClickFilter::kClickFilterMs;

    TfrmSmallPlayer(TfrmMain& main, const TLanguageTable& language);
    ~TfrmSmallPlayer() override;

    // From the main window whenever what it shows changes. picture: the artist picture or the
    // station logo; null for none.
    void UpdateView(const TNowPlaying& now, const QPixmap& picture);
    // The volume 0..1 as the main window's slider has it.
    void SetVolume(float volume);
    [[nodiscard]] float Volume() const { return FVolume; }
    // (Re)connects the browser to the main window's station tree and lists the root of the
    // newest snapshot.
    void LoadDatabase();
    // Stops the browser; the window stays. Runs before the main window's workers are waited for.
    void Shutdown();

    // ILayoutView: the artist picture while there is one, else the station logo; only the
    // position is kept in the settings (the size is the window's own).
    [[nodiscard]] TPlayerKind LayoutKind() const override { return TPlayerKind::pkMiniPlayer; }
    [[nodiscard]] QWidget& LayoutWindow() override { return *this; }
    void CommandsChanged(const TPlayerCommands& commands) override;
    void ShowNowPlaying(const TNowPlaying& now, const TLayoutPictures& pictures) override;
    void TreeChanged() override;
    void ReadLayoutSettings(const TIniFile& ini) override;
    void WriteLayoutSettings(TIniFile& ini) const override;
    void ShutdownLayout() override { Shutdown(); }

    void SetCurrentList(TCurrentList value);
    [[nodiscard]] TCurrentList CurrentList() const { return FCurrentList; }
    void RefillList();
    // Folds or unfolds; animated when animate, else at once.
    void layStationSelectorClick(bool animate);
    [[nodiscard]] bool Folded() const { return ClientHeight() == kTopHeight; }
    [[nodiscard]] bool Animating() const;

    [[nodiscard]] int ClientHeight() const { return height(); }
    void SetClientHeight(int value);
    // The composed background of the top area, for tests and screenshots.
    [[nodiscard]] const QPixmap& Background() const { return FBackground; }
    // The browser; nullptr before the first show.
    [[nodiscard]] TDBPlaylist* Network() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void CreateHeader(QWidget* top);
    void CreateNowPlaying(QWidget* top);
    void CreateTabs();
    void AddGlow(QWidget* widget);
    void PaintBackground(const QPixmap& picture);
    void lvMainItemClick(QTreeWidgetItem* item);
    // Right click on a station row: Record in Background.
    void ShowStationMenu(const QPoint& position);
    void StationSelected(const TShownStations& shown);
    void FillRows(const std::vector<TStationRow>& rows);
    // The Favorites and History tabs mark the row of the station that plays.
    void MarkPlayingRow();

    // IStationListView: the Stations tab; the mini player has no breadcrumb bar.
    void ShowStationRows(const std::string& header, const std::vector<TStationRow>& rows) override;
    void NavigatorAdd(const std::string&) override {}
    void NavigatorGoBack(int) override {}
    [[nodiscard]] int NavigatorCount() const override { return 0; }
    void FavButtonChecked();
    void ShowTabs();

    TfrmMain& FMain;
    TLanguageTable FLanguage;
    std::unique_ptr<TStationBrowser> FBrowser;
    TCurrentList FCurrentList = TCurrentList::clStations;
    float FVolume = 0.0F;
    bool FAllowEffects = true;
    // One filter for the rows of all three tabs.
    TClickFilter FClicks;
    QPropertyAnimation FFold;
    // The picture the background was last made from, to blur only when it changes.
    qint64 FBackgroundKey = -1;
    qint64 FPictureKey = -1;
    QPixmap FBackground;
    QPixmap FClouds;
    TNowPlaying FNow;

    QWidget* rectTop = nullptr;
    QLabel* imgBackground = nullptr;
    QWidget* rectHeader = nullptr;
    QToolButton* lblHeader = nullptr;
    QToolButton* btnDefaultView = nullptr;
    QLabel* imgPicture = nullptr;
    TScrollLabel* lblStation = nullptr;
    TScrollLabel* lblTitle = nullptr;
    TScrollLabel* lblArtist = nullptr;
    TFavButton* FFavButton = nullptr;
    QToolButton* btnPrevious = nullptr;
    QToolButton* btnPlay = nullptr;
    QToolButton* btnPause = nullptr;
    QToolButton* btnStop = nullptr;
    QToolButton* btnNext = nullptr;
    QToolButton* btnMute = nullptr;
    TVolumeStrip* rectVolume = nullptr;
    QToolButton* layStationSelector = nullptr;
    QToolButton* tabFavorites = nullptr;
    QToolButton* tabStations = nullptr;
    QToolButton* tabHistory = nullptr;
    QWidget* rectTabBar = nullptr;
    QTreeWidget* lvMain = nullptr;
};
