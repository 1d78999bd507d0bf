#include "ui/windows/USmallPlayer.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QTreeWidget>

#include "core/UResources.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "core/UShell.h"
#include "core/UTime.h"
#include "core/UTrace.h"
#include "directory/UNetworkStreams.h"
#include "player/UPlaybackController.h"
#include "player/UPlayerCommands.h"
#include "player/UStationList.h"
#include "ui/controls/UFavButton.h"
#include "ui/controls/UIcons.h"
#include "ui/controls/UPixelImages.h"
#include "ui/controls/UPlayerArea.h"
#include "ui/controls/UScrollLabel.h"
#include "ui/controls/UStationDelegate.h"
#include "ui/windows/UMainForm.h"
#include "visuals/UColorHelper.h"

namespace {

constexpr QRgb kWindowColor = 0xFF323232;
// Tint of the background when there is no picture to take a colour from.
constexpr std::uint32_t kNoPictureTint = 0xFF404040;
constexpr QRgb kActiveTabColor = 0xFFC80028;
constexpr int kHeaderHeight = 50;
constexpr int kTabBarHeight = 34;
constexpr int kTabWidth = 100;
constexpr int kPictureSide = 130;
constexpr int kPictureInset = 4;
constexpr int kBlurRadius = 21;
constexpr int kBlurResampleSize = 4;
// Pictures are reduced to this many pixels a side before the colour and blur: the blur is
// stretched over 395 × 230 pixels anyway.
constexpr int kLeftColumn = 160;
constexpr int kRightMargin = 12;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QToolButton* NewButton(QWidget* parent, const char* name, TIconKind icon, int size) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(MakeIcon(icon, Qt::white));
    button->setIconSize(QSize(size - 8, size - 8));
    button->setFixedSize(size, size);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// "Back to the full window": a window frame with its title bar.
QIcon FullWindowIcon() {
    QPixmap pixmap(56, 56);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 4));
    painter.drawRoundedRect(QRectF(8, 12, 40, 32), 4, 4);
    painter.drawLine(QPointF(8, 21), QPointF(48, 21));
    return QIcon(pixmap);
}

// The wordmark: the product's name large and light, the layout's name small beside it.
QPixmap Wordmark() {
    QFont large("Arial Light");
    large.setPixelSize(22);
    QFont small("Arial");
    small.setPixelSize(11);
    small.setBold(true);
    const QString name = "Tune Lark";
    const QString tag = "MINI";
    const int nameWidth = QFontMetrics(large).horizontalAdvance(name);
    const int width = nameWidth + 8 + QFontMetrics(small).horizontalAdvance(tag) + 2;
    QPixmap pixmap(width, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::white);
    painter.setFont(large);
    painter.drawText(QRect(0, 0, nameWidth, 32), Qt::AlignVCenter | Qt::AlignLeft, name);
    painter.setFont(small);
    painter.setPen(QColor(255, 255, 255, 170));
    painter.drawText(QRect(nameWidth + 8, 0, width - nameWidth - 8, 30),
                     Qt::AlignVCenter | Qt::AlignLeft, tag);
    return pixmap;
}

// The picture frame: white, rounded, with the picture fitted inside its inset.
QPixmap FramedPicture(const QPixmap& picture) {
    QPixmap frame(kPictureSide, kPictureSide);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(0, 0, kPictureSide, kPictureSide), 4, 4);
    const int side = kPictureSide - 2 * kPictureInset;
    const QPixmap shown = picture.isNull() ? UnknownPicture(side)
                                           : picture.scaled(side, side, Qt::KeepAspectRatio,
                                                            Qt::SmoothTransformation);
    painter.drawPixmap(kPictureInset + (side - shown.width()) / 2,
                       kPictureInset + (side - shown.height()) / 2, shown);
    return frame;
}

void SetCaptionFont(QWidget* widget, int pixels, bool bold = false) {
    QFont font("Arial");
    font.setPixelSize(pixels);
    font.setBold(bold);
    widget->setFont(font);
}

} // namespace

