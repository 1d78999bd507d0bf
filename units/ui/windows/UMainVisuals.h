#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QObject>

#include "core/ULifetime.h"
#include "engine/UAudioEngine.h"
#include "visuals/UEqualizer.h"
#include "visuals/URenderVisuals.h"
#include "visuals/USonique.h"

class TfrmEqualizer;
class TIniFile;
class TPluginProcessRunner;
class TPlayerArea;
class QWidget;

// The main window's sound and pictures: the equalizer state and its window, the renderer and
// its "Spectrum" menu with the plug-in items, and the frames shown in the player area. Owned by
// TfrmMain; UI thread only. The "Visuals" folder is scanned on a worker thread with a helper
// of its own: the plug-in items (and greyed items for libraries that failed) join the menu when
// it is done, and a plug-in chosen in the settings is started then.
class TMainVisuals : public QObject {
    Q_OBJECT
public:
    // The window's actions and menu this class drives (the window creates and names them).
    struct TActions {
        QAction* NoSpectrum = nullptr;
        QAction* WaveForm = nullptr;
        QAction* FFT = nullptr;
        QAction* Logarithmic = nullptr;
        QAction* ThreeD = nullptr;
        QAction* Fluid = nullptr;
        QAction* Equalizer = nullptr;
        QMenu* Spectrum = nullptr;
    };

    // playingChannel answers the playing channel (0 when playback is not running);
    // modeChanged runs after each mode change: the window repaints its coloured background for
    // tspNone and uses light text over a visual.
    TMainVisuals(IAudioEngine* engine, TPlayerArea& area, TActions actions,
                 std::function<TEngineHandle()> playingChannel,
                 std::function<void(TSpectrum)> modeChanged, QWidget* window);
    // Detaches the frame handler first, then stops the renderer.
    ~TMainVisuals() override;

    // The equalizer window (the command "Equalizer").
    void ShowEqualizer();
    // Every newly opened channel: the renderer reads it and the equalizer is rebuilt on it.
    void ChannelOpened(TEngineHandle channel);

    [[nodiscard]] TSpectrum SpectrumMode() const;
    void SetSpectrumMode(TSpectrum value);

    [[nodiscard]] TEqualizerState& Equalizer() { return FEqualizer; }
    [[nodiscard]] TRenderVisuals& Renderer() { return *FRenderer; }
    [[nodiscard]] TSonique& Sonique() { return *FSonique; }
    [[nodiscard]] TfrmEqualizer* EqualizerWindow() const { return frmEqualizer; }

    void LoadSettings(TIniFile& ini);
    void SaveSettings(TIniFile& ini) const;
    // At shutdown: the plug-in scan is stopped, the equalizer's effects go, the renderer stops.
    void Shutdown();
    // The plug-in scan has finished and its items are in the menu.
    [[nodiscard]] bool PluginsScanned() const { return FScanned; }

private:
    void CheckSpectrumItem(QAction* item);
    void PluginsFound(TPluginScan scan);
    void SelectPlugin(const std::string& name);
    void PluginFailed(const std::string& name, const std::string& why);
    void StopScan();
    void VisualsUpdated(std::span<const std::uint8_t> data, std::int32_t width, std::int32_t height,
                        std::int32_t pitch);

    TPlayerArea& FArea;
    TActions FActions;
    std::function<void(TSpectrum)> FModeChanged;
    TEqualizerState FEqualizer;
    std::shared_ptr<TSonique> FSonique;
    QActionGroup* FGroup = nullptr;
    TfrmEqualizer* frmEqualizer = nullptr;
    std::shared_ptr<TPluginProcessRunner> FScanRunner;
    std::atomic<bool> FScanStop{false};
    std::thread FScan;
    bool FScanned = false;
    // A plug-in chosen in the settings, started once the scan found it.
    std::optional<std::string> FPendingPlugin;
    std::unique_ptr<TRenderVisuals> FRenderer; // stopped and joined before the fields above
    TLifetime FLifetime;                       // last: ends first
};
