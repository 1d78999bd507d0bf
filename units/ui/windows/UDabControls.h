#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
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
// folder, the signal indicator and the label as title, over the session's TDabPlayback. Without
// a tuner (or with a tuner that has no source) the menu stays disabled and nothing else happens.
// UI thread.
class TDabControls final : public QObject {
    Q_OBJECT
public:
    // The widgets belong to the window and outlive this object; the window puts Panel() and
    // Signal() into its layouts.
    // dab: the session's receiver (null without a tuner), which outlives this object.
    TDabControls(QWidget* window, TPlaybackController& player, IPlayerView& view, TDabPlayback* dab,
                 const std::optional<TTunerSettings>& tunerSettings, QMenu* mnuScanner,
                 QTreeWidget* tvMain, const TLanguageTable& language);
    ~TDabControls() override;

    [[nodiscard]] QWidget* Panel() const { return rectScanner; }
    [[nodiscard]] QWidget* Signal() const { return pthSignal; }
    [[nodiscard]] bool Available() const { return FDab != nullptr; }
    // The receiver of a tuner that came later (a stick plugged in after the start); the menu
    // follows once the station database is loaded.
    void Attach(TDabPlayback* dab, const std::optional<TTunerSettings>& tunerSettings);
    [[nodiscard]] TDabPlayback* Dab() const { return FDab; }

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
    // Runs after a scan published the tree with its new "DAB Radio" folder: the other
    // windows' browsers list the new tree from their next rebuild on.
    void SetOnFolderChanged(std::function<void()> onChanged) { FOnEdited = std::move(onChanged); }
    // Hears what the scan panel shows, for the other layouts' scan panels: shown or hidden, the
    // text (lines parted by '\r') and the percentage done.
    using TOnScanShown = std::function<void(bool visible, const std::string& text, int percent)>;
    void SetOnScanShown(TOnScanShown onShown) { FOnScanShown = std::move(onShown); }

private:
    void ScanProgress(const TScanProgress& progress);
    void ScanDone(const TDabServiceList& list);
    void HideScanner();
    void UpdateFolder(const TDabServiceList& list);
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
    std::function<void()> FOnEdited;
    TOnScanShown FOnScanShown;
    QWidget* rectScanner = nullptr;
    QLabel* lblScanner = nullptr;
    QProgressBar* pbProgress = nullptr;
    QLabel* lblProgress = nullptr;
    TSignalIndicator* pthSignal = nullptr;
    TDabPlayback* FDab;
};