TfrmSmallPlayer::TfrmSmallPlayer(TfrmMain& main, const TLanguageTable& language)
    : QWidget(nullptr, Qt::Window), FMain(main), FLanguage(language), FFold(this, "ClientHeight") {
    FormCreate();
}

TfrmSmallPlayer::~TfrmSmallPlayer() {
    Shutdown();
}

void TfrmSmallPlayer::FormCreate() {
    Trace("Mini Player - Create");
    setObjectName("frmSmallPlayer");
    setWindowTitle("Tune Lark");
    setAccessibleName(Q(FLanguage[lkMiniPlayerView]));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString("#frmSmallPlayer { background: #%1; }")
                      .arg(kWindowColor & 0xFFFFFF, 6, 16, QChar('0')));
    setFixedWidth(kWidth);
    const auto clouds = GetResource("background");
    FClouds.loadFromData(clouds.data(), static_cast<uint>(clouds.size()));

    rectTop = new QWidget(this);
    rectTop->setObjectName("rectTop");
    rectTop->setGeometry(0, 0, kWidth, kTopHeight);
    imgBackground = new QLabel(rectTop);
    imgBackground->setObjectName("imgBackground");
    imgBackground->setGeometry(rectTop->rect());
    imgBackground->setAccessibleName("Background");
    CreateHeader(rectTop);
    CreateNowPlaying(rectTop);
    CreateTabs();

    FFold.setDuration(kFoldMs);
    FFold.setEasingCurve(QEasingCurve::Linear);
    // Built unfolded, then folded at once: the window starts folded.
    SetClientHeight(kTopHeight + kListHeight);
    layStationSelectorClick(false);
    SetCurrentList(TCurrentList::clStations);
    SetVolume(0);

    Trace("Mini Player - Add Glow");
    for (QWidget* widget : {static_cast<QWidget*>(lblHeader), static_cast<QWidget*>(btnDefaultView),
                            static_cast<QWidget*>(btnPrevious), static_cast<QWidget*>(btnPlay),
                            static_cast<QWidget*>(btnPause), static_cast<QWidget*>(btnStop),
                            static_cast<QWidget*>(btnNext), static_cast<QWidget*>(FFavButton)}) {
        AddGlow(widget);
    }
    UpdateView({}, QPixmap());
}

void TfrmSmallPlayer::CreateHeader(QWidget* top) {
    rectHeader = new QWidget(top);
    rectHeader->setObjectName("rectHeader");
    rectHeader->setGeometry(0, 0, kWidth, kHeaderHeight);
    rectHeader->setAttribute(Qt::WA_StyledBackground);
    rectHeader->setStyleSheet("#rectHeader { background: rgba(81, 81, 81, 110); }");
    lblHeader = new QToolButton(rectHeader);
    lblHeader->setObjectName("lblHeader");
    const QPixmap wordmark = Wordmark();
    lblHeader->setIcon(QIcon(wordmark));
    lblHeader->setIconSize(wordmark.size());
    lblHeader->setAutoRaise(true);
    lblHeader->setGeometry(10, (kHeaderHeight - 36) / 2, wordmark.width() + 8, 36);
    lblHeader->setCursor(Qt::PointingHandCursor);
    lblHeader->setAccessibleName("Tune Lark");
    lblHeader->setAccessibleDescription("Opens the web site");
    connect(lblHeader, &QToolButton::clicked, this, [] {
        const std::string site = ReadSetting(GetIniFile(), kSettingHomePage);
        if (!site.empty()) {
            (void)ShellOpen(site);
        }
    });
    btnDefaultView = new QToolButton(rectHeader);
    btnDefaultView->setObjectName("btnDefaultView");
    btnDefaultView->setIcon(FullWindowIcon());
    btnDefaultView->setIconSize(QSize(26, 26));
    btnDefaultView->setAutoRaise(true);
    btnDefaultView->setGeometry(kWidth - 46, (kHeaderHeight - 36) / 2, 36, 36);
    btnDefaultView->setCursor(Qt::PointingHandCursor);
    btnDefaultView->setAccessibleName(Q(FLanguage[lkDefaultView]));
    btnDefaultView->setToolTip(Q(FLanguage[lkDefaultView]));
    connect(btnDefaultView, &QToolButton::clicked, this,
            [this] { FMain.RunCommand(TPlayerCommand::pcDefaultPlayer); });
}

