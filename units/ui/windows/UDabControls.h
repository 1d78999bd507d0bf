#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QProgressBar>
#include <QTreeWidget>
#include <QWidget>

#include "core/ULanguage.h"
#include "dab/UTunerSettings.h"
#include "player/UDabPlayback.h"

class TPlaybackController;
class IPlayerView;
class IVirtualTree;
class TStationDirectory;
class TDBPlaylist;

// The signal indicator: a small filled circle in the colour of the signal quality.
class TSignalIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit TSignalIndicator(QWidget* parent);
    void SetColor(std::uint32_t argb);
    [[nodiscard]] std::uint32_t Color() const { return FColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::uint32_t FColor = 0xF0E0E0E0;
};

// The main window's DAB parts: the "DAB Scanner" menu and its scan panel, the "DAB Radio"
// folder, the signal indicator and the label as title, over the player's TDabPlayback. Without
// a tuner (or with a tuner that has no source) the menu stays disabled and nothing else happens.
// UI thread.
class TDabControls final : public QObject {
    Q_OBJECT
public:
    // The widgets belong to the window and outlive this object; the window puts Panel() and
    // Signal() into its layouts.
    TDabControls(QWidget* window, TPlaybackController& player, IPlayerView& view, QMenu* mnuScanner,
                 QTreeWidget* tvMain, const TLanguageTable& language);
    ~TDabControls() override;

    [[nodiscard]] QWidget* Panel() const { return rectScanner; }
    [[nodiscard]] QWidget* Signal() const { return pthSignal; }
    [[nodiscard]] bool Available() const { return FDab != nullptr; }
    [[nodiscard]] TDabPlayback* Dab() const { return FDab.get(); }

    // While the station database loads, before it is listed: the service list is read and
    // the "DAB Radio" folder added to tree.
    void AddFolderTo(IVirtualTree& tree);
    // After the station database was (re)loaded: the menu, and the directory for later scans.
    void DatabaseLoaded(TStationDirectory& directory);
    // The window's one-second tick: signal indicator and label.
    void Tick();
    // Scans a band plan by its name ("Europe TDAB", ...).
    void ScanBand(std::string_view planName);
    // The slideshow picture shown in place of the logo (in the cache folder); empty when none.
    [[nodiscard]] const std::string& SlideFile() const { return FSlideFile; }
    // Shutdown: ends a scan and an open in progress.
    void Shutdown();
    // Another browser that walks the same station tree on its thread (the mini player's):
    // a scan edits the tree under its lock too, then onEdited runs. Either may give nothing.
    void SetSharedBrowser(std::function<TDBPlaylist*()> browser, std::function<void()> onEdited) {
        FSharedBrowser = std::move(browser);
        FOnEdited = std::move(onEdited);
    }

private:
    void ScanProgress(const TScanProgress& progress);
    void ScanDone(const TDabServiceList& list);
    void UpdateFolder(const std::vector<std::string>& captions);
    void ShowRootLevel();

    void ShowSlide();

    TPlaybackController& FPlayer;
    IPlayerView& FView;
    std::uint64_t FSlideNumber = 0;
    std::string FSlideFile;
    QMenu* mnuScanner;
    QTreeWidget* tvMain;
    std::string FScannerString;
    std::optional<TTunerSettings> FTunerSettings;
    TStationDirectory* FDirectory = nullptr;
    std::function<TDBPlaylist*()> FSharedBrowser;
    std::function<void()> FOnEdited;
    QWidget* rectScanner = nullptr;
    QLabel* lblScanner = nullptr;
    QProgressBar* pbProgress = nullptr;
    QLabel* lblProgress = nullptr;
    TSignalIndicator* pthSignal = nullptr;
    std::unique_ptr<TDabPlayback> FDab;
};
