#include "ui/UMainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <chrono>

#include "core/UResources.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "core/UShell.h"
#include "core/UTrace.h"
#include "directory/UNetworkStreams.h"
#include "directory/UStationDatabase.h"
#include "ui/UNavigator.h"
#include "ui/UScrollLabel.h"

namespace {

constexpr int kRoleDetail = Qt::UserRole + 1;
constexpr int kRoleFolder = Qt::UserRole + 2;
constexpr int kRoleTag = Qt::UserRole + 3;

std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Two-line rows: the caption, and below it the station's description in grey; folders get a
// chevron on the right.
class TStationDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return {200, index.data(kRoleDetail).toString().isEmpty() ? 40 : 50};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const bool hover = option.state & QStyle::State_MouseOver;
        if (selected) {
            painter->fillRect(r, QColor(0x22, 0x4D, 0x7B));
        } else if (hover) {
            painter->fillRect(r, QColor(0xEE, 0xF3, 0xF9));
        }
        painter->setPen(QColor(0xE8, 0xE8, 0xE8));
        painter->drawLine(r.left() + 12, r.bottom(), r.right(), r.bottom());
        const bool folder = index.data(kRoleFolder).toBool();
        const QString title = index.data(Qt::DisplayRole).toString();
        const QString detail = index.data(kRoleDetail).toString();
        const int right = r.right() - (folder ? 28 : 12);
        QFont titleFont = option.font;
        titleFont.setPointSizeF(option.font.pointSizeF() + 1);
        painter->setFont(titleFont);
        painter->setPen(selected ? QColor(Qt::white) : QColor(0x1E, 0x1E, 0x1E));
        const QFontMetrics titleMetrics(titleFont);
        if (detail.isEmpty()) {
            painter->drawText(QRect(r.left() + 12, r.top(), right - r.left() - 12, r.height()),
                              Qt::AlignVCenter | Qt::AlignLeft,
                              titleMetrics.elidedText(title, Qt::ElideRight, right - r.left() - 12));
        } else {
            painter->drawText(QRect(r.left() + 12, r.top() + 6, right - r.left() - 12, 20),
                              Qt::AlignVCenter | Qt::AlignLeft,
                              titleMetrics.elidedText(title, Qt::ElideRight, right - r.left() - 12));
            QFont detailFont = option.font;
            detailFont.setPointSizeF(option.font.pointSizeF() - 1);
            painter->setFont(detailFont);
            painter->setPen(selected ? QColor(0xD0, 0xDD, 0xEC) : QColor(0x80, 0x80, 0x80));
            const QFontMetrics detailMetrics(detailFont);
            painter->drawText(
                QRect(r.left() + 12, r.top() + 27, right - r.left() - 12, 18),
                Qt::AlignVCenter | Qt::AlignLeft,
                detailMetrics.elidedText(detail, Qt::ElideRight, right - r.left() - 12));
        }
        if (folder) {
            painter->setPen(QPen(selected ? QColor(Qt::white) : QColor(0xA0, 0xA0, 0xA0), 1.6));
            const QPointF c(r.right() - 16, r.center().y());
            painter->drawLine(c + QPointF(-3, -5), c + QPointF(2, 0));
            painter->drawLine(c + QPointF(2, 0), c + QPointF(-3, 5));
        }
        painter->restore();
    }
};

} // namespace

// The player area: the background picture, the station logo and the two scrolling labels.
class TPlayerArea : public QWidget {
public:
    explicit TPlayerArea(QWidget* parent) : QWidget(parent) {
        const auto picture = GetResource("background");
        FClouds.loadFromData(picture.data(), static_cast<uint>(picture.size()));
    }

    void SetLogo(const QPixmap& logo) {
        FLogo = logo;
        update();
    }