void TfrmSmallPlayer::CreateNowPlaying(QWidget* top) {
    imgPicture = new QLabel(top);
    imgPicture->setObjectName("imgPicture");
    imgPicture->setGeometry(15, kHeaderHeight + 10, kPictureSide, kPictureSide);
    imgPicture->setAccessibleName("Station picture");

    const int right = kWidth - kRightMargin;
    const int columnWidth = right - kLeftColumn;
    auto newLabel = [&](const char* name, int y, int height, int pixels, bool bold) {
        auto* label = new TScrollLabel(top);
        label->setObjectName(name);
        label->setGeometry(kLeftColumn - 8, y, columnWidth + 8, height);
        SetCaptionFont(label, pixels, bold);
        label->SetFontColor(0xFFFFFFFF);
        // Light text on a picture of any colour: a soft dark shadow keeps it readable.
        auto* shadow = new QGraphicsDropShadowEffect(label);
        shadow->setColor(QColor(0, 0, 0, 160));
        shadow->setBlurRadius(6);
        shadow->setOffset(0, 1);
        label->setGraphicsEffect(shadow);
        return label;
    };
    lblStation = newLabel("lblStation", kHeaderHeight + 8, 26, 17, true);
    lblStation->resize(columnWidth + 8 - 30, lblStation->height());
    lblTitle = newLabel("lblTitle", kHeaderHeight + 36, 22, 14, false);
    lblArtist = newLabel("lblArtist", kHeaderHeight + 58, 20, 12, false);

    FFavButton = new TFavButton(top);
    FFavButton->setGeometry(right - 24, kHeaderHeight + 9, 24, 24);
    FFavButton->hide();
    FFavButton->SetOnChecked([this](TFavButton&) { FavButtonChecked(); });

    const int row = kHeaderHeight + 88;
    btnPrevious = NewButton(top, "btnPrevious", TIconKind::ikRewind, 32);
    btnPrevious->move(kLeftColumn, row + 2);
    btnPlay = NewButton(top, "btnPlay", TIconKind::ikPlay, 36);
    btnPlay->move(kLeftColumn + 34, row);
    btnPause = NewButton(top, "btnPause", TIconKind::ikPause, 36);
    btnPause->move(kLeftColumn + 34, row);
    btnStop = NewButton(top, "btnStop", TIconKind::ikStop, 36);
    btnStop->move(kLeftColumn + 34, row);
    btnStop->hide();
    btnNext = NewButton(top, "btnNext", TIconKind::ikForward, 32);
    btnNext->move(kLeftColumn + 72, row + 2);
    btnMute = NewButton(top, "btnMute", TIconKind::ikVolumeLow, 28);
    btnMute->move(kLeftColumn + 110, row + 4);
    rectVolume = new TVolumeStrip(top);
    rectVolume->setGeometry(kLeftColumn + 142, row + 8, right - kLeftColumn - 142, 20);
    btnPrevious->setAccessibleName("Previous station");
    btnNext->setAccessibleName("Next station");
    btnPlay->setAccessibleName(Q(FLanguage[lkPlay]));
    btnPause->setAccessibleName(Q(FLanguage[lkPause]));
    btnStop->setAccessibleName(Q(FLanguage[lkStop]));
    btnMute->setAccessibleName(Q(FLanguage[lkMute]));
    rectVolume->setAccessibleName("Volume");
    for (QToolButton* button : {btnPrevious, btnPlay, btnPause, btnStop, btnNext, btnMute}) {
        button->setToolTip(button->accessibleName());
    }
    connect(btnPrevious, &QToolButton::clicked, this,
            [this] { FMain.RunCommand(TPlayerCommand::pcPrevious); });
    connect(btnNext, &QToolButton::clicked, this,
            [this] { FMain.RunCommand(TPlayerCommand::pcNext); });
    connect(btnPlay, &QToolButton::clicked, this,
            [this] { FMain.RunCommand(TPlayerCommand::pcPlay); });
    connect(btnPause, &QToolButton::clicked, this,
            [this] { FMain.RunCommand(TPlayerCommand::pcPause); });
    connect(btnStop, &QToolButton::clicked, this,
            [this] { FMain.RunCommand(TPlayerCommand::pcStop); });
    connect(btnMute, &QToolButton::clicked, this,
            [this] { FMain.RunCommand(TPlayerCommand::pcMute); });
    connect(rectVolume, &TVolumeStrip::VolumeChosen, this,
            [this](float volume) { FMain.SetVolume(volume); });

    layStationSelector = new QToolButton(top);
    layStationSelector->setObjectName("layStationSelector");
    layStationSelector->setGeometry(15, kTopHeight - 32, kWidth - 30, 30);
    layStationSelector->setAutoRaise(true);
    layStationSelector->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layStationSelector->setCursor(Qt::PointingHandCursor);
    layStationSelector->setStyleSheet(
        "QToolButton { color: white; text-align: left; border: none; padding-left: 4px; }"
        "QToolButton:hover { background: rgba(255, 255, 255, 30); }");
    SetCaptionFont(layStationSelector, 14, true);
    layStationSelector->setAccessibleName(Q(FLanguage[lkStations]));
    layStationSelector->setAccessibleDescription("Shows or hides the list");
    connect(layStationSelector, &QToolButton::clicked, this,
            [this] { layStationSelectorClick(true); });
}

