#include "ui/windows/UMainForm.h"

#include <chrono>
#include <filesystem>
#include <limits>

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/UAnonymousThread.h"
#include "core/UResources.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "core/UShell.h"
#include "core/UTime.h"
#include "core/UTrace.h"
#include "core/UUrl.h"
#include "dab/UTunerSettings.h"
#include "directory/UNetworkStreams.h"
#include "engine/UAudioEngine.h"
#include "player/UArtistPictures.h"
#include "player/UFavorites.h"
#include "player/ULogoCache.h"
#include "player/UPlayerSettings.h"
#include "player/UStationDirectory.h"
#include "player/UUpdateCheck.h"
#include "recording/UPlayRecording.h"
#include "recording/UVCR.h"
#include "services/UTrackLookup.h"
#include "ui/controls/UFMPanel.h"
#include "ui/controls/UIcons.h"
#include "ui/controls/UMetroGrid.h"
#include "ui/controls/UNavigator.h"
#include "ui/controls/UPixelImages.h"
#include "ui/controls/UPlayerArea.h"
#include "ui/controls/UScrollLabel.h"
#include "ui/controls/UStationDelegate.h"
#include "ui/windows/UDabControls.h"
#include "ui/windows/UHistoryForm.h"
#include "ui/windows/UMainWindowWidgets.h"
#include "ui/windows/UMapForm.h"
#include "ui/windows/UNewStationForm.h"
#include "ui/windows/URecordControls.h"
#include "ui/windows/URecorderForm.h"
#include "ui/windows/UScreenreader.h"
#include "ui/windows/USmallPlayer.h"
#include "ui/windows/UTilePlayer.h"
#include "ui/windows/UTilePlayerHost.h"
#include "ui/windows/UUpdateForm.h"
#include "visuals/UBackground.h"

TStartOptions TStartOptions::Parse(const QStringList& arguments) {
    TStartOptions options;
    for (const QString& argument : arguments.mid(1)) {
        if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) {
            continue;
        }
        const QString name = argument.mid(1).toLower();
        options.Jaws = options.Jaws || name == "jaws";
        options.GMaps = options.GMaps || name == "gmaps";
    }
    return options;
}

TfrmMain::TfrmMain(std::unique_ptr<IAudioEngine> engine, TStartOptions options, QWidget* parent)
    : QMainWindow(parent), FOptions(options),
      FSession(std::make_unique<TPlayerSession>(std::move(engine), *this, *this)),
      FEngine(FSession->Engine()), FAudioSetup(FSession->AudioSetup()),
      FPlayer(&FSession->Player()), FCommands(&FSession->Commands()), FLayout(FSession->Layout()),
      FFavorites(FSession->Favorites()) {
    FormCreate();
    NameControls();
}

TfrmMain::~TfrmMain() {
    FormDestroy();
}

void TfrmMain::FormCreate() {
    setWindowTitle("Tune Lark");
    setObjectName("frmMain");
    FWindowPosition = QRect();
    Trace("Translate text");
    FLanguage = GetLanguageTable();
    CreateToolbar();
    CreateStationPanel();

    QVBoxLayout* rows = CreateCentralWidget();

    FSession->Start([this](const TArtistPictureRequest& song, std::vector<std::uint8_t> bytes) {
        ArtistPictureArrived(song, bytes);
    });
    ConnectPlayerEvents();
    FPlayer->SetNotAvailableText(FLanguage[lkStreamNotAvailable]);
    frmHistory = new TfrmHistory(this);
    frmHistory->setWindowFlag(Qt::Window);
    CreateActions();
    CreateMenus();
    CreateOpenActions();
    TranslateCaptions();
    CreateVisuals();
    CreateFMPanel(rows);
    FDab = std::make_unique<TDabControls>(this, *FPlayer, *this, FSession->Dab(),
                                          FSession->TunerSettings(), mnuScanner, tvMain, FLanguage);
    rows->addWidget(FDab->Panel());
    if (auto* toolbarLayout = qobject_cast<QHBoxLayout*>(FToolbar->layout())) {
        toolbarLayout->insertWidget(toolbarLayout->indexOf(ptRecord) + 1, FDab->Signal());
    }
    FRecordControls =
        new TRecordControls(this, FSession->Recording(), *FPlayer, *this, ptRecord, lblRecordState);
    FPlayerListeners.push_back(
        FPlayer->Events().Stopped.Add([this] { FRecordControls->StopRecord(); }));
    FPlayerListeners.push_back(
        FPlayer->Events().TitleChanged.Add([this] { FRecordControls->TitleChanged(); }));

    CreateLayoutWindows();
    InstallOpenTargets();

    Trace("Get Devices");
    BuildDevicesMenu();
    Trace("Create Visualizer");

    Trace("Create Logo Directory");
    FLogoDir = QString::fromStdString(GetConfigDir() + "Logos/");
    LoadDatabase();
    FSession->StartUpdateCheck(
        TUpdateCallbacks{[this](bool enabled) { mnuUpdate->setEnabled(enabled); },
                         [this] {
                             TfrmUpdate question(this);
                             return question.Ask();
                         },
                         [this] { LoadDatabase(); }});
    mnuUpdate->setEnabled(FSession->UpdateCheck()->HasServer());
    (void)FSession->UpdateCheck()->AutoCheck(
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count());

    Trace("Initialize Classes");
    lblStation->SetText({});
    lblTitle->SetText({});

    ApplySavedSettings();
    StartTimers();
    if (FOptions.Jaws) {
        StartScreenreaderMode(*this);
        UpdateActions(); // the layout commands go off now that the mode is on
        mnuSpectrum->menuAction()->setVisible(false);
        FDeactivateTitleBar->hide();
        CompleteStartup();
    }
}

