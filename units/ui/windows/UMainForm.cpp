#include "ui/windows/UMainForm.h"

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
#include "ui/controls/UPlayerArea.h"
#include "ui/controls/UScrollLabel.h"
#include "ui/controls/UStationDelegate.h"
#include "ui/windows/UDabControls.h"
#include "ui/windows/UHistoryForm.h"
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

namespace {

// Devices menu item tags: device number + 100; "Automatic" is 99 (device -1).
constexpr int kDeviceTagBase = 100;
constexpr std::uint32_t kActiveButtonColor = 0xFF565656;
constexpr std::uint32_t kIdleButtonColor = 0xFFB8B8B8;
constexpr int kMaxMinimumWidth = 700;
constexpr int kMaxMinimumHeight = 500;
constexpr int kSearchDelayMs = 250;
// The station list's width; narrower windows give it less, down to the minimum.
constexpr int kStationPanelWidth = 380;
constexpr int kStationPanelMinWidth = 240;
// What the player area keeps beside the station list.
constexpr int kPlayerAreaMinWidth = 320;
// The search box: a quarter of the window's width less 50, within these.
constexpr int kSearchMinWidth = 100;
constexpr int kSearchMaxWidth = 210;
// Widest caption of a station in the favourites and history menus, in pixels.
constexpr int kMenuCaptionWidth = 320;
// A menu lists at most this many stations (a longer one cannot be used, and QMenu inserts in
// linear time, so 100,000 favourites would take seconds); the rest are counted in a last item.
constexpr std::size_t kMaxMenuStations = 500;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QToolButton* NewToolButton(QWidget* parent, const char* name, TIconKind icon, int size = 34) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(MakeIcon(icon, QColor::fromRgba(kIdleButtonColor)));
    button->setIconSize(QSize(size - 8, size - 8));
    button->setFixedSize(size, size);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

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

QAction* TfrmMain::CommandAction(const char* name, TPlayerCommand command,
                                 const QKeySequence& shortcut) {
    QAction* action = NewAction(name, shortcut);
    BindCommand(action, command);
    return action;
}

void TfrmMain::BindCommand(QAction* action, TPlayerCommand command) {
    FCommandActions.emplace_back(action, command);
    connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
}

QAction* TfrmMain::NewAction(const char* name, const QKeySequence& shortcut) {
    auto* action = new QAction(this);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    addAction(action);
    return action;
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
    TranslateCaptions();
    CreateVisuals();
    CreateFMPanel(rows);
    FDab = std::make_unique<TDabControls>(this, *FPlayer, *this, mnuScanner, tvMain, FLanguage);
    rows->addWidget(FDab->Panel());
    if (auto* toolbarLayout = qobject_cast<QHBoxLayout*>(FToolbar->layout())) {
        toolbarLayout->insertWidget(toolbarLayout->indexOf(ptRecord) + 1, FDab->Signal());
    }
    FRecordControls = new TRecordControls(this, FSession->Recording(), *FPlayer, *this, ptRecord);
    FPlayerListeners.push_back(
        FPlayer->Events().Stopped.Add([this] { FRecordControls->StopRecord(); }));
    FPlayer->SetRecordHooks({[this] { FRecordControls->TitleChanged(); },
                             [this] { return FRecordControls->IsRecording(); }});

    CreateLayoutWindows();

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

QVBoxLayout* TfrmMain::CreateCentralWidget() {
    CreatePlayerArea();
    auto* central = new QWidget(this);
    FStationPanel = new QWidget(central);
    QWidget* stationPanel = FStationPanel;
    stationPanel->setObjectName("pnlStations");
    auto* stationLayout = new QVBoxLayout(stationPanel);
    stationLayout->setContentsMargins(0, 0, 0, 0);
    stationLayout->setSpacing(0);
    stationLayout->addWidget(FNavigator);
    stationLayout->addWidget(tvMain, 1);
    stationPanel->setFixedWidth(kStationPanelWidth);
    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(stationPanel);
    columns->addWidget(FPlayerArea, 1);
    auto* rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(FToolbar);
    rows->addLayout(columns, 1);
    setCentralWidget(central);
    FDeactivateTitleBar = new QWidget(FToolbar);
    FDeactivateTitleBar->setObjectName("FDeactivateTitleBar");
    FDeactivateTitleBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    FDeactivateTitleBar->setStyleSheet("background: rgba(246, 246, 246, 128);");
    FDeactivateTitleBar->hide();
    return rows;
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

void TfrmMain::CreateFMPanel(QVBoxLayout* rows) {
    // The frequency dial below the player area: filled from the browser's list after every open.
    FMPanel = new TFMPanel(centralWidget());
    FMPanel->setFixedHeight(60);
    FMPanel->setStyleSheet("background: #303030;");
    FMPanel->setAttribute(Qt::WA_StyledBackground);
    rows->addWidget(FMPanel);
    FMPanel->SetOnTuneFrequency([this](TFMPanel*, std::int32_t hz) {
        if (FDirectory) {
            const auto items = FDirectory->Network().Items();
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (items[i].Frequency == hz) {
                    FDirectory->Network().Select(static_cast<int>(i));
                    break;
                }
            }
        }
    });
    TPlayerEvents& events = FPlayer->Events();
    FPlayerListeners.push_back(
        events.Selected.Add([this](const std::string& station, std::int32_t frequency) {
            FMPanel->Setfrequency(static_cast<std::uint32_t>(std::max(0, frequency)));
            FMPanel->SetStationName(station);
        }));
    FPlayerListeners.push_back(events.Opened.Add([this](bool fromFavorite) {
        FMPanel->Lock();
        FMPanel->Clear();
        if (!fromFavorite && FDirectory) {
            for (const auto& item : FDirectory->Network().Items()) {
                if (item.ItemType != TItemType::itDir) {
                    FMPanel->Add(item.Caption, item.Frequency);
                }
            }
        }
        FMPanel->Unlock();
        FMPanel->SortList();
    }));
    FPlayerListeners.push_back(events.Stopped.Add([this] { FMPanel->Clear(); }));
}

void TfrmMain::CreateLayoutWindows() {
    // The other window layouts: made hidden now, shown when the layout asks for them.
    FSmallPlayer = std::make_unique<TfrmSmallPlayer>(*this, FLanguage);
    // Keyboard commands keep working while the mini player is in front.
    FSmallPlayer->addActions({actPlay, actPause, actStop, actVolumeUp, actVolumeDown, actMute,
                              actDefaultPlayer, actMiniPlayer, actTilePlayer});
    FTileHost = MakeMainFormTileHost(*this);
    FTilePlayer = std::make_unique<TfrmTilePlayer>(*FTileHost);
    FTilePlayer->addActions({actPlay, actPause, actStop, actVolumeUp, actVolumeDown, actMute,
                             actDefaultPlayer, actMiniPlayer, actTilePlayer});
    // Screen-reader mode keeps every layout command off.
    FLayout.SetScreenreaderQuery([] { return IsScreenreaderMode(); });
    if (FDab) {
        // The other browsers list the published tree with the new folder from their root.
        FDab->SetOnFolderChanged([this] {
            if (FSmallPlayer && FSmallPlayer->Network() != nullptr) {
                FSmallPlayer->LoadDatabase();
            }
            if (FTilePlayer && FTilePlayer->Network() != nullptr) {
                FTilePlayer->LoadDatabase();
            }
        });
    }
    FLayout.SetWindows(FSmallPlayer != nullptr, FTilePlayer != nullptr);
    connect(this, &TfrmMain::ViewChanged, this, &TfrmMain::UpdateLayoutViews);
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
    // Changes to favourites, history and volume are saved a second after the last one, so a
    // kill or a crash loses at most that second.
    tmrSave.setSingleShot(true);
    tmrSave.setInterval(1000);
    connect(&tmrSave, &QTimer::timeout, this, [this] {
        try {
            SaveSessionSettings();
        } catch (...) {
            // A failed save stays unsaved in memory and is tried again at the next one.
        }
    });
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
    if (FSmallPlayer) {
        // Only the position is kept; the mini player's size is its own.
        const TIniFile& ini = GetIniFile();
        FSmallPlayer->move(ini.ReadInteger(kSettingMiniPlayerLeft.Section,
                                           kSettingMiniPlayerLeft.Key, FSmallPlayer->x()),
                           ini.ReadInteger(kSettingMiniPlayerTop.Section, kSettingMiniPlayerTop.Key,
                                           FSmallPlayer->y()));
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        if (FSmallPlayer) {
            const TRect mini = FitToScreen({FSmallPlayer->x(), FSmallPlayer->y(),
                                            FSmallPlayer->width(), FSmallPlayer->height()},
                                           available.width(), available.height());
            FSmallPlayer->move(mini.Left, mini.Top);
        }
        const TRect fitted =
            FitToScreen({x(), y(), width(), height()}, available.width(), available.height());
        setGeometry(fitted.Left, fitted.Top, fitted.Width, fitted.Height);
    }
    if (FTilePlayer) {
        FTilePlayer->ReadSettings(GetIniFile());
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

void TfrmMain::BuildDevicesMenu() {
    mnuDevices->clear();
    auto* group = new QActionGroup(mnuDevices);
    group->setExclusive(true);
    auto addItem = [&](const QString& caption, int tag) {
        QAction* item = mnuDevices->addAction(caption);
        item->setCheckable(true);
        item->setData(tag);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { SelectDevice(item); });
    };
    const std::vector<std::string> names = FAudioSetup.DeviceNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        addItem(Q(names[i]), static_cast<int>(i) + kDeviceTagBase);
    }
    mnuDevices->addSeparator();
    addItem(Q(FLanguage[lkAutomatic]), kDeviceTagBase - 1);
    mnuDevices->menuAction()->setVisible(mnuDevices->actions().size() > 4);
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
    case TShutdownStep::ssSaveSettings:
        SaveSessionSettings();
        break;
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
    case TShutdownStep::ssDab:
        FDab->Shutdown();
        break;
    case TShutdownStep::ssWindows:
        if (FSmallPlayer) {
            FSmallPlayer->Shutdown();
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

void TfrmMain::CreateActions() {
    using C = TPlayerCommand;
    actPlay = CommandAction("actPlay", C::pcPlay, QKeySequence(Qt::CTRL | Qt::Key_P));
    actPause = CommandAction("actPause", C::pcPause);
    actStop = CommandAction("actStop", C::pcStop, QKeySequence(Qt::CTRL | Qt::Key_Delete));
    actRecord =
        CommandAction("actRecord", C::pcRecord, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    actRecord->setCheckable(true);
    actSplit = CommandAction("actSplit", C::pcSplitByTitle);
    actSplit->setCheckable(true);
    actVolumeUp = CommandAction("actVolumeUp", C::pcVolumeUp, QKeySequence(Qt::CTRL | Qt::Key_Up));
    actVolumeDown =
        CommandAction("actVolumeDown", C::pcVolumeDown, QKeySequence(Qt::CTRL | Qt::Key_Down));
    actMute = CommandAction("actMute", C::pcMute, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Down));
    actMute->setCheckable(true);
    static const char* const kSleepNames[] = {
        "actSleepTimerOff", "actSleepTimer5",  "actSleepTimer10",
        "actSleepTimer15",  "actSleepTimer20", "actSleepTimer30",
        "actSleepTimer60",  "actSleepTimer90", "actSleepTimer120"};
    for (int tag = 0; tag < 9; ++tag) {
        QAction* action = CommandAction(kSleepNames[tag], SleepTimerCommand(tag));
        action->setCheckable(true);
        FSleepActions.push_back(action);
    }
    actMinimize = NewAction("actMinimize", QKeySequence(Qt::CTRL | Qt::Key_M));
    actZoom = NewAction("actZoom");
    actDefaultPlayer = CommandAction("actDefaultPlayer", C::pcDefaultPlayer,
                                     QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    actDefaultPlayer->setCheckable(true);
    actMiniPlayer = CommandAction("actMiniPlayer", C::pcMiniPlayer,
                                  QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    actMiniPlayer->setCheckable(true);
    actTilePlayer = CommandAction("actTilePlayer", C::pcTilePlayer,
                                  QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T));
    actTilePlayer->setCheckable(true);
    actMap = CommandAction("actMap", C::pcMap);
    actArtist = CommandAction("actArtist", C::pcArtistPicture, QKeySequence(Qt::CTRL | Qt::Key_A));
    actITunes = CommandAction("actITunes", C::pcITunes, QKeySequence(Qt::CTRL | Qt::Key_S));
    // The command key of other keyboards is Ctrl here; F11 is the usual full-screen key.
    actFullscreen =
        CommandAction("actFullscreen", C::pcFullscreen, QKeySequence(Qt::CTRL | Qt::Key_F));
    actFullscreen->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::Key_F11)});
    actFullscreen->setCheckable(true);
    actNoSpectrum = NewAction("actNoSpectrum");
    actWaveForm = NewAction("actWaveForm");
    actFFT = NewAction("actFFT");
    actLogarithmic = NewAction("actLogarithmic");
    act3D = NewAction("act3D");
    actFluid = NewAction("actFluid");
    actEqualizer = CommandAction("actEqualizer", C::pcEqualizer, QKeySequence(Qt::ALT | Qt::Key_E));
    for (QAction* visual : {actNoSpectrum, actWaveForm, actFFT, actLogarithmic, act3D, actFluid}) {
        visual->setCheckable(true);
    }
    actNoSpectrum->setChecked(true);
    actDefaultPlayer->setChecked(true);

    connect(actMinimize, &QAction::triggered, this, [this] {
        if (isMinimized()) {
            showNormal();
        }
        showMinimized();
    });
    connect(actZoom, &QAction::triggered, this, [this] {
        if (isMaximized() || isFullScreen()) {
            showNormal();
        } else {
            showMaximized();
        }
    });
}

void TfrmMain::CreateMenus() {
    mnuFile = menuBar()->addMenu("Tune Lark");
    mnuFile->setObjectName("mnuFile");
    mnuAddUrl = mnuFile->addAction(QString());
    mnuAddUrl->setObjectName("mnuAddUrl");
    mnuRecorder = mnuFile->addAction(QString());
    mnuRecorder->setObjectName("mnuRecorder");
    mnuRecorder->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
    BindCommand(mnuRecorder, TPlayerCommand::pcRecorder);
    mnuPlayedSongs = mnuFile->addAction(QString());
    mnuPlayedSongs->setObjectName("mnuPlayedSongs");
    mnuFile->addAction(actEqualizer);
    mnuUpdate = mnuFile->addAction(QString());
    mnuUpdate->setObjectName("mnuUpdate");
    mnuFile->addSeparator();
    mnuScanner = mnuFile->addMenu(QString());
    mnuScanner->setObjectName("mnuScanner");
    for (const char* band : {"Korea VB", "Taiwan VB", "T-DAB LB", "China DAB VB",
                             "Korea/Canada DAB LB", "Europe TDAB"}) {
        mnuScanner->addAction(band);
    }
    mnuFile->addSeparator();
    mnuQuit = mnuFile->addAction(QString());
    mnuQuit->setObjectName("mnuQuit");
    mnuQuit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    mnuQuit->setMenuRole(QAction::QuitRole);
    connect(mnuQuit, &QAction::triggered, qApp, &QApplication::quit);

    mnuFavorites = menuBar()->addMenu(QString());
    mnuFavorites->setObjectName("mnuFavorites");
    mnuFavorites->setToolTipsVisible(true);
    mnuFavorites->addSeparator();
    mnuAddDelete = mnuFavorites->addAction(QString());
    mnuAddDelete->setObjectName("mnuAddDelete");
    BindCommand(mnuAddDelete, TPlayerCommand::pcToggleFavorite);

    mnuControls = menuBar()->addMenu(QString());
    mnuControls->setObjectName("mnuControls");
    mnuControls->addActions({actPlay, actPause, actStop, actRecord});
    mnuControls->addSeparator();
    mnuDevices = mnuControls->addMenu(QString());
    mnuDevices->setObjectName("mnuDevices");
    mnuControls->addActions({actVolumeUp, actVolumeDown, actMute});
    mnuControls->addSeparator();
    mnuHistory = mnuControls->addMenu(QString());
    mnuHistory->setObjectName("mnuHistory");
    mnuHistory->setToolTipsVisible(true);
    mnuControls->addSeparator();
    mnuSleepTimer = mnuControls->addMenu(QString());
    mnuSleepTimer->setObjectName("mnuSleepTimer");
    for (QAction* action : FSleepActions) {
        mnuSleepTimer->addAction(action);
    }
    mnuControls->addAction(actSplit);

    mnuWindow = menuBar()->addMenu(QString());
    mnuWindow->setObjectName("mnuWindow");
    mnuWindow->addActions({actMinimize, actZoom});
    mnuWindow->addSeparator();
    mnuWindow->addActions({actDefaultPlayer, actMiniPlayer, actTilePlayer, actMap});
    mnuWindow->addSeparator();
    mnuWindow->addActions({actArtist, actITunes, actFullscreen});
    mnuSpectrum = mnuWindow->addMenu(QString());
    mnuSpectrum->setObjectName("mnuSpectrum");
    mnuSpectrum->addActions({actWaveForm, actFFT, act3D, actLogarithmic, actFluid});
    mnuSpectrum->addSeparator();
    mnuSpectrum->addAction(actNoSpectrum);

    mnuHelp = menuBar()->addMenu(QString());
    mnuHelp->setObjectName("mnuHelp");
    mnuAbout = mnuHelp->addAction(QString());
    mnuAbout->setObjectName("mnuAbout");
    mnuAbout->setMenuRole(QAction::AboutRole);
    BindCommand(mnuAbout, TPlayerCommand::pcAbout);
    mnuConfigFolder = mnuHelp->addAction(QString());
    mnuConfigFolder->setObjectName("mnuConfigFolder");
    connect(mnuConfigFolder, &QAction::triggered, this, [this] {
        if (!ShellOpen(GetConfigDir() + ".")) {
            // No file manager took it: say where the folder is instead.
            auto* box = new QMessageBox(QMessageBox::Information, Q(FLanguage[lkConfigFolder]),
                                        "No program could open the configuration folder. It is "
                                        "here:\n" +
                                            Q(GetConfigDir()),
                                        QMessageBox::Ok, this);
            box->setObjectName("msgConfigFolder");
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setTextInteractionFlags(Qt::TextSelectableByMouse);
            box->open();
        }
    });

    // Brings the window to the front, or closes it when it already is in front.
    connect(mnuPlayedSongs, &QAction::triggered, this, [this] {
        if (frmHistory->isVisible() && frmHistory->isActiveWindow()) {
            frmHistory->close();
            return;
        }
        frmHistory->show();
        frmHistory->raise();
        frmHistory->activateWindow();
    });
    BindCommand(mnuAddUrl, TPlayerCommand::pcNewStation);
    connect(mnuUpdate, &QAction::triggered, this, [this] {
        if (TUpdateCheck* check = FSession->UpdateCheck()) {
            check->mnuUpdateClick();
        }
    });
    actArtist->setCheckable(true);
    actMap->setCheckable(true);
    // Minimize and Zoom act on the main window, which screen-reader mode keeps hidden (the
    // command list turns the other window commands off in that mode).
    if (FOptions.Jaws) {
        for (QAction* window : {actMinimize, actZoom}) {
            window->setEnabled(false);
        }
    }

    connect(mnuControls, &QMenu::aboutToShow, this, &TfrmMain::UpdateActions);
}

void TfrmMain::CreateToolbar() {
    FToolbar = new QWidget(this);
    FToolbar->setObjectName("tbMain");
    FToolbar->setFixedHeight(62);
    FToolbar->setAttribute(Qt::WA_StyledBackground);
    FToolbar->setStyleSheet(
        "#tbMain { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfbfb, "
        "stop:1 #e6e6e6); border-bottom: 1px solid #d2d2d2; }"
        "QToolButton { border: none; border-radius: 17px; }"
        "QToolButton:hover { background: rgba(0,0,0,18); }"
        "QToolButton:pressed { background: rgba(0,0,0,40); }");
    auto* layout = new QHBoxLayout(FToolbar);
    layout->setContentsMargins(10, 6, 12, 6);
    layout->setSpacing(4);
    ptRewind = NewToolButton(FToolbar, "ptRewind", TIconKind::ikRewind);
    ptplay = NewToolButton(FToolbar, "ptplay", TIconKind::ikPlay, 40);
    ptPause = NewToolButton(FToolbar, "ptPause", TIconKind::ikPause, 40);
    ptStop = NewToolButton(FToolbar, "ptStop", TIconKind::ikStop);
    ptForward = NewToolButton(FToolbar, "ptForward", TIconKind::ikForward);
    ptRecord = NewToolButton(FToolbar, "ptRecord", TIconKind::ikRecord, 30);
    ptRecord->setEnabled(false);
    const std::pair<QToolButton*, TPlayerCommand> buttons[] = {
        {ptRewind, TPlayerCommand::pcPrevious}, {ptForward, TPlayerCommand::pcNext},
        {ptplay, TPlayerCommand::pcPlay},       {ptPause, TPlayerCommand::pcPause},
        {ptStop, TPlayerCommand::pcStop},       {ptRecord, TPlayerCommand::pcRecord}};
    for (const auto& [button, command] : buttons) {
        connect(button, &QToolButton::clicked, this,
                [this, command = command] { RunCommand(command); });
    }
    for (QToolButton* button : {ptRewind, ptplay, ptPause, ptStop, ptForward}) {
        layout->addWidget(button);
    }
    layout->addSpacing(8);
    layout->addWidget(ptRecord);
    layout->addSpacing(10);
    // The speakers beside the slider: the small one mutes (and shows it), the big one turns the
    // volume up all the way.
    ptVolumeLow = NewToolButton(FToolbar, "ptVolumeLow", TIconKind::ikVolumeLow, 26);
    ptVolumeLow->setIcon(MakeIcon(TIconKind::ikVolumeLow, QColor(0x70, 0x70, 0x70)));
    ptVolumeLow->setCheckable(true);
    // Part of the volume control like the slider beside it: it mutes whether or not anything
    // plays, unlike the Mute command.
    connect(ptVolumeLow, &QToolButton::clicked, this, [this] {
        FPlayer->actMuteExecute();
        UpdateActions();
    });
    ptVolumeHigh = NewToolButton(FToolbar, "ptVolumeHigh", TIconKind::ikVolumeHigh, 26);
    ptVolumeHigh->setIcon(MakeIcon(TIconKind::ikVolumeHigh, QColor(0x70, 0x70, 0x70)));
    connect(ptVolumeHigh, &QToolButton::clicked, this, [this] {
        if (FPlayer->MuteChecked()) {
            FPlayer->actMuteExecute();
        }
        FPlayer->SetVolume(1.0F);
        UpdateActions();
    });
    tbVolumeTop = new QSlider(Qt::Horizontal, FToolbar);
    tbVolumeTop->setObjectName("tbVolumeTop");
    tbVolumeTop->setRange(0, 100);
    tbVolumeTop->setMinimumWidth(60);
    tbVolumeTop->setMaximumWidth(110);
    tbVolumeTop->setFocusPolicy(Qt::NoFocus);
    tbVolumeTop->installEventFilter(this);
    connect(tbVolumeTop, &QSlider::valueChanged, this, [this](int value) {
        if (!FUpdatingVolume) {
            tbVolume->setValue(value);
        }
    });
    layout->addWidget(ptVolumeLow);
    layout->addWidget(tbVolumeTop);
    layout->addWidget(ptVolumeHigh);
    layout->addSpacing(14);

    auto* titleBox = new QWidget(FToolbar);
    titleBox->setObjectName("layTitleBox");
    titleBox->setAttribute(Qt::WA_StyledBackground);
    titleBox->setStyleSheet("#layTitleBox { background: rgba(255,255,255,215); border: 1px solid "
                            "#d6d6d6; border-radius: 7px; }");
    titleBox->setMinimumWidth(100);
    auto* titleLayout = new QVBoxLayout(titleBox);
    titleLayout->setContentsMargins(6, 3, 6, 3);
    titleLayout->setSpacing(0);
    lbltbArtist = new TScrollLabel(titleBox);
    lbltbArtist->setObjectName("lbltbArtist");
    QFont bold = lbltbArtist->font();
    bold.setBold(true);
    lbltbArtist->setFont(bold);
    lbltbArtist->SetFontColor(0xFF202020);
    lbltbArtist->setMinimumHeight(20);
    lbltbTitle = new TScrollLabel(titleBox);
    lbltbTitle->setObjectName("lbltbTitle");
    lbltbTitle->SetFontColor(0xFF505050);
    lbltbTitle->setMinimumHeight(18);
    titleLayout->addWidget(lbltbArtist);
    titleLayout->addWidget(lbltbTitle);
    layout->addWidget(titleBox, 1);
    layout->addSpacing(14);

    edSearch = new QLineEdit(FToolbar);
    edSearch->setObjectName("edSearch");
    edSearch->setClearButtonEnabled(true);
    edSearch->setFixedWidth(kSearchMaxWidth);
    edSearch->setStyleSheet("QLineEdit { border: 1px solid #c8c8c8; border-radius: 13px; padding: "
                            "4px 10px; background: white; }");
    // The search runs a moment after the last key, and the focus stays in the box so that the
    // whole word lands there; Enter or Down moves to the results, Escape clears.
    tmrSearch.setSingleShot(true);
    tmrSearch.setInterval(kSearchDelayMs);
    connect(&tmrSearch, &QTimer::timeout, this, &TfrmMain::RunSearch);
    connect(edSearch, &QLineEdit::textChanged, this, [this] { tmrSearch.start(); });
    edSearch->installEventFilter(this);
    layout->addWidget(edSearch);
}

void TfrmMain::CreateStationPanel() {
    FNavigator = new TNavigator(this);
    FNavigator->setObjectName("navStations");
    connect(FNavigator, &TNavigator::ButtonClick, this, [this](int position) {
        if (FDirectory) {
            FDirectory->List().NavigatorClicked(position);
        }
    });
    tvMain = new QTreeWidget(this);
    tvMain->setObjectName("tvMain");
    tvMain->setColumnCount(1);
    tvMain->setRootIsDecorated(false);
    tvMain->setUniformRowHeights(false);
    tvMain->setItemDelegate(new TStationDelegate(tvMain));
    tvMain->setMouseTracking(true);
    tvMain->setFrameShape(QFrame::NoFrame);
    tvMain->header()->setStretchLastSection(true);
    tvMain->setStyleSheet("QTreeWidget { background: white; } QHeaderView::section { background: "
                          "#f5f5f5; border: none; border-bottom: 1px solid #cccccc; padding: 4px "
                          "12px; font-weight: bold; color: #444; }");
    tvMain->installEventFilter(this);
    connect(tvMain, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { tvMainItemClick(item); });
    tvMain->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvMain, &QWidget::customContextMenuRequested, this, &TfrmMain::ShowStationMenu);
}

void TfrmMain::CreatePlayerArea() {
    FPlayerArea = new TPlayerArea(this);
    FPlayerArea->setObjectName("layPlayer");
    auto* layout = new QVBoxLayout(FPlayerArea);
    layout->setContentsMargins(24, 0, 24, 18);
    layout->addStretch(1);
    lblStation = new TScrollLabel(FPlayerArea);
    lblStation->setObjectName("lblStation");
    QFont stationFont = lblStation->font();
    stationFont.setPointSize(26);
    stationFont.setWeight(QFont::Light);
    lblStation->setFont(stationFont);
    lblStation->setMinimumHeight(48);
    lblTitle = new TScrollLabel(FPlayerArea);
    lblTitle->setObjectName("lblTitle");
    QFont titleFont = lblTitle->font();
    titleFont.setPointSize(17);
    titleFont.setWeight(QFont::Light);
    lblTitle->setFont(titleFont);
    lblTitle->setMinimumHeight(34);
    lblStationName = new TScrollLabel(FPlayerArea);
    lblStationName->setObjectName("lblStationName");
    QFont nameFont = lblStationName->font();
    nameFont.setPointSize(12);
    lblStationName->setFont(nameFont);
    lblStationName->setMinimumHeight(22);
    tbVolume = new QSlider(Qt::Horizontal, FPlayerArea);
    tbVolume->setObjectName("tbVolume");
    tbVolume->setRange(0, 100);
    tbVolume->setFocusPolicy(Qt::NoFocus);
    tbVolume->setMinimumWidth(120);
    tbVolume->setMaximumWidth(260);
    tbVolume->installEventFilter(this);
    connect(tbVolume, &QSlider::valueChanged, this, &TfrmMain::tbVolumeChange);
    layout->addWidget(lblStation);
    layout->addWidget(lblTitle);
    layout->addWidget(lblStationName);
    layout->addSpacing(10);
    layout->addWidget(tbVolume, 0, Qt::AlignHCenter);
    // The picture stays above the labels however low the window is.
    FPlayerArea->SetContentBelow(lblStation);
}

void TfrmMain::TranslateCaptions() {
    const auto& t = FLanguage;
    edSearch->setPlaceholderText(Q(t[lkSearch]));
    mnuAddUrl->setText(Q(t[lkCreateStation]) + "...");
    mnuRecorder->setText(Q(t[lkRecorder]));
    mnuPlayedSongs->setText(Q(t[lkPlayedSongs]) + "...");
    actEqualizer->setText(Q(t[lkEqualizer]));
    mnuUpdate->setText(Q(t[lkCheckForUpdates]));
    mnuScanner->setTitle(Q(t[lkDabScanner]));
    mnuQuit->setText(Q(t[lkQuit]));
    mnuFavorites->setTitle(Q(t[lkFavorites]));
    mnuAddDelete->setText(Q(t[lkAddToFavorite]));
    mnuControls->setTitle(Q(t[lkControls]));
    actPlay->setText(Q(t[lkPlay]));
    actPause->setText(Q(t[lkPause]));
    actStop->setText(Q(t[lkStop]));
    actRecord->setText(Q(t[lkRecord]));
    actSplit->setText(Q(t[lkSplitByTitle]));
    mnuDevices->setTitle(Q(t[lkDevices]));
    actVolumeUp->setText(Q(t[lkVolumeUp]));
    actVolumeDown->setText(Q(t[lkVolumeDown]));
    actMute->setText(Q(t[lkMute]));
    mnuHistory->setTitle(Q(t[lkHistory]));
    mnuSleepTimer->setTitle(Q(t[lkSleepTimer]));
    FSleepActions[0]->setText(Q(t[lkSleepTimerOff]));
    for (int tag = 1; tag < 9; ++tag) {
        FSleepActions[static_cast<std::size_t>(tag)]->setText(
            Q(t[lkSleepTimerIn])
                .replace("%s", QString::number(TPlaybackController::kSleepMinutes[tag])));
    }
    mnuWindow->setTitle(Q(t[lkWindow]));
    actMinimize->setText(Q(t[lkMinimizeWindow]));
    actZoom->setText(Q(t[lkZoom]));
    actDefaultPlayer->setText(Q(t[lkDefaultView]));
    actMiniPlayer->setText(Q(t[lkMiniPlayerView]));
    actTilePlayer->setText(Q(t[lkTileView]));
    actMap->setText(Q(t[lkMap]));
    actArtist->setText(Q(t[lkArtistCover]));
    actITunes->setText(Q(t[lkFindInITunes]));
    actFullscreen->setText(Q(t[lkFullscreen]));
    mnuSpectrum->setTitle(Q(t[lkSpectrum]));
    actNoSpectrum->setText(Q(t[lkDisabled]));
    actWaveForm->setText(Q(t[lkWaveform]));
    actFFT->setText(Q(t[lkFFT]));
    actLogarithmic->setText(Q(t[lkLogarithmic]));
    act3D->setText(Q(t[lk3D]));
    actFluid->setText(Q(t[lkFluidDynamics]));
    mnuHelp->setTitle(Q(t[lkHelp]));
    mnuAbout->setText(Q(t[lkAbout]));
    mnuConfigFolder->setText(Q(t[lkConfigFolder]));
    ptplay->setToolTip(Q(t[lkPlay]));
    ptPause->setToolTip(Q(t[lkPause]));
    ptStop->setToolTip(Q(t[lkStop]));
    ptRecord->setToolTip(Q(t[lkRecord]));
    ptVolumeLow->setToolTip(Q(t[lkMute]));
    ptVolumeHigh->setToolTip(Q(t[lkVolumeUp]));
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
    if (FSmallPlayer && FSmallPlayer->Network() != nullptr) {
        FSmallPlayer->LoadDatabase();
    }
    if (FTilePlayer && FTilePlayer->Network() != nullptr) {
        FTilePlayer->LoadDatabase();
    }
    if (frmRecorder != nullptr) {
        frmRecorder->LoadDatabase(StationTree());
    }
    // The map's markers follow the new directory.
    if (FMapForm && FDirectory->Database() && FDirectory->Database()->Root() != nullptr) {
        FMapForm->SetStationFolders(StationFolderCaptions(*FDirectory->Database()->Root()));
    }
}

void TfrmMain::tmrUpdateTimer() {
    if (!FInitialized) {
        const bool shown = isVisible() || IsScreenreaderMode() ||
                           (FSmallPlayer && FSmallPlayer->isVisible()) ||
                           (FTilePlayer && FTilePlayer->isVisible());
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
            const TFavorite station = TFavorite::FromString(last);
            if (ReadSetting(GetIniFile(), kSettingLastStationStopped)) {
                // Stopped by the user: shown, ready to play, but silent.
                FPlayer->ShowStation(station);
            } else {
                FPlayer->DoRadioSelect(false, station.Url, station.Name, station.Description,
                                       station.ThumbNail, TItemType::itRadio, 0);
            }
        }
        return;
    }
    FPlayer->HousekeepingTick();
    FDab->Tick();
}