    [[nodiscard]] QRect LogoRect() const {
        const int side = std::min({220, width() / 2, height() / 2});
        return {(width() - side) / 2, std::max(24, height() / 2 - side + 20), side, side};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!FClouds.isNull()) {
            const QPixmap scaled =
                FClouds.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            painter.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                               scaled);
        } else {
            painter.fillRect(rect(), QColor(0x3A, 0x6F, 0xA8));
        }
        painter.fillRect(rect(), QColor(0, 0, 0, 40));
        const QRect box = LogoRect();
        QPainterPath frame;
        frame.addRoundedRect(box, 12, 12);
        painter.fillPath(frame.translated(0, 4), QColor(0, 0, 0, 50));
        painter.fillPath(frame, QColor(255, 255, 255, 235));
        if (!FLogo.isNull()) {
            const QPixmap logo = FLogo.scaled(box.size() - QSize(24, 24), Qt::KeepAspectRatio,
                                              Qt::SmoothTransformation);
            painter.drawPixmap(box.center().x() - logo.width() / 2,
                               box.center().y() - logo.height() / 2, logo);
        } else {
            DrawRadioGlyph(painter, box.adjusted(box.width() / 4, box.height() / 4,
                                                 -box.width() / 4, -box.height() / 4));
        }
    }

private:
    // A simple radio set, drawn when no station logo is known.
    static void DrawRadioGlyph(QPainter& painter, const QRect& r) {
        const QColor ink(0x9A, 0xB4, 0xCF);
        painter.setPen(QPen(ink, std::max(2.0, r.width() / 28.0), Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        const QRectF body(r.left(), r.top() + r.height() * 0.32, r.width(), r.height() * 0.62);
        painter.drawRoundedRect(body, r.width() / 12.0, r.width() / 12.0);
        painter.drawLine(QPointF(r.left() + r.width() * 0.2, body.top()),
                         QPointF(r.left() + r.width() * 0.75, r.top() + r.height() * 0.05));
        const double radius = body.height() * 0.3;
        const QPointF speaker(body.left() + body.width() * 0.32, body.center().y());
        painter.drawEllipse(speaker, radius, radius);
        painter.drawEllipse(speaker, radius * 0.35, radius * 0.35);
        for (int i = 0; i < 3; ++i) {
            const double y = body.top() + body.height() * (0.3 + 0.2 * i);
            painter.drawLine(QPointF(body.left() + body.width() * 0.62, y),
                             QPointF(body.right() - body.width() * 0.1, y));
        }
    }

    QPixmap FClouds;
    QPixmap FLogo;
};

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) { FormCreate(); }

TfrmMain::~TfrmMain() { FormDestroy(); }

void TfrmMain::FormCreate() {
    setWindowTitle("Tune Lark");
    setObjectName("frmMain");
    Trace("Translate text");
    FLanguage = GetLanguageTable();
    CreateToolbar();
    Trace("Create additional components");
    CreateStationPanel();
    CreatePlayerArea();
    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    auto* stationPanel = new QWidget(central);
    stationPanel->setObjectName("pnlStations");
    auto* stationLayout = new QVBoxLayout(stationPanel);
    stationLayout->setContentsMargins(0, 0, 0, 0);
    stationLayout->setSpacing(0);
    stationLayout->addWidget(FNavigator);
    stationLayout->addWidget(tvMain, 1);
    stationPanel->setFixedWidth(380);
    columns->addWidget(stationPanel);
    columns->addWidget(FPlayerArea, 1);
    auto* rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(FToolbar);
    rows->addLayout(columns, 1);
    setCentralWidget(central);
    CreateMenus();
    TranslateCaptions();

    Trace("Create Logo Directory");
    FLogoDir = QString::fromStdString(GetConfigDir() + "Logos/");
    std::error_code ignored;
    std::filesystem::create_directories(FLogoDir.toStdString(), ignored);
    LoadDatabase();

    Trace("Initialize Classes");
    lblStation->SetText({});
    lblTitle->SetText({});

    Trace("Load settings");
    TIniFile& ini = GetIniFile();
    const int width = ini.ReadInteger(kSettingWidth.Section, kSettingWidth.Key, kSettingWidth.Default);
    const int height =
        ini.ReadInteger(kSettingHeight.Section, kSettingHeight.Key, kSettingHeight.Default);
    const int left = ini.ReadInteger(kSettingLeft.Section, kSettingLeft.Key, kSettingLeft.Default);
    const int top = ini.ReadInteger(kSettingTop.Section, kSettingTop.Key, kSettingTop.Default);
    TRect bounds{left, top, std::max(width, 700), std::max(height, 500)};
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        bounds = FitToScreen(bounds, screen->availableGeometry().width(),
                             screen->availableGeometry().height());
    }
    setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
    setMinimumSize(700, 500);
    tvMain->setFocus();
}