bool TfrmMain::RetryDab() {
    if (FDab && !FDab->Available()) {
        FDab->Attach(FSession->RetryDab(), FSession->TunerSettings());
    }
    return FDab && FDab->Available();
}

void TfrmMain::ConnectPlayerEvents() {
    TPlayerEvents& events = FPlayer->Events();
    FPlayerListeners.push_back(events.Stopped.Add([this] {
        FShowArtist = false;
        FArtistBitmap = QPixmap();
        // The station's logo comes back in place of the artist picture.
        ShowPicture();
    }));
    FPlayerListeners.push_back(events.ChannelOpened.Add([this](TEngineHandle channel) {
        if (FVisuals) {
            FVisuals->ChannelOpened(channel);
        }
    }));
}

void TfrmMain::ApplySavedSettings() {
    Trace("Load settings");
    const TPlayerSettings settings = ReadPlayerSettings(GetIniFile());
    ShowVolume(settings.Volume);
    FPlayer->SetVolume(settings.Volume);
    RestoreDevice(settings.Device);
    UpdatePlayerView();
    FPlayer->StopVideo();
    TRect bounds = settings.Bounds;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        setMinimumSize(std::min(kMaxMinimumWidth, available.width() * 2 / 3),
                       std::min(kMaxMinimumHeight, available.height() * 2 / 3));
        bounds = FitToScreen(bounds, available.width(), available.height());
        // The first start has no place yet: the middle of the screen, with room above for the
        // title bar that the window manager adds.
        if (!GetIniFile().ValueExists(kSettingLeft.Section, kSettingLeft.Key)) {
            constexpr int kTitleBarAllowance = 40;
            const int height = std::min(bounds.Height, available.height() - kTitleBarAllowance);
            setGeometry(available.x() + std::max(0, (available.width() - bounds.Width) / 2),
                        available.y() +
                            std::max(kTitleBarAllowance, (available.height() - height) / 2),
                        bounds.Width, height);
            ClearBackground();
            return;
        }
    }
    setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
    ClearBackground();
}

void TfrmMain::StartTimers() {
    tmrUpdate.setInterval(1000);
    connect(&tmrUpdate, &QTimer::timeout, this, &TfrmMain::tmrUpdateTimer);
    tmrUpdate.start();
    tmrStop.setSingleShot(true);
    connect(&tmrStop, &QTimer::timeout, this, [this] { FPlayer->tmrStopTimer(); });
    // The session's save requests are written a second after the last one (restarting: a
    // burst of changes costs one save), so a kill or a crash loses at most that second.
    tmrSave.setSingleShot(true);
    tmrSave.setInterval(1000);
    connect(&tmrSave, &QTimer::timeout, this, [this] {
        if (FSession->SaveRequested()) {
            (void)FSession->SaveSettings();
        }
    });
    FPlayerListeners.push_back(FSession->SaveRequests().Add([this] {
        if (!FDestroyed) {
            tmrSave.start();
        }
    }));
    FPlayerListeners.push_back(FSession->SaveParts().Add(
        [this](TPlayerSettings& settings, TIniFile& ini) { SaveWindowSettings(settings, ini); }));
}

void TfrmMain::setVisible(bool visible) {
    // Screen-reader mode keeps this window hidden: whoever shows it (tray, media keys, a
    // second start) brings up the plain window instead.
    if (visible && IsScreenreaderMode()) {
        if (TfrmScreenreader* window = Screenreader()) {
            window->showNormal();
            window->raise();
            window->activateWindow();
        }
        return;
    }
    QMainWindow::setVisible(visible);
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!FStartupComplete) {
        CompleteStartup();
    }
}

void TfrmMain::CompleteStartup() {
    if (FStartupComplete) {
        return;
    }
    FStartupComplete = true;
    Trace("Load Favs & History");
    LoadFavorites(GetIniFile(), FFavorites);
    LoadFavoriteList(GetIniFile(), kSectionHistory, FPlayer->History(),
                     TPlaybackController::kMaxHistory);
    RebuildFavoriteMenus();
    for (ILayoutView* view : FLayoutViews) {
        view->ReadLayoutSettings(GetIniFile());
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        const TRect fitted = FitToScreen({geometry().x(), geometry().y(), width(), height()},
                                         available.width(), available.height());
        setGeometry(fitted.Left, fitted.Top, fitted.Width, fitted.Height);
    }
    // After this first show has finished: the layout may hide this window again.
    // A layout chosen in the meantime (a command, a second start) wins.
    QTimer::singleShot(0, this, [this] {
        if (!FLayoutChosen) {
            SetPlayerKind(ReadPlayerKind(GetIniFile()));
        }
    });
    Trace("Create Location Sensor");
    tvMain->setFocus();
}

void TfrmMain::RestoreDevice(int device) {
    for (QAction* item : mnuDevices->actions()) {
        if (!item->isSeparator() && item->data().toInt() == device + kDeviceTagBase) {
            SelectDevice(item);
            return;
        }
    }
}