void TfrmMain::tbVolumeChange(int position) {
    if (FUpdatingVolume) {
        return;
    }
    FPlayer->SetVolume(static_cast<float>(position) / static_cast<float>(tbVolume->maximum()));
    ScheduleSave();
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

void TfrmMain::FavoritesChanged() {
    RebuildFavoriteMenus();
    UpdatePlayerView();
    ScheduleSave();
}

void TfrmMain::ShowEqualizer() {
    if (FVisuals) {
        FVisuals->ShowEqualizer();
    }
}

void TfrmMain::ShowNewStation() {
    (void)ProposeNewStation(
        this,
        [this](const std::string& url, const std::string& name, const std::string& description,
               const std::string& thumbNail) {
            FPlayer->DoRadioSelect(false, url, name, description, thumbNail, TItemType::itRadio, 0);
        },
        ReadSetting(GetIniFile(), kSettingSupportAddress));
}

void TfrmMain::FindInITunes(std::string_view searchString) {
    FindSongInItunes(std::string(searchString));
}

void TfrmMain::SetPlayerKind(TPlayerKind value) {
    FLayoutChosen = true;
    const std::optional<TLayoutSwitch::TShown> shown = FLayout.SetPlayerKind(value);
    if (shown) {
        // The window coming to the front gets the current state first and shows before the
        // others hide, so the program never has no window. One already in front keeps the
        // focus where it is (a dialog of its own, say).
        const auto bringForward = [](QWidget& window) {
            if (!window.isVisible()) {
                window.show();
                window.raise();
                window.activateWindow();
            }
        };
        if (FSmallPlayer && shown->MiniPlayer) {
            bringForward(*FSmallPlayer);
            UpdateLayoutViews();
        }
        if (FTilePlayer && shown->TilePlayer) {
            bringForward(*FTilePlayer);
            UpdateLayoutViews();
        }
        if (shown->Main) {
            bringForward(*this);
        }
        setVisible(shown->Main);
        if (FSmallPlayer) {
            FSmallPlayer->setVisible(shown->MiniPlayer);
        }
        if (FTilePlayer) {
            FTilePlayer->setVisible(shown->TilePlayer);
        }
    }
    UpdateActions();
}

QWidget& TfrmMain::FrontWindow() {
    switch (FLayout.PlayerKind()) {
    case TPlayerKind::pkMiniPlayer:
        if (FSmallPlayer) {
            return *FSmallPlayer;
        }
        break;
    case TPlayerKind::pkTilePlayer:
        if (FTilePlayer) {
            return *FTilePlayer;
        }
        break;
    case TPlayerKind::pkDefault:
        break;
    }
    return *this;
}

void TfrmMain::UpdateLayoutViews() {
    if (FDestroyed) {
        return;
    }
    const TNowPlaying now = NowPlaying();
    if (FTilePlayer && FTilePlayer->isVisible()) {
        FTilePlayer->UpdateView(now, ShownPicture());
        FTilePlayer->SetVolume(now.Volume);
        FTilePlayer->UpdateMenuItems();
    }
    if (!FSmallPlayer || !FSmallPlayer->isVisible()) {
        return;
    }
    // The artist picture while there is one, else the station logo.
    const QPixmap& picture = FArtistBitmap.isNull() ? FRadioBitmap : FArtistBitmap;
    FSmallPlayer->UpdateView(now, picture);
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
    FPlayer->DoRadioSelect(false, address, address, {}, {}, TItemType::itRadio, 0);
}

void TfrmMain::SetVolume(float volume) {
    FPlayer->SetVolume(volume);
    ScheduleSave();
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
    QMessageBox::about(
        this, Q(FLanguage[lkAbout]),
        "<h3>Tune Lark</h3><p>Internet radio and DAB+ player and recorder.</p>"
        "<p>The station directory contains data from GeoNames "
        "(<a href=\"https://www.geonames.org\">geonames.org</a>), licensed under CC BY 4.0.</p>");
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
        (void)FRadioBitmap.loadFromData(logo.Bytes.data(), static_cast<uint>(logo.Bytes.size()));
    } else if (!logo.File.empty() && !FRadioBitmap.load(Q(logo.File))) {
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
    ScheduleSave();
}

void TfrmMain::ScheduleSave() {
    if (!FDestroyed) {
        tmrSave.start(); // restarts: a burst of changes costs one save
    }
}

void TfrmMain::SaveSessionSettings() {
    const QRect bounds =
        isFullScreen() && FWindowPosition.isValid() ? FWindowPosition : normalGeometry();
    TPlayerSettings settings;
    settings.Volume = FPlayer->Volume();
    settings.Bounds = {bounds.left(), bounds.top(), bounds.width(), bounds.height()};
    settings.PlayerKind = FLayout.PlayerKind();
    if (FSmallPlayer) {
        settings.MiniPlayer = TRect{FSmallPlayer->x(), FSmallPlayer->y(), FSmallPlayer->width(),
                                    FSmallPlayer->height()};
    }
    // One atomic save of the whole file: a kill leaves the old or the new settings.
    TIniUpdate batch(GetIniFile());
    SavePlayerSettings(GetIniFile(), settings, FFavorites, FPlayer->History());
    if (FTilePlayer) {
        FTilePlayer->WriteSettings(GetIniFile());
    }
    if (FVisuals) {
        FVisuals->SaveSettings(GetIniFile());
    }
}

// Favourites and history menus: newest first; a click plays the entry as a radio station.
void TfrmMain::FillStationMenu(QMenu* menu, const TFavoriteList& list, QAction* before) {
    const std::vector<TFavoriteMenuItem> entries =
        BuildFavoriteMenu(list, FPlayer->CurrentStation());
    QList<QAction*> items;
    for (const TFavoriteMenuItem& entry : entries) {
        if (static_cast<std::size_t>(items.size()) == kMaxMenuStations) {
            auto* more = new QAction(
                QString("… %1 more").arg(static_cast<qsizetype>(entries.size()) - items.size()),
                menu);
            more->setEnabled(false);
            more->setData(-1);
            items.push_back(more);
            break;
        }
        // A long name is cut short in the menu and shown whole in its tooltip; "&" is shown as
        // itself, not taken for a shortcut mark.
        const QString caption = Q(entry.Caption);
        QString text = menu->fontMetrics().elidedText(caption, Qt::ElideMiddle, kMenuCaptionWidth);
        auto* item = new QAction(text.replace('&', "&&"), menu);
        item->setToolTip(caption);
        item->setCheckable(true);
        item->setChecked(entry.Checked);
        item->setData(entry.Tag);
        const int tag = entry.Tag;
        connect(item, &QAction::triggered, this, [this, &list, tag] {
            // Copied in the menu's order (newest first), so that Previous/Next step up and
            // down the menu; copied first, as selecting may push the oldest history entry out.
            std::vector<TFavorite> shown;
            // Past the end (ignored) unless the entry is still there.
            std::size_t index = std::numeric_limits<std::size_t>::max();
            for (const TFavoriteMenuItem& other : BuildFavoriteMenu(list, {})) {
                if (const TFavorite* found = MenuItemEntry(list, other.Tag)) {
                    if (other.Tag == tag) {
                        index = shown.size();
                    }
                    shown.push_back(*found);
                }
            }
            FPlayer->SelectFromList(std::move(shown), index);
            UpdateFavoriteChecks();
        });
        items.push_back(item);
    }
    menu->insertActions(before, items);
}

void TfrmMain::RebuildFavoriteMenus() {
    for (QAction* action : mnuFavorites->actions()) {
        if (action->isSeparator()) {
            break;
        }
        mnuFavorites->removeAction(action);
        action->deleteLater();
    }
    QAction* separator = mnuFavorites->actions().value(0);
    FillStationMenu(mnuFavorites, FFavorites, separator);
    for (QAction* action : mnuHistory->actions()) {
        mnuHistory->removeAction(action);
        action->deleteLater();
    }
    FillStationMenu(mnuHistory, FPlayer->History(), nullptr);
    mnuHistory->setEnabled(!FPlayer->History().empty());
    UpdateFavoriteChecks();
}

void TfrmMain::UpdateFavoriteChecks() {
    const TFavorite& current = FPlayer->CurrentStation();
    for (QAction* action : mnuFavorites->actions()) {
        if (!action->isSeparator() && action != mnuAddDelete) {
            action->setChecked(IsMenuItemChecked(FFavorites, action->data().toInt(), current));
        }
    }
    for (QAction* action : mnuHistory->actions()) {
        action->setChecked(IsMenuItemChecked(FPlayer->History(), action->data().toInt(), current));
    }
    const TAddDeleteItem addDelete = AddDeleteItem(FFavorites, current, FPlayer->IsPlayback());
    mnuAddDelete->setText(Q(FLanguage[addDelete.Caption]));
    mnuAddDelete->setEnabled(FCommands->State(TPlayerCommand::pcToggleFavorite).Enabled);
}

void TfrmMain::ArtistPictureArrived(const TArtistPictureRequest& song,
                                    const std::vector<std::uint8_t>& bytes) {
    FArtistBitmap = QPixmap();
    if (!bytes.empty()) {
        (void)FArtistBitmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()));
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
        },
        this);
    FVisuals->LoadSettings(GetIniFile());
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
    QAction* copy = menu->addAction("Copy Address");
    copy->setObjectName("mnuStationCopy");
    connect(copy, &QAction::triggered, this,
            [url = Q(station.Url)] { QGuiApplication::clipboard()->setText(url); });
    menu->popup(tvMain->viewport()->mapToGlobal(position));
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
            FMapForm->SetStationFolders(StationFolderCaptions(*FDirectory->Database()->Root()));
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
    }
    frmRecorder->LoadDatabase(StationTree());
    frmRecorder->show();
    frmRecorder->raise();
}