void TfrmMain::FormDestroy() {
    if (FDestroyed) {
        return;
    }
    FDestroyed = true;
    try {
        TIniFile& ini = GetIniFile();
        TIniUpdate batch(ini);
        const QRect bounds = normalGeometry().isValid() ? normalGeometry() : geometry();
        ini.WriteInteger(kSettingLeft.Section, kSettingLeft.Key, bounds.left());
        ini.WriteInteger(kSettingTop.Section, kSettingTop.Key, bounds.top());
        ini.WriteInteger(kSettingWidth.Section, kSettingWidth.Key, bounds.width());
        ini.WriteInteger(kSettingHeight.Section, kSettingHeight.Key, bounds.height());
    } catch (...) {
        // Shutdown goes on whatever failed above.
    }
    try {
        (void)GetIniFile().UpdateFile();
    } catch (...) {
    }
    // The browser thread must be gone before the widgets its notifications touch.
    FStationList.reset();
    FNetwork.reset();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    FormDestroy();
    QMainWindow::closeEvent(event);
}

void TfrmMain::CreateMenus() {
    mnuFile = menuBar()->addMenu("Tune Lark");
    mnuFile->setObjectName("mnuFile");
    mnuQuit = mnuFile->addAction("Quit");
    mnuQuit->setObjectName("mnuQuit");
    mnuQuit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(mnuQuit, &QAction::triggered, qApp, &QApplication::quit);
    mnuHelp = menuBar()->addMenu("Help");
    mnuHelp->setObjectName("mnuHelp");
    mnuConfigFolder = mnuHelp->addAction("Config Folder");
    mnuConfigFolder->setObjectName("mnuConfigFolder");
    connect(mnuConfigFolder, &QAction::triggered, this, [] { ShellOpen(GetConfigDir() + "."); });
}

void TfrmMain::CreateToolbar() {
    FToolbar = new QWidget(this);
    FToolbar->setObjectName("tbMain");
    FToolbar->setFixedHeight(58);
    FToolbar->setAutoFillBackground(true);
    FToolbar->setStyleSheet(
        "#tbMain { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfbfb, "
        "stop:1 #e9e9e9); border-bottom: 1px solid #d2d2d2; }");
    auto* layout = new QHBoxLayout(FToolbar);
    layout->setContentsMargins(12, 6, 12, 6);
    auto* titleBox = new QWidget(FToolbar);
    titleBox->setObjectName("layTitleBox");
    titleBox->setStyleSheet("#layTitleBox { background: rgba(255,255,255,200); border: 1px solid "
                            "#d6d6d6; border-radius: 6px; }");
    titleBox->setMinimumWidth(320);
    auto* titleLayout = new QVBoxLayout(titleBox);
    titleLayout->setContentsMargins(6, 2, 6, 2);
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
    edSearch = new QLineEdit(FToolbar);
    edSearch->setObjectName("edSearch");
    edSearch->setClearButtonEnabled(true);
    edSearch->setFixedWidth(220);
    edSearch->setStyleSheet("QLineEdit { border: 1px solid #c8c8c8; border-radius: 13px; padding: "
                            "4px 10px; background: white; }");
    connect(edSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (FStationList) {
            FStationList->SearchChanged(text.toStdString());
        }
        tvMain->setFocus();
    });
    layout->addStretch(1);
    layout->addWidget(titleBox, 2);
    layout->addStretch(1);
    layout->addWidget(edSearch);
}