void TfrmSmallPlayer::CreateTabs() {
    rectTabBar = new QWidget(this);
    rectTabBar->setObjectName("rectTabBar");
    rectTabBar->setGeometry(0, kTopHeight, kWidth, kTabBarHeight);
    rectTabBar->setAttribute(Qt::WA_StyledBackground);
    rectTabBar->setStyleSheet("#rectTabBar { background: #262626; }");
    auto newTab = [&](const char* name, TLanguageKey caption, int index, TCurrentList list) {
        auto* tab = new QToolButton(rectTabBar);
        tab->setObjectName(name);
        tab->setText(Q(FLanguage[caption]));
        tab->setAccessibleName(Q(FLanguage[caption]));
        tab->setCheckable(true);
        tab->setAutoRaise(true);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setGeometry((kWidth - 3 * kTabWidth) / 2 + index * kTabWidth, 0, kTabWidth,
                         kTabBarHeight);
        connect(tab, &QToolButton::clicked, this, [this, list] {
            SetCurrentList(list);
            RefillList();
        });
        return tab;
    };
    tabFavorites = newTab("tabFavorites", lkFavorites, 0, TCurrentList::clFavorites);
    tabStations = newTab("tabStations", lkStations, 1, TCurrentList::clStations);
    tabHistory = newTab("tabHistory", lkHistory, 2, TCurrentList::clHistory);

    lvMain = new QTreeWidget(this);
    lvMain->setObjectName("lvMain");
    lvMain->setGeometry(0, kTopHeight + kTabBarHeight, kWidth, kListHeight - kTabBarHeight);
    lvMain->setColumnCount(1);
    lvMain->setHeaderHidden(true);
    lvMain->setRootIsDecorated(false);
    lvMain->setUniformRowHeights(false);
    lvMain->setItemDelegate(new TStationDelegate(lvMain));
    lvMain->setMouseTracking(true);
    lvMain->setFrameShape(QFrame::NoFrame);
    lvMain->setStyleSheet("QTreeWidget { background: white; }");
    lvMain->installEventFilter(this);
    connect(lvMain, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { lvMainItemClick(item); });
    lvMain->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvMain, &QWidget::customContextMenuRequested, this, &TfrmSmallPlayer::ShowStationMenu);
}