// The names come from the language table where a caption or tooltip exists (the same text a
// sighted user sees), else from plain English.
void TfrmMain::NameControls() {
    const auto& t = FLanguage;
    const auto name = [](QWidget* widget, const QString& accessible, const QString& description) {
        widget->setAccessibleName(accessible);
        if (!description.isEmpty()) {
            widget->setAccessibleDescription(description);
        }
    };
    name(ptRewind, "Previous Station", "Plays the station above the current one in the list");
    name(ptplay, Q(t[lkPlay]), {});
    name(ptPause, Q(t[lkPause]), {});
    name(ptStop, Q(t[lkStop]), {});
    name(ptForward, "Next Station", "Plays the station below the current one in the list");
    name(ptRecord, Q(t[lkRecord]), "Records what plays");
    name(ptVolumeLow, Q(t[lkMute]), {});
    name(ptVolumeHigh, Q(t[lkVolumeUp]), "Turns the volume up all the way");
    name(tbVolumeTop, "Volume", {});
    name(tbVolume, "Volume", {});
    name(edSearch, Q(t[lkSearch]),
         "Searches the whole station directory; Enter or Down moves to the results");
    // The clear button Qt puts into the search box.
    for (QToolButton* clear : edSearch->findChildren<QToolButton*>()) {
        name(clear, "Clear Search", {});
    }
    name(tvMain, Q(t[lkStations]),
         "Enter opens a folder or plays a station, Backspace goes up, F3 searches");
    name(FNavigator, "Folders", "The folders above the list; Backspace in the list goes up");
    name(lblStation, {}, "Station");
    name(lblTitle, {}, "Title");
    name(lblStationName, {}, "Station");
    name(lbltbArtist, {}, "Station or artist");
    name(lbltbTitle, {}, "Title");
    name(FMPanel, "Frequency Dial", "The stations of the current folder by frequency");
}