void TfrmMain::SelectDevice(QAction* item) {
    const TAudioSetup::TDeviceChange change = FAudioSetup.SelectDevice(
        item == nullptr ? TAudioSetup::kAutomaticDevice : item->data().toInt() - kDeviceTagBase);
    if (change.Reload) {
        FPlayer->Reload();
    }
    const int device = change.Device;
    WriteSetting(GetIniFile(), kSettingDevices, device);
    for (QAction* action : mnuDevices->actions()) {
        if (!action->isSeparator()) {
            action->setChecked(action->data().toInt() == device + kDeviceTagBase);
        }
    }
}

void TfrmMain::FormDestroy() {
    if (FDestroyed) {
        return;
    }
    FDestroyed = true;
    tmrUpdate.stop();
    tmrStop.stop();
    tmrSave.stop();
    FSession->SetPumpUi(
        [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    const TListenerHandle steps =
        FSession->ShutdownSteps().Add([this](TShutdownStep step) { ShutdownStep(step); });
    FSession->Shutdown();
}

void TfrmMain::ShutdownStep(TShutdownStep step) {
    switch (step) {
    case TShutdownStep::ssStopRecording:
        if (FRecordControls != nullptr) {
            FRecordControls->StopRecord();
        }
        break;
    case TShutdownStep::ssVisuals:
        if (FVisuals) {
            FVisuals->Shutdown();
        }
        break;
    case TShutdownStep::ssWindows:
        for (ILayoutView* view : FLayoutViews) {
            view->ShutdownLayout();
        }
        break;
    case TShutdownStep::ssDirectory:
        FDirectory = nullptr;
        break;
    default:
        break;
    }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        QApplication::quit();
    }
}

void TfrmMain::UpdateActions() {
    if (!FCommands) {
        return;
    }
    for (const auto& [action, command] : FCommandActions) {
        const TPlayerCommandState state = FCommands->State(command);
        action->setEnabled(state.Enabled);
        if (action->isCheckable()) {
            action->setChecked(state.Checked);
        }
    }
    FRecordControls->Update(FCommands->State(TPlayerCommand::pcRecord).Enabled);
    for (ILayoutView* view : FLayoutViews) {
        view->CommandsChanged(*FCommands);
    }
}

void TfrmMain::LoadDatabase() {
    if (!FDirectory) {
        FDirectory = &FSession->Directory(*this, FLanguage[lkStations], FLanguage[lkRoot]);
        FDirectory->Network().SetOnSelectStream(
            [this](TNetworkStreams*, int, const std::string& url, const std::string& station,
                   const std::string& description, const std::string& thumbNail, TItemType itemType,
                   std::int32_t frequency) {
                FPlayer->DoRadioSelect(true, url, station, description, thumbNail, itemType,
                                       frequency);
            });
        FDirectory->SetOnLoaded([this](IVirtualTree& tree) {
            if (FDab) {
                FDab->AddFolderTo(tree);
            }
        });
        FDirectory->Network().SetOnUpdateEvent([this](TNetworkStreams*) {
            if (FDirectory) {
                FDirectory->List().Refresh();
                // Previous/Next follow the list shown.
                UpdatePlayerView();
            }
        });
    }
    const TLoadedDatabase loaded = FDirectory->Load(
        GetConfigDir(), GetResource("Radio"), ReadSetting(GetIniFile(), kSettingShoutcastHost));
    if (loaded.RefusedUpdate) {
        // Not modal: the built-in directory is there and usable meanwhile.
        auto* box = new QMessageBox(
            QMessageBox::Warning, Q(FLanguage[lkStations]),
            "The downloaded station directory (" + Q(std::string(kUpdateDatabaseName)) +
                ") is damaged (" + Q(std::string(LoadStatusText(*loaded.RefusedUpdate))) +
                ") and was not used; the built-in directory is shown instead. Checking for "
                "updates downloads it again.",
            QMessageBox::Ok, this);
        box->setObjectName("msgDatabaseRefused");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    if (FDab) {
        FDab->DatabaseLoaded(*FDirectory);
    }
    // The other browsers list the new tree from its root; one not made yet is made at its
    // first show.
    for (ILayoutView* view : FLayoutViews) {
        view->TreeChanged();
    }
    if (frmRecorder != nullptr) {
        frmRecorder->LoadDatabase(StationTree());
    }
    // The map's markers follow the new directory.
    if (FMapForm && FDirectory->Database() && FDirectory->Database()->Root() != nullptr) {
        FMapForm->SetStationFolders(StationFolderCaptions(*FDirectory->Database()->Root()),
                                    StationPositions(*FDirectory->Database()->Root()));
    }
}

void TfrmMain::tmrUpdateTimer() {
    if (!FInitialized) {
        const bool shown =
            isVisible() || IsScreenreaderMode() ||
            std::any_of(FLayoutViews.begin(), FLayoutViews.end(),
                        [](ILayoutView* view) { return view->LayoutWindow().isVisible(); });
        if (!shown) {
            return;
        }
        FInitialized = true;
        if (!FOptions.Address.empty()) {
            OpenAddress(FOptions.Address);
            return;
        }
        Trace("Load last Station");
        const std::string last = ReadSetting(GetIniFile(), kSettingLastStation);
        if (!last.empty()) {
            // Stopped by the user, or a start that plays nothing: shown, ready to play, but
            // silent.
            FPlayer->RestoreStation(TFavorite::FromString(last),
                                    ReadSetting(GetIniFile(), kSettingLastStationStopped) ||
                                        !ReadSetting(GetIniFile(), kSettingPlayLastStation),
                                    FSession->Favorites());
        }
        return;
    }
    FPlayer->HousekeepingTick();
    FDab->Tick();
    FSession->ScheduleTick();
}

void TfrmMain::tbVolumeChange(int position) {
    if (FUpdatingVolume) {
        return;
    }
    FPlayer->SetVolume(static_cast<float>(position) / static_cast<float>(tbVolume->maximum()));
    FSession->RequestSave();
}

void TfrmMain::ShowVolume(float volume) {
    FUpdatingVolume = true;
    const int position = static_cast<int>(volume * 100.0F + 0.5F);
    tbVolume->setValue(position);
    tbVolumeTop->setValue(position);
    FUpdatingVolume = false;
    if (FCommands) {
        const bool muted = FCommands->State(TPlayerCommand::pcMute).Checked;
        actMute->setChecked(muted);
        ptVolumeLow->setChecked(muted);
        ptVolumeLow->setIcon(MakeIcon(muted ? TIconKind::ikVolumeMute : TIconKind::ikVolumeLow,
                                      QColor(0x70, 0x70, 0x70)));
    }
    emit ViewChanged();
}

void TfrmMain::RunCommand(TPlayerCommand command) {
    (void)FCommands->Run(command);
}

TNowPlaying TfrmMain::NowPlaying() const {
    return ::NowPlaying(*FPlayer, FFavorites, TitleLabel());
}

void TfrmMain::ToggleRecord() {
    FRecordControls->RecordExecute();
}

bool TfrmMain::IsRecording() const {
    return FRecordControls != nullptr && FRecordControls->IsRecording();
}

TRecordStatus TfrmMain::RecordStatus() const {
    return FRecordControls != nullptr ? FRecordControls->Status() : TRecordStatus{};
}

void TfrmMain::Inform(const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::Information, "Tunelark", Q(text), QMessageBox::Ok,
                                &FrontWindow());
    box->setObjectName("msgInform");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TfrmMain::ShowPreferences() {
    if (FPreferencesForm) {
        FPreferencesForm->raise();
        FPreferencesForm->activateWindow();
        return;
    }
    auto model = std::make_unique<TPreferences>(GetIniFile(), TunerSettingsFile());
    std::vector<TPreferenceChoice> devices{{"-1", FLanguage[lkAutomatic]}};
    const std::vector<std::string> names = FAudioSetup.DeviceNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        devices.push_back({std::to_string(i), names[i]});
    }
    model->SetChoices("Devices", std::move(devices));
    QWidget* parent = IsScreenreaderMode() && Screenreader() != nullptr
                          ? static_cast<QWidget*>(Screenreader())
                          : &FrontWindow();
    FPreferencesForm = new TfrmPreferences(std::move(model), parent);
    FPreferencesForm->setAttribute(Qt::WA_DeleteOnClose);
    connect(FPreferencesForm, &TfrmPreferences::Applied, this, &TfrmMain::ApplyPreferences);
    FPreferencesForm->show();
    FPreferencesForm->raise();
    FPreferencesForm->activateWindow();
}

void TfrmMain::ApplyPreferences(const QStringList& changed) {
    TIniFile& ini = GetIniFile();
    if (changed.contains("Devices")) {
        RestoreDevice(ReadSetting(ini, kSettingDevices));
    }
    if (changed.contains("EqualizerEnabled") && FVisuals) {
        FVisuals->Equalizer().SetUseEqualizer(ReadSetting(ini, kSettingEqualizerEnabled));
    }
    // The recorder keeps these in memory and writes them back at the end.
    TVCR& vcr = VCR();
    if (changed.contains("AutoSplit")) {
        vcr.SetAutoSplitByTitle(ReadSetting(ini, kSettingAutoSplit));
    }
    if (changed.contains("NameScheme")) {
        vcr.SetRecordingsNameScheme(ReadSetting(ini, kSettingNameScheme));
    }
    if (changed.contains("PreRoll") || changed.contains("PostRoll")) {
        vcr.SetRollSeconds(
            static_cast<std::uint32_t>(std::max(0, ReadSetting(ini, kSettingPreRoll))),
            static_cast<std::uint32_t>(std::max(0, ReadSetting(ini, kSettingPostRoll))));
    }
    if (changed.contains("ServerHost")) {
        FPlayer->SetLogoServer(ReadSetting(ini, kSettingServerHost));
    }
    emit PreferencesApplied(changed);
    UpdatePlayerView();
}

void TfrmMain::FavoritesChanged() {
    RebuildFavoriteMenus();
    UpdatePlayerView();
    FSession->RequestSave();
}

void TfrmMain::ShowEqualizer() {
    if (FVisuals) {
        FVisuals->ShowEqualizer();
    }
}

void TfrmMain::ShowNewStation() {
    (void)ProposeNewStation(
        &FrontWindow(),
        [this](const std::string& url, const std::string& name, const std::string& description,
               const std::string& thumbNail) {
            FPlayer->DoRadioSelect(false, url, name, description, thumbNail, TItemType::itRadio, 0);
        },
        ReadSetting(GetIniFile(), kSettingSupportAddress),
        [this](const TFavorite& station) {
            if (KeepFavorite(FFavorites, station)) {
                FavoritesChanged();
            }
        });
}

void TfrmMain::FindInITunes(std::string_view searchString) {
    FindSongInItunes(std::string(searchString));
}

void TfrmMain::SetPlayerKind(TPlayerKind value) {
    FLayoutChosen = true;
    if (FLayout.SetPlayerKind(value)) {
        // The window coming to the front gets the current state first and shows before the
        // others hide, so the program never has no window. One already in front keeps the
        // focus where it is (a dialog of its own, say).
        ILayoutView* front = LayoutView(FLayout.PlayerKind());
        QWidget& window = front != nullptr ? front->LayoutWindow() : *this;
        if (!window.isVisible()) {
            window.show();
            window.raise();
            window.activateWindow();
        }
        UpdateLayoutViews();
        setVisible(front == nullptr);
        for (ILayoutView* view : FLayoutViews) {
            view->LayoutWindow().setVisible(view == front);
        }
    }
    UpdateActions();
}

ILayoutView* TfrmMain::LayoutView(TPlayerKind kind) const {
    for (ILayoutView* view : FLayoutViews) {
        if (view->LayoutKind() == kind) {
            return view;
        }
    }
    return nullptr;
}

QWidget& TfrmMain::FrontWindow() {
    ILayoutView* front = LayoutView(FLayout.PlayerKind());
    return front != nullptr ? front->LayoutWindow() : *this;
}

void TfrmMain::UpdateLayoutViews() {
    if (FDestroyed) {
        return;
    }
    const TNowPlaying now = NowPlaying();
    const TLayoutPictures pictures{ShownPicture(), FArtistBitmap, FRadioBitmap};
    for (ILayoutView* view : FLayoutViews) {
        if (view->LayoutWindow().isVisible()) {
            view->ShowNowPlaying(now, pictures);
        }
    }
}

void TfrmMain::OpenAddress(const std::string& address) {
    if (address.empty() || address.size() > kMaxAddressBytes) {
        return;
    }
    // Before the first tick the address replaces what that tick would restore.
    if (!FInitialized) {
        FOptions.Address = address;
        return;
    }
    FPlayer->OpenAddress(address, FSession->Favorites());
}

void TfrmMain::SetVolume(float volume) {
    FPlayer->SetVolume(volume);
    FSession->RequestSave();
}

void TfrmMain::wheelEvent(QWheelEvent* event) {
    FPlayer->MouseWheel(event->angleDelta().y());
    event->accept();
}

void TfrmMain::ToggleFullscreen() {
    if (!isFullScreen()) {
        FWindowPosition = geometry();
        showFullScreen();
    } else {
        showNormal();
        if (FWindowPosition.isValid()) {
            setGeometry(FWindowPosition);
        }
        FWindowPosition = QRect();
    }
    UpdateActions();
}

void TfrmMain::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && FDeactivateTitleBar != nullptr &&
        !IsScreenreaderMode()) {
        FDeactivateTitleBar->setGeometry(FToolbar->rect());
        FDeactivateTitleBar->setVisible(!isActiveWindow());
        FDeactivateTitleBar->raise();
    }
    QMainWindow::changeEvent(event);
}

