/*
 * Drives the main window's spectrum visuals and equalizer. TRenderVisuals renders frames that
 * VisualsUpdated draws into the player area, and TSonique runs visual plug-ins through a helper
 * process. At construction a background thread scans the Visuals folder for .svp plug-ins and
 * posts its result back, and PluginsFound then adds menu items and applies any plug-in choice that
 * LoadSettings had to hold back. Built-in modes and plug-ins share one exclusive action group and
 * are told apart by their data tag. After Shutdown, which the destructor also runs, SpectrumMode
 * reports none and mode changes do nothing.
 */
#include "ui/windows/UMainVisuals.h"

#include <filesystem>

#include <QImage>
#include <QMessageBox>
#include <QWidget>

#include "core/UIniFile.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "core/UUiThread.h"
#include "ui/controls/UPlayerArea.h"
#include "ui/windows/UEqualizerForm.h"
#include "visuals/platform/UPluginProcess.h"

namespace {

// Every frame the renderer is asked for has this size, and SetSpectrumMode fills its blank frame
// at the same size.
constexpr std::int32_t kRenderWidth = 736;
constexpr std::int32_t kRenderHeight = 254;
constexpr std::uint32_t kRenderDelayMs = 25;
// Tags below this are TSpectrum values cast to int; plug-in i gets 100 + i, so plug-in 2 carries
// 102. This holds only while every TSpectrum value stays below 100.
constexpr int kPluginTagBase = 100;

// Where the plug-in helper and the "Visuals" folder live: beside the program in a build tree,
// in the program's private folder once installed.
std::filesystem::path VisualsHome(const std::filesystem::path& programDir) {
    // The error_code overloads make a missing or unreadable path yield false instead of throwing.
    std::error_code error;
    if (std::filesystem::exists(programDir / "tunelark-visual-host", error)) {
        return programDir;
    }
#ifdef TUNELARK_PRIVATE_FROM_BIN
    return (programDir / TUNELARK_PRIVATE_FROM_BIN).lexically_normal();
#else
    return programDir;
#endif
}

} // namespace

TMainVisuals::TMainVisuals(IAudioEngine* engine, TPlayerArea& area, TActions actions,
                           std::function<TEngineHandle()> playingChannel,
                           std::function<void(TSpectrum)> modeChanged, QWidget* window)
    : QObject(window), FArea(area), FActions(actions), FModeChanged(std::move(modeChanged)),
      FEqualizer(engine, std::move(playingChannel)) {
    FRenderer = std::make_unique<TRenderVisuals>(engine, UiThread(), kRenderWidth, kRenderHeight,
                                                 kRenderDelayMs);
    FRenderer->SetOnUpdate([this](const TRenderVisuals&, std::span<const std::uint8_t> data,
                                  std::int32_t width, std::int32_t height, std::int32_t pitch) {
        VisualsUpdated(data, width, height, pitch);
    });

    const std::filesystem::path home = VisualsHome(GetProgramDir());
    FSonique = std::make_shared<TSonique>(
        engine, std::make_shared<TPluginProcessRunner>(home / "tunelark-visual-host"),
        GetConfigFile("audiovis.ini", true));
    // The host calls this with its lock held, possibly on the UI thread itself: always posted.
    FSonique->SetOnFailed(
        [this, token = FLifetime.Token()](const std::string& name, const std::string& why) {
            // The token comes from FLifetime, which the destructor ends before anything else.
            token.Post([this, name, why] { PluginFailed(name, why); });
        });
    FRenderer->SetPlugin(FSonique);
    // A plug-in may hang or crash while asked for its name: never on this thread.
    FScanRunner = std::make_shared<TPluginProcessRunner>(home / "tunelark-visual-host");
    FScan = std::thread([this, runner = FScanRunner, folder = home / "Visuals",
                         token = FLifetime.Token()] {
        // FScanStop is passed by address so StopScan can end the scan early; the result is moved
        // and posted back under the lifetime token.
        TPluginScan scan = ScanPluginFolder(*runner, folder, ".svp", kPluginScanTime, &FScanStop);
        token.PostValue(std::move(scan),
                        [this](TPluginScan found) { PluginsFound(std::move(found)); });
    });

    FGroup = new QActionGroup(this);
    FGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    const std::pair<QAction*, TSpectrum> modes[] = {
        {FActions.NoSpectrum, TSpectrum::tspNone},
        {FActions.WaveForm, TSpectrum::tspWaveform},
        {FActions.FFT, TSpectrum::tspFFT},
        {FActions.Logarithmic, TSpectrum::tspLogarithmic},
        {FActions.ThreeD, TSpectrum::tsp3d},
        {FActions.Fluid, TSpectrum::tspFluid}};
    for (const auto& [action, mode] : modes) {
        action->setEnabled(true);
        action->setCheckable(true);
        action->setData(static_cast<int>(mode));
        FGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, mode = mode] { SetSpectrumMode(mode); });
    }
    // None starts checked; LoadSettings may switch to a stored mode afterwards.
    FActions.NoSpectrum->setChecked(true);

    frmEqualizer = new TfrmEqualizer(FEqualizer, window);
    FActions.Equalizer->setEnabled(true);
}

