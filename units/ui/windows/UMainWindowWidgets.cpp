// The main window's construction: actions, menus, toolbar, station panel, player area and
// frequency dial, their captions and accessible names, and the favourites and history menus.
// UMainForm.cpp holds what the window does once built.
#include "ui/windows/UMainWindowWidgets.h"

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QVBoxLayout>

#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "core/UShell.h"
#include "player/UFavorites.h"
#include "player/UUpdateCheck.h"
#include "ui/controls/UFMPanel.h"
#include "ui/controls/UIcons.h"
#include "ui/controls/UNavigator.h"
#include "ui/controls/UPlayerArea.h"
#include "ui/controls/UScrollLabel.h"
#include "ui/controls/UStationDelegate.h"
#include "ui/windows/UDabControls.h"
#include "ui/windows/UHistoryForm.h"
#include "ui/windows/UMainForm.h"
#include "ui/windows/URecordControls.h"
#include "ui/windows/UScreenreader.h"
#include "ui/windows/USmallPlayer.h"
#include "ui/windows/UTilePlayer.h"
#include "ui/windows/UTilePlayerHost.h"

namespace {

QToolButton* NewToolButton(QWidget* parent, const char* name, TIconKind icon, int size = 34) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(MakeIcon(icon, QColor::fromRgba(kIdleButtonColor)));
    button->setIconSize(QSize(size - 8, size - 8));
    button->setFixedSize(size, size);
    button->setAutoRaise(true);
    // Tab reaches it; a click leaves the focus where it was (on the station list).
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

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
    actRecordInBackground = CommandAction("actRecordInBackground", C::pcRecordInBackground);
    actRecordInBackground->setCheckable(true);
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
    // Application-wide like the others: the mini player and the tile window open it too.
    actPreferences =
        CommandAction("actPreferences", C::pcPreferences, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    actPreferences->setMenuRole(QAction::PreferencesRole);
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
    mnuFile->addAction(actPreferences);
    mnuFile->addSeparator();
    mnuScanner = mnuFile->addMenu(QString());
    // A stick plugged in after the start: the scanner works once the menu opens again.
    connect(mnuFile, &QMenu::aboutToShow, this, [this] { (void)RetryDab(); });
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
    mnuControls->addActions({actPlay, actPause, actStop, actRecord, actRecordInBackground});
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
    lblRecordState = new QLabel(FToolbar);
    lblRecordState->setObjectName("lblRecordState");
    lblRecordState->setStyleSheet(
        "#lblRecordState { color: white; background: #D92B21; border-radius: 9px; "
        "padding: 2px 8px; font-weight: bold; }");
    // A pill beside the button, as tall as its text.
    lblRecordState->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lblRecordState->hide();
    layout->addWidget(lblRecordState, 0, Qt::AlignVCenter);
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
    tbVolume->setFocusPolicy(Qt::TabFocus);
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
    actPreferences->setText("Preferences\u2026");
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
    actRecordInBackground->setText("Record in Background");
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

// Favourites and history menus: newest first; a click plays the entry as a radio station.
void TfrmMain::FillStationMenu(QMenu* menu, const TFavoriteList& list, QAction* before) {
    const TStationMenu entries = BuildStationMenu(list, FPlayer->CurrentStation());
    QList<QAction*> items;
    for (const TFavoriteMenuItem& entry : entries.Items) {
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
            TMenuSelection selection = MenuSelection(list, tag);
            FPlayer->SelectFromList(std::move(selection.Stations), selection.Index);
            UpdateFavoriteChecks();
        });
        items.push_back(item);
    }
    if (entries.More > 0) {
        auto* more = new QAction(QString("… %1 more").arg(entries.More), menu);
        more->setEnabled(false);
        more->setData(-1);
        items.push_back(more);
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

void TfrmMain::CreateLayoutWindows() {
    // The other window layouts: made hidden now, shown when the layout asks for them.
    FSmallPlayer = std::make_unique<TfrmSmallPlayer>(*this, FLanguage);
    FTileHost = MakeMainFormTileHost(*this);
    FTilePlayer = std::make_unique<TfrmTilePlayer>(*FTileHost);
    FLayoutViews = {FSmallPlayer.get(), FTilePlayer.get()};
    for (ILayoutView* view : FLayoutViews) {
        // Keyboard commands keep working while another layout is in front.
        view->LayoutWindow().addActions({actPlay, actPause, actStop, actVolumeUp, actVolumeDown,
                                         actMute, actDefaultPlayer, actMiniPlayer, actTilePlayer});
        FLayout.AddWindow(view->LayoutKind());
    }
    // Screen-reader mode keeps every layout command off.
    FLayout.SetScreenreaderQuery([] { return IsScreenreaderMode(); });
    if (FDab) {
        // The other browsers list the published tree with the new folder from their root.
        FDab->SetOnFolderChanged([this] {
            for (ILayoutView* view : FLayoutViews) {
                view->TreeChanged();
            }
        });
        // The tile window's scan panel shows the scan the main window's panel shows.
        FDab->SetOnScanShown([this](bool visible, const std::string& text, int percent) {
            if (FTilePlayer) {
                FTilePlayer->UpdateScannerView(visible, text, percent);
            }
        });
    }
    connect(this, &TfrmMain::ViewChanged, this, &TfrmMain::UpdateLayoutViews);
}