void TfrmSmallPlayer::ShowStationMenu(const QPoint& position) {
    QTreeWidgetItem* row = lvMain->itemAt(position);
    if (row == nullptr || row->data(0, kRoleFolder).toBool()) {
        return;
    }
    const int tag = row->data(0, kRoleTag).toInt();
    TFavorite station;
    if (FCurrentList == TCurrentList::clStations) {
        if (!FBrowser) {
            return;
        }
        const std::vector<TNetworkItem> entries = FBrowser->Network().Items();
        // The list may have been rebuilt since the row was drawn.
        if (tag < 0 || static_cast<std::size_t>(tag) >= entries.size() ||
            Q(entries[static_cast<std::size_t>(tag)].Caption) != row->text(0)) {
            return;
        }
        const TNetworkItem& entry = entries[static_cast<std::size_t>(tag)];
        station = {entry.Caption, entry.Description, entry.Url, entry.ThumbNail};
    } else {
        const TFavoriteList& list = FCurrentList == TCurrentList::clFavorites
                                        ? FMain.Favorites()
                                        : FMain.Player().History();
        if (tag < 0 || static_cast<std::size_t>(tag) >= list.size()) {
            return;
        }
        station = *list[static_cast<std::size_t>(tag)];
    }
    lvMain->setCurrentItem(row);
    auto* menu = new QMenu(this);
    menu->setObjectName("mnuStation");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* record = menu->addAction("Record in Background");
    record->setObjectName("mnuStationRecord");
    connect(record, &QAction::triggered, this,
            [this, station] { FMain.RecordInBackground(station); });
    menu->popup(lvMain->viewport()->mapToGlobal(position));
}

void TfrmSmallPlayer::AddGlow(QWidget* widget) {
    if (!FAllowEffects || widget == nullptr) {
        return;
    }
    auto* glow = new QGraphicsDropShadowEffect(widget);
    glow->setColor(QColor(255, 255, 255, static_cast<int>(0.9 * 255)));
    glow->setBlurRadius(0.4 * 25);
    glow->setOffset(0, 0);
    glow->setEnabled(false);
    widget->setGraphicsEffect(glow);
    widget->installEventFilter(this);
}