void TMainVisuals::ShowEqualizer() {
    frmEqualizer->show();
    frmEqualizer->raise();
    frmEqualizer->activateWindow();
}

TMainVisuals::~TMainVisuals() {
    FLifetime.End();
    Shutdown();
}

// Returns at once when the thread was already joined, so both PluginsFound and Shutdown can call
// this.
void TMainVisuals::StopScan() {
    if (!FScan.joinable()) {
        return;
    }
    // The helper is killed, so a library that hangs while asked does not hold the join.
    FScanStop = true;
    FScanRunner->Abort();
    FScan.join();
}

void TMainVisuals::PluginsFound(TPluginScan scan) {
    StopScan(); // already done: only joins
    FScanRunner.reset();
    // Only plug-ins added by this call get items: with 2 already known, the loop starts at index
    // 2.
    const std::int32_t first = FSonique->Count();
    FSonique->AddPlugins(scan.Found);
    // One item per plug-in, after "Fluid Dynamics"; each new one goes above the earlier ones.
    for (std::int32_t i = first; i < FSonique->Count(); ++i) {
        auto* item = new QAction(QString::fromStdString(FSonique->Plugin(i)), FActions.Spectrum);
        item->setObjectName(QString("mnuSonique%1").arg(i));
        item->setCheckable(true);
        item->setData(kPluginTagBase + i);
        FGroup->addAction(item);
        const auto existing = FActions.Spectrum->actions();
        // When the menu holds five actions or fewer, nullptr appends the item at the end.
        FActions.Spectrum->insertAction(existing.size() > 5 ? existing[5] : nullptr, item);
        connect(item, &QAction::triggered, this, [this, i, item] {
            FSonique->SetSelected(i);
            SetSpectrumMode(TSpectrum::tspSonique);
            // Needed because SetSpectrumMode returns early when the mode is already a plug-in, and
            // leaves plug-in items unchecked and unchanged otherwise, so switching between two
            // plug-ins would leave the old one checked.
            CheckSpectrumItem(item);
        });
    }
    // Libraries that did not load are listed greyed, with the reason, below the plug-ins.
    if (!scan.Complete) {
        scan.Failed.emplace_back("Visuals",
                                 "not all plug-ins were looked at (too many, or too slow)");
    }
    QAction* separator = nullptr;
    for (const QAction* action : FActions.Spectrum->actions()) {
        if (action->isSeparator()) {
            separator = const_cast<QAction*>(action);
            break;
        }
    }
    std::int32_t index = 0;
    for (const auto& [library, why] : scan.Failed) {
        auto* item = new QAction(QString::fromStdString(library.filename().string() + ": " + why),
                                 FActions.Spectrum);
        item->setObjectName(QString("mnuSoniqueFailed%1").arg(index++));
        item->setEnabled(false);
        // Inserted above the first separator, or at the end when there is none; these items are
        // not in FGroup and carry no tag.
        FActions.Spectrum->insertAction(separator, item);
    }
    // From now on LoadSettings selects a stored plug-in at once instead of holding it back.
    FScanned = true;
    if (FPendingPlugin) {
        const std::string name = std::move(*FPendingPlugin);
        // Cleared before SelectPlugin, so a name no item matches leaves nothing pending and the
        // visuals as they were.
        FPendingPlugin.reset();
        SelectPlugin(name);
    }
}

void TMainVisuals::SelectPlugin(const std::string& name) {
    // Matches by plug-in name; the first match wins, and items tagged below 100 are skipped.
    for (QAction* action : FGroup->actions()) {
        const int tag = action->data().toInt();
        if (tag >= kPluginTagBase && FSonique->Plugin(tag - kPluginTagBase) == name) {
            action->trigger();
            return;
        }
    }
}