void TfrmMain::CreateStationPanel() {
    FNavigator = new TNavigator(this);
    FNavigator->setObjectName("navStations");
    connect(FNavigator, &TNavigator::ButtonClick, this, [this](int position) {
        if (FStationList) {
            FStationList->NavigatorClicked(position);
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
}

void TfrmMain::CreatePlayerArea() {
    FPlayerArea = new TPlayerArea(this);
    FPlayerArea->setObjectName("layPlayer");
    auto* layout = new QVBoxLayout(FPlayerArea);
    layout->setContentsMargins(24, 0, 24, 32);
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
    lblStation->SetFontColor(0xF0FFFFFF);
    lblTitle->SetFontColor(0xF0FFFFFF);
    layout->addWidget(lblStation);
    layout->addWidget(lblTitle);
}

void TfrmMain::TranslateCaptions() {
    edSearch->setPlaceholderText(Q(FLanguage[lkSearch]));
    mnuQuit->setText(Q(FLanguage[lkQuit]));
    mnuConfigFolder->setText(Q(FLanguage[lkConfigFolder]));
    mnuHelp->setTitle(Q(FLanguage[lkHelp]));
}

void TfrmMain::LoadDatabase() {
    Trace("Load Database");
    if (!FNetwork) {
        FNetwork = std::make_unique<TDBPlaylist>();
        FStationList = std::make_unique<TStationList>(*FNetwork, *this);
        FStationList->SetTexts(FLanguage[lkStations], FLanguage[lkRoot]);
    }
    TLoadedDatabase loaded = LoadStationDatabase(GetConfigDir(), GetResource("Radio"));
    FDatabase = loaded.Tree;
    FNetwork->Assign(FDatabase);
    FNetwork->SetOnSelectStream([this](TNetworkStreams*, int, const std::string& url,
                                       const std::string& station, const std::string& description,
                                       const std::string& thumbNail, TItemType itemType,
                                       std::int32_t frequency) {
        DoRadioSelect(url, station, description, thumbNail, itemType, frequency);
    });
    FNetwork->SetOnUpdateEvent([this](TNetworkStreams*) {
        if (FStationList) {
            FStationList->Refresh();
        }
    });
    FNetwork->Select(-1);
}

void TfrmMain::DoRadioSelect(const std::string& url, const std::string& station,
                             const std::string& description, const std::string& thumbNail,
                             TItemType, std::int32_t) {
    FCurrentStation = TFavorite{station, description, url, thumbNail};
    lblStation->SetText(Q(station));
    lblTitle->SetText(Q(TStationList::DetailText(description)));
    lbltbArtist->SetText(Q(station));
    lbltbTitle->SetText(Q(TStationList::DetailText(description)));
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

void TfrmMain::NavigatorAdd(const std::string& caption) { FNavigator->Add(Q(caption)); }

void TfrmMain::NavigatorGoBack(int index) { FNavigator->GoBack(index); }

int TfrmMain::NavigatorCount() const { return FNavigator->GetCount(); }

void TfrmMain::tvMainItemClick(QTreeWidgetItem* item) {
    if (item != nullptr && FStationList) {
        FStationList->RowClicked(item->data(0, kRoleTag).toInt(), NowMs());
    }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tvMain && event->type() == QEvent::KeyPress && FStationList) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Backspace:
            FStationList->GoUp();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (QTreeWidgetItem* current = tvMain->currentItem()) {
                FStationList->RowActivated(current->data(0, kRoleTag).toInt());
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
    return QMainWindow::eventFilter(watched, event);
}