void TfrmMain::ShowAbout() {
    // Not modal: the player goes on while the box is up, in whichever layout is in front.
    auto* box = new QMessageBox(
        QMessageBox::NoIcon, Q(WindowCaption(FLanguage[lkAbout])),
        "<h3>Tune Lark</h3><p>Version " TUNELARK_VERSION "</p>"
        "<p>Internet radio and DAB+ player and recorder.</p>"
        "<p>The station directory contains data from GeoNames "
        "(<a href=\"https://www.geonames.org\">geonames.org</a>), licensed under CC BY 4.0.</p>",
        QMessageBox::Ok, &FrontWindow());
    box->setObjectName("msgAbout");
    box->setTextFormat(Qt::RichText);
    if (!windowIcon().isNull()) {
        box->setIconPixmap(windowIcon().pixmap(64, 64));
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TfrmMain::SetStationLabel(const std::string& text) {
    lblStation->SetText(Q(text));
    // A station without a logo shows its generated picture, which follows the station's name.
    if (FRadioBitmap.isNull() && FPlayer && FPlayer->CurrentStation().Name != FGeneratedFor) {
        ShowPicture();
        return;
    }
    emit ViewChanged();
}

void TfrmMain::SetTitleLabel(const std::string& text) {
    lblTitle->SetText(Q(text));
    emit ViewChanged();
}

std::string TfrmMain::StationLabel() const {
    return lblStation->Text().toStdString();
}

std::string TfrmMain::TitleLabel() const {
    return lblTitle->Text().toStdString();
}

void TfrmMain::UpdatePlayerView() {
    if (UiThread().Terminating()) {
        return;
    }
    lbltbArtist->SetText(lblStation->Text());
    lbltbTitle->SetText(lblTitle->Text());
    // The station's name stays in sight while the big label shows the artist.
    const QString station = Q(FPlayer->CurrentStation().Name);
    lblStationName->SetText(lblStation->Text() != station ? station : QString());
    const bool song = FPlayer->IsPlayback() && !FPlayer->CurrentArtist().empty() &&
                      FPlayer->CurrentArtist() != FPlayer->CurrentStation().Name;
    if (song) {
        setWindowTitle(Q(FPlayer->CurrentTitle()) + " \u2013 " + station);
    } else if (!station.isEmpty()) {
        setWindowTitle(station + " \u2013 Tune Lark");
    } else {
        setWindowTitle("Tune Lark");
    }
    const auto colorOf = [](bool active) {
        return QColor::fromRgba(active ? kActiveButtonColor : kIdleButtonColor);
    };
    const QColor color = colorOf(FPlayer->IsPlayback());
    const bool canPrevious = FCommands->State(TPlayerCommand::pcPrevious).Enabled;
    const bool canNext = FCommands->State(TPlayerCommand::pcNext).Enabled;
    const bool canPlay = FCommands->State(TPlayerCommand::pcPlay).Enabled;
    ptRewind->setIcon(MakeIcon(TIconKind::ikRewind, colorOf(canPrevious)));
    ptRewind->setEnabled(canPrevious);
    ptplay->setIcon(MakeIcon(TIconKind::ikPlay, colorOf(canPlay)));
    ptPause->setIcon(MakeIcon(TIconKind::ikPause, color));
    ptStop->setIcon(MakeIcon(TIconKind::ikStop, color));
    ptForward->setIcon(MakeIcon(TIconKind::ikForward, colorOf(canNext)));
    ptForward->setEnabled(canNext);
    const bool playing = FPlayer->Playstate() == TPlaystate::psPlay;
    ptPause->setVisible(playing);
    ptplay->setVisible(!playing);
    ptStop->setVisible(false);
    ptplay->setEnabled(canPlay);
    UpdateActions();
    UpdateFavoriteChecks();
    emit ViewChanged();
}

void TfrmMain::ShowStationLogo(const TStationLogo& logo) {
    FRadioBitmap = QPixmap();
    if (!logo.Bytes.empty()) {
        FRadioBitmap = QPixmap::fromImage(DecodePicture(RawBytes(logo.Bytes)));
    } else if (!logo.File.empty() &&
               (FRadioBitmap = QPixmap::fromImage(DecodePictureFile(Q(logo.File)))).isNull()) {
        // A damaged cached logo is fetched again next time; files elsewhere stay.
        (void)DeleteCachedLogo(logo.File, FLogoDir.toStdString());
    }
    ShowPicture();
}

void TfrmMain::ClearBackground() {
    FRadioBitmap = QPixmap();
    ShowPicture();
}

void TfrmMain::SetDarkMode(bool value) {
    FDarkMode = value;
    if (FMPanel != nullptr) {
        FMPanel->SetDarkMode(value);
    }
    const std::uint32_t color = DarkModeLabelColor(value);
    lblStation->SetFontColor(color);
    lblTitle->SetFontColor(color);
    lblStationName->SetFontColor(color);
}

void TfrmMain::SetRecordEnabled(bool enabled) {
    if (FRecordControls != nullptr) {
        FRecordControls->Update(enabled);
    }
}

bool TfrmMain::StationListEnabled() const {
    return tvMain->isEnabled();
}

void TfrmMain::HistoryChanged() {
    RebuildFavoriteMenus();
    FSession->RequestSave();
}

void TfrmMain::SaveWindowSettings(TPlayerSettings& settings, TIniFile& ini) const {
    const QRect bounds =
        isFullScreen() && FWindowPosition.isValid() ? FWindowPosition : normalGeometry();
    settings.Bounds = {bounds.left(), bounds.top(), bounds.width(), bounds.height()};
    for (const ILayoutView* view : FLayoutViews) {
        view->WriteLayoutSettings(ini);
    }
    if (FVisuals) {
        FVisuals->SaveSettings(ini);
    }
}

void TfrmMain::ArtistPictureArrived(const TArtistPictureRequest& song,
                                    const std::vector<std::uint8_t>& bytes) {
    FArtistBitmap = QPixmap();
    if (!bytes.empty()) {
        FArtistBitmap = QPixmap::fromImage(DecodePicture(RawBytes(bytes)));
    }
    ShowPicture();
    UpdatePlayerView();
    frmHistory->Add(song.Station, song.Title, song.Artist, song.SearchString, FArtistBitmap);
}

void TfrmMain::CreateVisuals() {
    TMainVisuals::TActions actions;
    actions.NoSpectrum = actNoSpectrum;
    actions.WaveForm = actWaveForm;
    actions.FFT = actFFT;
    actions.Logarithmic = actLogarithmic;
    actions.ThreeD = act3D;
    actions.Fluid = actFluid;
    actions.Equalizer = actEqualizer;
    actions.Spectrum = mnuSpectrum;
    FVisuals = std::make_unique<TMainVisuals>(
        FEngine, *FPlayerArea, actions,
        [this] {
            return FPlayer->Playstate() == TPlaystate::psPlay ? FPlayer->Channel()
                                                              : TEngineHandle{0};
        },
        [this](TSpectrum mode) {
            if (mode == TSpectrum::tspNone) {
                ShowPicture();
            } else {
                SetDarkMode(true);
            }
            FSession->RequestSave();
        },
        this);
    FVisuals->LoadSettings(GetIniFile());
    FVisuals->Equalizer().SetOnChange([this] { FSession->RequestSave(); });
}

void TfrmMain::SetShowArtist(bool value) {
    if (value == FShowArtist) {
        return;
    }
    FShowArtist = value;
    ShowPicture();
    UpdatePlayerView();
}

// The picture box and the background show the artist picture while "Artist Cover" is on and
// one exists, else the station logo.
void TfrmMain::ShowPicture() {
    const QPixmap& picture = ShownPicture();
    FPlayerArea->SetPicture(picture);
    SetDarkMode(FPlayerArea->PaintBackground(picture.isNull() ? nullptr : &picture));
    emit ViewChanged();
}

const QPixmap& TfrmMain::ShownPicture() const {
    if (FShowArtist && !FArtistBitmap.isNull()) {
        return FArtistBitmap;
    }
    if (FRadioBitmap.isNull() && FPlayer && !FPlayer->CurrentStation().Name.empty()) {
        const std::string& name = FPlayer->CurrentStation().Name;
        if (name != FGeneratedFor || FGeneratedPicture.isNull()) {
            FGeneratedPicture = StationPicturePixmap(name, kGeneratedPictureSide);
            FGeneratedFor = name;
        }
        return FGeneratedPicture;
    }
    return FRadioBitmap;
}

void TfrmMain::StartSleepTimer(std::uint32_t intervalMs) {
    tmrStop.start(static_cast<int>(intervalMs));
}

void TfrmMain::StopSleepTimer() {
    tmrStop.stop();
}

void TfrmMain::ShowStationRows(const std::string& header, const std::vector<TStationRow>& rows) {
    tvMain->setUpdatesEnabled(false);
    tvMain->clear();
    tvMain->setHeaderLabel(Q(header));
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const TStationRow& row : rows) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, Q(row.Title));
        item->setData(0, kRoleDetail, Q(row.Detail));
        item->setData(0, Qt::AccessibleDescriptionRole, Q(row.Detail));
        item->setData(0, kRoleFolder, row.IsFolder);
        item->setData(0, kRoleTag, row.Tag);
        items.append(item);
    }
    tvMain->addTopLevelItems(items);
    if (!items.isEmpty()) {
        tvMain->setCurrentItem(items.first());
    }
    tvMain->setUpdatesEnabled(true);
}