void TMainVisuals::PluginFailed(const std::string& name, const std::string& why) {
    // Visuals are turned off only when a plug-in is what is showing; a failure reported afterwards
    // just shows the message.
    if (SpectrumMode() == TSpectrum::tspSonique) {
        SetSpectrumMode(TSpectrum::tspNone);
    }
    // Shown without blocking and parented to the window given to the constructor; qobject_cast
    // yields null if that parent is not a widget.
    auto* box = new QMessageBox(QMessageBox::Warning, "Visuals",
                                "The visual plug-in \"" + QString::fromStdString(name) +
                                    "\" stopped: " + QString::fromStdString(why) + ".",
                                QMessageBox::Ok, qobject_cast<QWidget*>(parent()));
    box->setObjectName("msgVisualPluginFailed");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TMainVisuals::Shutdown() {
    StopScan();
    if (!FRenderer) {
        return;
    }
    // The update callback is cleared before the renderer goes, so no frame reaches VisualsUpdated
    // during teardown; a second call finds FRenderer empty and stops after StopScan.
    FRenderer->SetOnUpdate({});
    FEqualizer.Release();
    FRenderer.reset();
}

void TMainVisuals::ChannelOpened(TEngineHandle channel) {
    if (FRenderer) {
        FRenderer->SetChannel(channel);
    }
    // Applied even after Shutdown, when there is no renderer.
    FEqualizer.ApplyEqualizer(channel);
}

TSpectrum TMainVisuals::SpectrumMode() const {
    return FRenderer ? FRenderer->VisualMode() : TSpectrum::tspNone;
}

void TMainVisuals::SetSpectrumMode(TSpectrum value) {
    // Reset even when the mode is unchanged, so any explicit choice cancels the stored plug-in.
    FPendingPlugin.reset(); // a choice made now replaces the one waiting for the scan
    if (!FRenderer || value == FRenderer->VisualMode()) {
        return;
    }
    FRenderer->SetVisualMode(value);
    for (QAction* action : FGroup->actions()) {
        const int tag = action->data().toInt();
        // Built-in items follow the new mode, and plug-in items are cleared unless a plug-in mode
        // is chosen; the plug-in's own handler checks it.
        if (tag < kPluginTagBase) {
            action->setChecked(tag == static_cast<int>(value));
        } else if (value != TSpectrum::tspSonique) {
            action->setChecked(false);
        }
    }
    // None clears the area; any other mode shows a blank frame of kEmptyFrameColor until the
    // renderer delivers one.
    if (value == TSpectrum::tspNone) {
        FArea.SetVisualFrame(QImage());
    } else {
        QImage empty(kRenderWidth, kRenderHeight, QImage::Format_ARGB32);
        empty.fill(QColor::fromRgba(kEmptyFrameColor));
        FArea.SetVisualFrame(empty);
    }
    if (FModeChanged) {
        FModeChanged(value);
    }
}

void TMainVisuals::CheckSpectrumItem(QAction* item) {
    for (QAction* action : FGroup->actions()) {
        action->setChecked(action == item);
    }
}

void TMainVisuals::VisualsUpdated(std::span<const std::uint8_t> data, std::int32_t width,
                                  std::int32_t height, std::int32_t pitch) {
    // Frames arriving after the mode went to none are dropped, as are short buffers: a pitch of
    // 2944 and 254 rows need 747,776 bytes.
    if (SpectrumMode() == TSpectrum::tspNone || width <= 0 || height <= 0 ||
        data.size() < static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height)) {
        return;
    }
    // The bytes are B, G, R, A: the layout of Format_ARGB32 on this little-endian machine.
    // Drawn into the area at once, so the bytes need no copy.
    const QImage frame(data.data(), width, height, pitch, QImage::Format_ARGB32);
    FArea.SetVisualFrame(frame);
}

void TMainVisuals::LoadSettings(TIniFile& ini) {
    FEqualizer.Load(ini);
    // A missing or unknown stored value, or none, leaves the visuals off.
    const auto mode = SpectrumFromInt(ReadSetting(ini, kSettingVisual));
    if (!mode || *mode == TSpectrum::tspNone) {
        return;
    }
    if (*mode != TSpectrum::tspSonique) {
        SetSpectrumMode(*mode);
        return;
    }
    // A plug-in by its name, once the scan is done: one that is gone leaves the visuals off.
    const std::string plugin = ReadSetting(ini, kSettingVisualPlugin);
    if (!FScanned) {
        FPendingPlugin = plugin;
        return;
    }
    SelectPlugin(plugin);
}

void TMainVisuals::SaveSettings(TIniFile& ini) const {
    FEqualizer.Save(ini);
    // Saved only when the plug-in stored at the last start is still waiting for the scan.
    if (FPendingPlugin) {
        // Chosen at the last start and not running yet: kept as it was.
        WriteSetting(ini, kSettingVisual, static_cast<std::int32_t>(TSpectrum::tspSonique));
        WriteSetting(ini, kSettingVisualPlugin, *FPendingPlugin);
        return;
    }
    const TSpectrum mode = SpectrumMode();
    WriteSetting(ini, kSettingVisual, static_cast<std::int32_t>(mode));
    // The plug-in name is written only in plug-in mode; every other mode writes an empty name.
    WriteSetting(ini, kSettingVisualPlugin,
                 mode == TSpectrum::tspSonique ? FSonique->Plugin(FSonique->Selected()) : "");
}