bool TfrmSmallPlayer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr && widget != lvMain) {
            if (QGraphicsEffect* glow = widget->graphicsEffect()) {
                glow->setEnabled(event->type() == QEvent::Enter);
            }
        }
    }
    if (watched == lvMain && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The keyboard's way to choose a row; no double-click filter.
            FClicks.Reset();
            lvMainItemClick(lvMain->currentItem());
            return true;
        }
        if (key->key() == Qt::Key_Backspace && FCurrentList == TCurrentList::clStations &&
            FBrowser) {
            FBrowser->List().GoUp();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmSmallPlayer::SetClientHeight(int value) {
    setFixedHeight(value);
}

bool TfrmSmallPlayer::Animating() const {
    return FFold.state() == QAbstractAnimation::Running;
}

void TfrmSmallPlayer::layStationSelectorClick(bool animate) {
    // While an animation runs, its end is the state the click starts from.
    const int current = Animating() ? FFold.endValue().toInt() : ClientHeight();
    const bool unfold = current == kTopHeight;
    const int target = unfold ? kTopHeight + kListHeight : kTopHeight;
    // The arrow shows where the next click goes.
    layStationSelector->setText(Q(FLanguage[lkStations]) + (unfold
                                                                ? QString::fromUtf8("  \u25B4")
                                                                : QString::fromUtf8("  \u25BE")));
    layStationSelector->setAccessibleDescription(unfold ? "Hides the list" : "Shows the list");
    FFold.stop();
    if (animate) {
        FFold.setStartValue(ClientHeight());
        FFold.setEndValue(target);
        FFold.start();
    } else {
        SetClientHeight(target);
    }
}

void TfrmSmallPlayer::SetCurrentList(TCurrentList value) {
    FCurrentList = value;
    const std::pair<QToolButton*, TCurrentList> tabs[] = {{tabFavorites, TCurrentList::clFavorites},
                                                          {tabStations, TCurrentList::clStations},
                                                          {tabHistory, TCurrentList::clHistory}};
    for (const auto& [tab, list] : tabs) {
        const bool active = list == value;
        tab->setChecked(active);
        tab->setStyleSheet(QString("QToolButton { color: white; border: none; "
                                   "border-bottom: 4px solid %1; font-weight: %2; }")
                               .arg(active ? QColor(kActiveTabColor).name() : "transparent")
                               .arg(active ? "bold" : "normal"));
    }
    const TLanguageKey caption = value == TCurrentList::clFavorites ? lkFavorites
                                 : value == TCurrentList::clHistory ? lkHistory
                                                                    : lkStations;
    lvMain->setAccessibleName(Q(FLanguage[caption]));
}

void TfrmSmallPlayer::LoadDatabase() {
    TDBPlaylist* main = FMain.Network();
    const auto tree = FMain.StationTree();
    if (main == nullptr || !tree) {
        return;
    }
    if (!FBrowser) {
        FBrowser = std::make_unique<TStationBrowser>(
            tree, static_cast<IStationListView&>(*this),
            TStationListOptions{.RootInBar = false, .BackItem = true});
        FBrowser->SetOnStation(
            [this](const TNetworkItem&, const TShownStations& shown) { StationSelected(shown); });
    }
    FBrowser->SetSource(tree);
    FBrowser->SetShoutcastHost(main->ShoutcastHost());
    FBrowser->ShowRoot();
}

TDBPlaylist* TfrmSmallPlayer::Network() const {
    return FBrowser ? &FBrowser->Network() : nullptr;
}

void TfrmSmallPlayer::Shutdown() {
    FFold.stop();
    FBrowser.reset();
}

void TfrmSmallPlayer::ShowNowPlaying(const TNowPlaying& now, const TLayoutPictures& pictures) {
    // The artist while there is one, else what the main window shows: the logo, or the picture
    // made from the station's name when there is no logo.
    UpdateView(now, pictures.Artist.isNull() ? pictures.Shown : pictures.Artist);
}

void TfrmSmallPlayer::TreeChanged() {
    if (Network() != nullptr) {
        LoadDatabase();
    }
}

void TfrmSmallPlayer::ReadLayoutSettings(const TIniFile& ini) {
    TRect position{ini.ReadInteger(kSettingMiniPlayerLeft.Section, kSettingMiniPlayerLeft.Key, x()),
                   ini.ReadInteger(kSettingMiniPlayerTop.Section, kSettingMiniPlayerTop.Key, y()),
                   width(), height()};
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        position = FitToScreen(position, available.width(), available.height());
    }
    move(position.Left, position.Top);
}

void TfrmSmallPlayer::WriteLayoutSettings(TIniFile& ini) const {
    ini.WriteInteger(kSettingMiniPlayerLeft.Section, kSettingMiniPlayerLeft.Key, x());
    ini.WriteInteger(kSettingMiniPlayerTop.Section, kSettingMiniPlayerTop.Key, y());
}

void TfrmSmallPlayer::ShowStationRows(const std::string&, const std::vector<TStationRow>& rows) {
    if (FCurrentList == TCurrentList::clStations) {
        FillRows(rows);
    }
}