void TfrmMain::NavigatorAdd(const std::string& caption) {
    FNavigator->Add(Q(caption));
}

void TfrmMain::NavigatorGoBack(int index) {
    FNavigator->GoBack(index);
}

int TfrmMain::NavigatorCount() const {
    return FNavigator->GetCount();
}

void TfrmMain::ShowStationMenu(const QPoint& position) {
    QTreeWidgetItem* row = tvMain->itemAt(position);
    if (row == nullptr || !FDirectory || row->data(0, kRoleFolder).toBool()) {
        return;
    }
    const int tag = row->data(0, kRoleTag).toInt();
    const std::vector<TNetworkItem> entries = FDirectory->Network().Items();
    // The list may have been rebuilt since the row was drawn.
    if (tag < 0 || static_cast<std::size_t>(tag) >= entries.size() ||
        Q(entries[static_cast<std::size_t>(tag)].Caption) != row->text(0)) {
        return;
    }
    const TNetworkItem& entry = entries[static_cast<std::size_t>(tag)];
    const TFavorite station{entry.Caption, entry.Description, entry.Url, entry.ThumbNail};
    tvMain->setCurrentItem(row);
    auto* menu = new QMenu(this);
    menu->setObjectName("mnuStation");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* play = menu->addAction(Q(FLanguage[lkPlay]));
    play->setObjectName("mnuStationPlay");
    connect(play, &QAction::triggered, this, [this, tag] {
        if (FDirectory) {
            FDirectory->List().RowActivated(tag);
        }
    });
    const bool favorite = FavoriteIndex(FFavorites, station.Url) >= 0;
    QAction* toggle =
        menu->addAction(Q(FLanguage[favorite ? lkDeleteFromFavorite : lkAddToFavorite]));
    toggle->setObjectName("mnuStationFavorite");
    connect(toggle, &QAction::triggered, this, [this, station] {
        (void)ToggleFavorite(FFavorites, station);
        RebuildFavoriteMenus();
        UpdatePlayerView();
    });
    QAction* record = menu->addAction("Record in Background");
    record->setObjectName("mnuStationRecord");
    connect(record, &QAction::triggered, this, [this, station] { RecordInBackground(station); });
    QAction* copy = menu->addAction("Copy Address");
    copy->setObjectName("mnuStationCopy");
    connect(copy, &QAction::triggered, this,
            [url = Q(station.Url)] { QGuiApplication::clipboard()->setText(url); });
    menu->popup(tvMain->viewport()->mapToGlobal(position));
}

void TfrmMain::RecordInBackground(const TFavorite& station) {
    const TBackgroundRecord result = FCommands->RecordInBackground(station);
    if (!result.Message.empty()) {
        Inform(result.Message);
    }
    if (frmRecorder != nullptr) {
        frmRecorder->RebuildRecorder();
    }
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const QSize minimum = minimumSize();
    if (width() < minimum.width() || height() < minimum.height()) {
        // Made smaller from outside (a window manager that ignores the hint): back to the
        // minimum once this resize is over.
        QTimer::singleShot(0, this, [this] {
            const QSize least = minimumSize();
            resize(std::max(width(), least.width()), std::max(height(), least.height()));
        });
        return;
    }
    Trace("Resize Display");
    if (FStationPanel != nullptr) {
        FStationPanel->setFixedWidth(
            std::clamp(width() - kPlayerAreaMinWidth, kStationPanelMinWidth, kStationPanelWidth));
    }
    // Set here rather than left to the layout: the box would widen when its clear button shows.
    if (edSearch != nullptr) {
        edSearch->setFixedWidth(std::clamp(width() / 4 - 50, kSearchMinWidth, kSearchMaxWidth));
    }
    Trace("End Resize Display");
}

void TfrmMain::tvMainItemClick(QTreeWidgetItem* item) {
    if (item != nullptr && FDirectory) {
        FDirectory->List().RowClicked(item->data(0, kRoleTag).toInt(),
                                      static_cast<std::uint64_t>(NowMs()));
    }
}