void TfrmSmallPlayer::RefillList() {
    if (FCurrentList == TCurrentList::clStations) {
        FillRows(FBrowser ? FBrowser->List().Rows() : std::vector<TStationRow>{});
    } else {
        FillRows(FavoriteRows(FCurrentList == TCurrentList::clFavorites
                                  ? FMain.Favorites()
                                  : FMain.Player().History()));
        MarkPlayingRow();
    }
}

void TfrmSmallPlayer::MarkPlayingRow() {
    if (FCurrentList == TCurrentList::clStations) {
        return;
    }
    const int playing = PlayingEntry(
        FCurrentList == TCurrentList::clFavorites ? FMain.Favorites() : FMain.Player().History(),
        FMain.Player().CurrentStation());
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; playing >= 0 && i < lvMain->topLevelItemCount(); ++i) {
        if (lvMain->topLevelItem(i)->data(0, kRoleTag).toInt() == playing) {
            found = lvMain->topLevelItem(i);
            break;
        }
    }
    if (found != nullptr) {
        lvMain->setCurrentItem(found);
        lvMain->scrollToItem(found);
    } else {
        // Nothing of this list plays: no row stands out.
        lvMain->setCurrentItem(nullptr);
        lvMain->clearSelection();
    }
}

void TfrmSmallPlayer::FillRows(const std::vector<TStationRow>& rows) {
    lvMain->setUpdatesEnabled(false);
    lvMain->clear();
    QList<QTreeWidgetItem*> items;
    for (const TStationRow& row : rows) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, Q(row.Title));
        item->setData(0, kRoleDetail, Q(row.Detail));
        item->setData(0, kRoleFolder, row.IsFolder);
        item->setData(0, kRoleTag, row.Tag);
        // Read as one line by screen readers: the name, then the description.
        item->setData(0, Qt::AccessibleTextRole,
                      row.Detail.empty() ? Q(row.Title) : Q(row.Title) + ", " + Q(row.Detail));
        items.append(item);
    }
    lvMain->addTopLevelItems(items);
    if (!items.isEmpty()) {
        lvMain->setCurrentItem(items.first());
    }
    lvMain->setUpdatesEnabled(true);
}

void TfrmSmallPlayer::lvMainItemClick(QTreeWidgetItem* item) {
    if (item == nullptr || !FClicks.Accept(static_cast<std::uint64_t>(NowMs()))) {
        return;
    }
    const int tag = item->data(0, kRoleTag).toInt();
    if (FCurrentList == TCurrentList::clStations) {
        if (FBrowser) {
            FBrowser->List().RowActivated(tag);
        }
        return;
    }
    // In the order shown, so Previous/Next step up and down this list.
    auto shown = ShownFavorites(
        FCurrentList == TCurrentList::clFavorites ? FMain.Favorites() : FMain.Player().History(),
        tag);
    if (shown) {
        FMain.Player().SelectFromList(std::move(shown->Stations), shown->Index);
        RefillList();
    }
}

void TfrmSmallPlayer::StationSelected(const TShownStations& shown) {
    // The stations of the listing the choice came from, so that Previous/Next follow it rather
    // than whatever the main window's list shows.
    if (!shown.Stations.empty()) {
        FMain.Player().SelectFromList(shown.Stations, shown.Index);
    }
    RefillList();
}

void TfrmSmallPlayer::FavButtonChecked() {
    FMain.RunCommand(TPlayerCommand::pcToggleFavorite);
    if (FCurrentList == TCurrentList::clFavorites) {
        RefillList();
    }
}