void TfrmMain::RunSearch() {
    tmrSearch.stop();
    // While the map shows, the box looks up places, and only on Enter.
    if (FDirectory && !MapVisible()) {
        FDirectory->List().SearchChanged(edSearch->text().toStdString());
    }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edSearch && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Down:
            if (MapVisible()) {
                if (key->key() != Qt::Key_Down) {
                    FMapForm->SearchPlace(edSearch->text());
                }
                tmrSearch.stop();
                tvMain->setFocus();
                return true;
            }
            if (tmrSearch.isActive()) {
                RunSearch();
            }
            tvMain->setFocus();
            return true;
        case Qt::Key_Escape:
            edSearch->clear();
            return true;
        default:
            break;
        }
    }
    if (watched == tvMain && event->type() == QEvent::KeyPress && FDirectory) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Backspace:
            FDirectory->List().GoUp();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (QTreeWidgetItem* current = tvMain->currentItem()) {
                FDirectory->List().RowActivated(current->data(0, kRoleTag).toInt());
            }
            return true;
        case Qt::Key_F3:
            edSearch->setFocus();
            edSearch->selectAll();
            return true;
        default:
            break;
        }
    }
    if ((watched == tbVolume || watched == tbVolumeTop) && event->type() == QEvent::Wheel) {
        // The same step as anywhere else in the window, not the slider's own.
        const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
        FPlayer->MouseWheel(delta.y() != 0 ? delta.y() : delta.x());
        return true;
    }
    if (watched == tvMain && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // The list scrolls; with Shift the wheel sets the volume.
        if ((wheel->modifiers() & Qt::ShiftModifier) != 0) {
            const QPoint delta = wheel->angleDelta();
            FPlayer->MouseWheel(delta.y() != 0 ? delta.y() : delta.x());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TfrmMain::MapVisible() const {
    return FMapForm && FMapForm->isVisible();
}

void TfrmMain::ToggleMap() {
    if (!FMapForm) {
        FMapForm = std::make_unique<TfrmMap>(TMapConfig::FromSettings(FOptions.GMaps), this);
        if (FDirectory && FDirectory->Database()) {
            FMapForm->SetStationFolders(StationFolderCaptions(*FDirectory->Database()->Root()),
                                        StationPositions(*FDirectory->Database()->Root()));
        }
        connect(FMapForm.get(), &TfrmMap::CityChosen, this, &TfrmMain::MapCityChosen);
        connect(FMapForm.get(), &TfrmMap::VisibilityChanged, actMap, &QAction::setChecked);
    }
    if (FMapForm->isVisible()) {
        FMapForm->hide();
    } else {
        FMapForm->show();
        FMapForm->raise();
        FMapForm->activateWindow();
    }
    actMap->setChecked(FMapForm->isVisible());
}

void TfrmMain::MapCityChosen(const QString& name) {
    if (FDirectory) {
        // From the root: the stations of every folder named after the city.
        FDirectory->List().SearchChanged("map://" + name.toStdString());
    }
}

void TfrmMain::ShowRecorder() {
    if (frmRecorder == nullptr) {
        frmRecorder = new TfrmRecorder(
            VCR(),
            [this] {
                TMainRecording main;
                main.Recording = FRecordControls->IsRecording();
                if (main.Recording) {
                    main.Station = FPlayer->CurrentStation().Name;
                    main.Song = StationLabel() + " - " + TitleLabel();
                    main.Size = FRecordControls->Recording()->Size();
                }
                return main;
            },
            [this] { FRecordControls->StopRecord(); }, this);
        const auto copy = [](const TFavoriteList& list) {
            std::vector<TFavorite> stations;
            stations.reserve(list.size());
            for (const auto& station : list) {
                stations.push_back(*station);
            }
            return stations;
        };
        frmRecorder->SetSources(
            {[this, copy] { return copy(FFavorites); },
             [this, copy] { return copy(FPlayer->History()); },
             [this](const TFavorite& station) { return FCommands->RecordInBackground(station); }});
        if (FSession->Schedule() != nullptr && FSession->Alarm() != nullptr) {
            frmRecorder->SetSchedule(
                *FSession->Schedule(), *FSession->Alarm(), [this] { FSession->RequestSave(); },
                [this](TPlayerCommand command) { RunCommand(command); });
        }
    }
    frmRecorder->LoadDatabase(StationTree());
    frmRecorder->show();
    frmRecorder->raise();
}