void TfrmSmallPlayer::UpdateView(const TNowPlaying& now, const QPixmap& picture) {
    const bool otherStation = now.Url != FNow.Url || now.Station != FNow.Station;
    FNow = now;
    if (otherStation) {
        MarkPlayingRow();
    }
    lblStation->SetText(Q(now.Station));
    lblTitle->SetText(Q(now.Title));
    lblArtist->SetText(Q(now.Artist));
    lblStation->setAccessibleName(Q(now.Station));
    lblTitle->setAccessibleName(Q(now.Title));
    lblArtist->setAccessibleName(Q(now.Artist));
    const bool playing = now.Playstate == TPlaystate::psPlay;
    btnPause->setVisible(playing);
    btnPlay->setVisible(!playing);
    btnStop->setVisible(false);
    FFavButton->setVisible(!now.Station.empty());
    FFavButton->SetButtonEnabled(!now.Station.empty());
    FFavButton->SetIsChecked(now.IsFavorite);
    FFavButton->setAccessibleName(
        Q(FLanguage[now.IsFavorite ? lkDeleteFromFavorite : lkAddToFavorite]));
    const TPlayerCommands& commands = FMain.Commands();
    btnPlay->setEnabled(commands.State(TPlayerCommand::pcPlay).Enabled);
    btnPause->setEnabled(commands.State(TPlayerCommand::pcPause).Enabled);
    btnPrevious->setEnabled(commands.State(TPlayerCommand::pcPrevious).Enabled);
    btnNext->setEnabled(commands.State(TPlayerCommand::pcNext).Enabled);
    const TPlayerCommandState mute = commands.State(TPlayerCommand::pcMute);
    btnMute->setEnabled(mute.Enabled);
    btnMute->setIcon(
        MakeIcon(mute.Checked ? TIconKind::ikVolumeMute : TIconKind::ikVolumeLow, Qt::white));
    // Titles and the buffer level change often; the picture seldom.
    const qint64 pictureKey = picture.isNull() ? 0 : picture.cacheKey();
    if (pictureKey != FPictureKey) {
        FPictureKey = pictureKey;
        imgPicture->setPixmap(FramedPicture(picture));
    }
    PaintBackground(picture);
    SetVolume(now.Volume);
}

void TfrmSmallPlayer::PaintBackground(const QPixmap& picture) {
    const qint64 key = picture.isNull() ? 0 : picture.cacheKey();
    if (key == FBackgroundKey && !FBackground.isNull()) {
        return;
    }
    FBackgroundKey = key;
    QImage canvas(kWidth, kTopHeight, QImage::Format_ARGB32_Premultiplied);
    TPixelBuffer buffer;
    std::uint32_t tint = kNoPictureTint;
    if (!picture.isNull()) {
        buffer = ToPixelBuffer(picture);
        tint = TColorHelper::CalcBestColor(&buffer);
    }
    canvas.fill(QColor::fromRgba(tint));
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (buffer.Valid()) {
        const QImage blurred =
            ToImage(TColorHelper::createBlurredImage(buffer, kBlurRadius, kBlurResampleSize));
        if (!blurred.isNull()) {
            painter.drawImage(canvas.rect(), blurred);
        }
    }
    if (!FClouds.isNull()) {
        painter.drawPixmap(canvas.rect(), FClouds);
    }
    painter.end();
    FBackground = QPixmap::fromImage(canvas);
    imgBackground->setPixmap(FBackground);
}

void TfrmSmallPlayer::SetVolume(float volume) {
    FVolume = std::clamp(volume, 0.0F, 1.0F);
    if (rectVolume != nullptr) {
        // Only the user's moves are reported; this is the main window's answer.
        const QSignalBlocker quiet(rectVolume);
        rectVolume->setValue(static_cast<int>(FVolume * 100.0F + 0.5F));
        rectVolume->update();
    }
}

void TfrmSmallPlayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!FBrowser) {
        LoadDatabase();
    }
}

void TfrmSmallPlayer::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The mini player stands in for the main window: closing it ends the program.
    if (event->isAccepted()) {
        QApplication::quit();
    }
}

void TfrmSmallPlayer::CommandsChanged(const TPlayerCommands& commands) {
    using C = TPlayerCommand;
    FollowCommands({{btnPrevious, C::pcPrevious},
                    {btnPlay, C::pcPlay},
                    {btnPause, C::pcPause},
                    {btnStop, C::pcStop},
                    {btnNext, C::pcNext}},
                   commands);
}
