#include "ui/windows/UTilePlayer.h"

#include <algorithm>
#include <set>

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/UIniFile.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "core/UStrings.h"
#include "directory/UNetworkStreams.h"
#include "ui/controls/UFavButton.h"
#include "ui/controls/UIcons.h"
#include "ui/controls/UMetroGrid.h"

namespace {

// Pixel widths of the two floating panels: PlaceOverlays parks the closed menu at x = -kMenuWidth
// and puts the search panel against the right edge at width() - kSearchWidth.
constexpr int kMenuWidth = 305;
constexpr int kSearchWidth = 305;
constexpr int kMenuSlideMs = 200;
// Counted in UTF-8 characters by SearchSuggestions, not in bytes.
constexpr int kMinSuggestionChars = 3;
// The starting tile height and width of both grids, and the cap that ApplyItemSize never exceeds.
constexpr double kMaxItemHeight = 150;
constexpr int kButtonSize = 44;
constexpr int kIconSize = 28;
// ARGB values for QColor::fromRgba. kContentFill is painted under the 80% background picture in
// paintEvent; kStripColor fills the now-playing strip and the menu; kSearchColor fills the search
// panel.
constexpr QRgb kBackground = 0xFF1D1D1D;
constexpr QRgb kContentFill = 0xFFFF0000;
constexpr QRgb kStripColor = 0xFF2B2B2B;
constexpr QRgb kSearchColor = 0xFF3A3A3A;
constexpr std::string_view kTitle = "Tunelark";

// Menu identifiers, kept in the items' user data.
constexpr const char* kMenuHome = "Home";
constexpr const char* kMenuAbout = "About";
constexpr const char* kMenuEqualizer = "Equalizer";
constexpr const char* kMenuRecorder = "Recorder";
constexpr const char* kMenuNewStation = "NewStation";
constexpr const char* kMenuDab = "DAB";
constexpr const char* kMenuITunes = "iTunes";
constexpr const char* kMenuFullscreen = "Fullscreen";
constexpr const char* kMenuSplit = "Split";
constexpr const char* kMenuRecordInBackground = "RecordInBackground";
constexpr const char* kMenuPreferences = "Preferences";
constexpr const char* kMenuQuit = "Quit";
// The item data role the menu identifiers are stored under. The header row has no data in this
// role, so it reads as an empty string, which MenuItemClick uses to ignore it.
constexpr int kIdRole = Qt::UserRole + 1;

// Shown in this order as the rows of lstDabBands. DabBandClick maps a row index back into this
// array, so the Cancel row appended after the bands falls outside it and scans nothing.
constexpr const char* kDabBands[] = {"China DAB VB", "Europe TDAB", "Korea/Canada DAB LB",
                                     "Korea VB",     "Taiwan VB",   "T-DAB LB"};

// Passes the explicit length, so a view without a terminating zero converts correctly.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A menu caption without its accelerator "&" and without "...".
QString StripMenuText(const std::string& text) {
    // Only the first "&" is removed. For example, "&Search..." becomes "Search".
    QString result = QString::fromStdString(text);
    const auto amp = result.indexOf(QLatin1Char('&'));
    if (amp >= 0) {
        result.remove(amp, 1);
    }
    result.remove(QStringLiteral("..."));
    return result;
}

// Selects which of the shapes GlyphIcon draws.
enum class TGlyph : std::uint8_t { gBack, gMenu, gSearch };

// The path icons of the top bar.
QIcon GlyphIcon(TGlyph glyph, QColor color) {
    // Painting at scale 2 keeps the coordinates below in the 28-unit icon space while they land on
    // a 56x56 pixmap.
    QPixmap pixmap(kIconSize * 2, kIconSize * 2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    p.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double s = kIconSize;
    switch (glyph) {
    // A circle with an arrow pointing left: the shaft runs from 30% to 72% of the width, and both
    // head strokes go from the tip to 47%, one up and one down.
    case TGlyph::gBack:
        p.drawEllipse(QRectF(2, 2, s - 4, s - 4));
        p.drawLine(QPointF(s * 0.3, s / 2), QPointF(s * 0.72, s / 2));
        p.drawLine(QPointF(s * 0.3, s / 2), QPointF(s * 0.47, s * 0.33));
        p.drawLine(QPointF(s * 0.3, s / 2), QPointF(s * 0.47, s * 0.67));
        break;
    // Three horizontal bars at 28%, 50% and 72% of the height.
    case TGlyph::gMenu:
        for (const double y : {0.28, 0.5, 0.72}) {
            p.drawLine(QPointF(s * 0.18, s * y), QPointF(s * 0.82, s * y));
        }
        break;
    // The lens circle spans 18% to 64% of the size, and the handle runs diagonally from 57% to
    // 84%.
    case TGlyph::gSearch:
        p.drawEllipse(QRectF(s * 0.18, s * 0.18, s * 0.46, s * 0.46));
        p.drawLine(QPointF(s * 0.57, s * 0.57), QPointF(s * 0.84, s * 0.84));
        break;
    }
    p.end();
    QIcon icon(pixmap);
    // Disabled (the back arrow at the root): the same glyph, faint.
    QPixmap faint(pixmap.size());
    faint.fill(Qt::transparent);
    QPainter f(&faint);
    f.setOpacity(0.3);
    f.drawPixmap(0, 0, pixmap);
    f.end();
    // QToolButton picks the Disabled pixmap whenever it is disabled, as ShowLevel does with the
    // back button at the root.
    icon.addPixmap(faint, QIcon::Disabled);
    return icon;
}

// Makes a fixed 44x44 auto-raise button with a 28 px icon, owned by parent. The accessible name
// also serves as the tooltip.
QToolButton* NewButton(QWidget* parent, const char* name, const QString& accessibleName,
                       const QIcon& icon) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setIcon(icon);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A soft white glow around a control while the pointer is over it.
class TGlowFilter : public QObject {
public:
    explicit TGlowFilter(QObject* parent) : QObject(parent) {}

protected:
    // Each hover creates a new effect. setGraphicsEffect deletes any effect already installed, and
    // passing nullptr on Leave deletes the current one, so effects never pile up on a widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && event->type() == QEvent::Enter) {
            auto* glow = new QGraphicsDropShadowEffect(widget);
            // 255 * 0.9 truncates to an alpha of 229; the blur radius is 28 * 0.4 = 11.2.
            glow->setColor(QColor(255, 255, 255, static_cast<int>(255 * 0.9)));
            glow->setOffset(0, 0);
            glow->setBlurRadius(kIconSize * 0.4);
            widget->setGraphicsEffect(glow); // the widget owns the effect
        } else if (widget != nullptr && event->type() == QEvent::Leave) {
            widget->setGraphicsEffect(nullptr);
        }
        // Always returns false, so the Enter and Leave events still reach the control; the filter
        // only decorates it.
        return false;
    }
};

// Makes a label with white text on a transparent background at a fixed pixel size. When light is
// set it asks for Arial Light, falling back to Arial and then to the label's own family.
QLabel* NewLabel(QWidget* parent, const char* name, int pixelSize, bool light = false) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    QFont font = label->font();
    if (light) {
        font.setFamilies({QStringLiteral("Arial Light"), QStringLiteral("Arial"), font.family()});
        font.setWeight(QFont::Light);
    }
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

} // namespace

// Returns the distinct captions of every node under root, root included, whose case-folded caption
// contains the case-folded text after blanks are trimmed. The captions come out in the set's
// order, that is, sorted by their unfolded bytes. The result is empty when root is null or the
// text has fewer than three characters.
std::vector<std::string> SearchSuggestions(const TVirtualNode* root, std::string_view text) {
    const std::string_view trimmed = TrimBlanks(text);
    // Characters, not bytes: three Cyrillic letters are enough as well.
    std::size_t characters = 0;
    for (const char c : trimmed) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so counting every other byte counts
        // code points. For example, a three-letter Cyrillic word is six bytes but counts as 3, so
        // it passes the check.
        characters += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    }
    if (root == nullptr || characters < kMinSuggestionChars) {
        return {};
    }
    const std::string needle = FoldCase(trimmed);
    // The set drops captions that occur more than once in the tree, such as a station listed under
    // several folders, and it sorts the result.
    std::set<std::string> found;
    // Depth-first without recursion: the tree may be deep.
    std::vector<const TVirtualNode*> stack{root};
    while (!stack.empty()) {
        const TVirtualNode* node = stack.back();
        stack.pop_back();
        if (FoldCase(node->Caption).find(needle) != std::string::npos) {
            found.insert(node->Caption);
        }
        // Pushing the children in reverse makes the first child pop first. The visiting order does
        // not change the result, because the set sorts it.
        for (auto it = node->ChildNodes.rbegin(); it != node->ChildNodes.rend(); ++it) {
            stack.push_back(it->get());
        }
    }
    return {found.begin(), found.end()};
}

// TfrmTilePlayer

TfrmTilePlayer::TfrmTilePlayer(ITilePlayerHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), FHost(host) {
    // Every child widget is created here; the browser waits for the first showEvent.
    FormCreate();
}

TfrmTilePlayer::~TfrmTilePlayer() {
    // The browser's thread ends before the grids it reports to.
    FBrowser.reset();
}

// The top bar, scanner, strip and now-playing panel go into the vertical layout from top to
// bottom. The search and menu panels are created after them and outside the layout, so they stack
// above the layout's widgets and PlaceOverlays positions them.
void TfrmTilePlayer::FormCreate() {
    setObjectName("frmTilePlayer");
    setWindowTitle(Q(kTitle));
    setAccessibleName(Q(kTitle));
    // Must be filled before the Create calls below, which read all of their captions from it.
    FLanguage = GetLanguageTable();
    FAllowEffects = true;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kBackground));
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    // Thin dark scroll bars and the search button's solid fill (none while pressed).
    setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal { background: #2B2B2B; height: 8px; border: none; }"
        "QScrollBar:vertical { background: #2B2B2B; width: 8px; border: none; }"
        "QScrollBar::handle { background: #8A8A8A; border-radius: 4px; min-width: 24px;"
        " min-height: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
        "QToolButton#btnSearchGo { background: #1BA1E2; border: none; }"
        "QToolButton#btnSearchGo:pressed { background: transparent; }"
        "QLineEdit#edSearch { background: white; color: black; padding: 6px; font-size: 16px; }"
        "QListWidget { color: white; background: #2B2B2B; border: none; }"
        "QListWidget#lstSuggestions { background: #3A3A3A; }"
        "QListWidget::item { padding: 4px; }"
        "QListWidget::item:selected { background: #1BA1E2; color: white; }"
        "QListWidget::indicator { width: 14px; height: 14px; border: 1px solid white; }"
        "QListWidget::indicator:checked { background: #1BA1E2; }"
        "QScrollArea#scrTiles, QScrollArea#scrTiles > QWidget, QWidget#pnlStrip,"
        " QWidget#colFavorites, QWidget#colStations { background: transparent; }"));

    // A stretch factor of 1 on scrTiles gives the strip all the height the fixed rows leave free.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    CreateTopBar(this);
    layout->addWidget(pnlTop);
    CreateScanner(this);
    layout->addWidget(pnlScanner);
    CreateStrip(this);
    layout->addWidget(scrTiles, 1);
    pnlNowPlaying = new QWidget(this);
    CreateNowPlaying(pnlNowPlaying);
    layout->addWidget(pnlNowPlaying);
    CreateSearch();
    CreateMenu();
    // Stays hidden until UpdateScannerView shows it.
    pnlScanner->hide();

    // A single filter, owned by the window, serves every control listed below.
    if (FAllowEffects) {
        auto* glow = new TGlowFilter(this);
        for (QWidget* control : std::initializer_list<QWidget*>{
                 btnBack, btnMenu, btnPrevious, btnPlay, btnPause, btnStop, btnNext, FFavButton,
                 btnSearch, btnMute, btnRecord}) {
            control->installEventFilter(glow);
        }
    }
    // Starts from an empty now-playing state: the labels are cleared, the favourite button is
    // hidden because the station is empty, and the play, record and mute icons are set.
    // UpdateMenuItems gives the Fullscreen and Split rows their check state.
    UpdateView(TNowPlaying{}, QPixmap());
    UpdateMenuItems();
}

void TfrmTilePlayer::CreateTopBar(QWidget* parent) {
    pnlTop = new QWidget(parent);
    pnlTop->setObjectName("pnlTop");
    auto* row = new QHBoxLayout(pnlTop);
    row->setContentsMargins(12, 8, 12, 8);
    btnBack =
        NewButton(pnlTop, "btnBack", Q(FLanguage[lkBack]), GlyphIcon(TGlyph::gBack, Qt::white));
    connect(btnBack, &QToolButton::clicked, this, [this] { GoBack(); });
    lblCaption = NewLabel(pnlTop, "lblCaption", 34, true);
    lblCaption->setText(Q(kTitle));
    lblCaption->setCursor(Qt::PointingHandCursor);
    // eventFilter treats a mouse release on the caption like a click on the back button.
    lblCaption->installEventFilter(this);
    btnSearch = NewButton(pnlTop, "btnSearch", StripMenuText(FLanguage[lkSearch]),
                          GlyphIcon(TGlyph::gSearch, Qt::white));
    connect(btnSearch, &QToolButton::clicked, this, [this] { ToggleSearch(); });
    btnMenu = NewButton(pnlTop, "btnMenu", StripMenuText(FLanguage[lkGeneral]),
                        GlyphIcon(TGlyph::gMenu, Qt::white));
    connect(btnMenu, &QToolButton::clicked, this, [this] { ToggleMenu(); });
    // The buttons are added in visual order, which differs from the order they were made in: menu,
    // back, the caption taking the stretch, and search last.
    row->addWidget(btnMenu);
    row->addWidget(btnBack);
    row->addWidget(lblCaption, 1);
    row->addWidget(btnSearch);
}

// The vertical scroll bar is always off, so the grids must fit the height; ApplyItemSize adapts
// the tile size to it.
void TfrmTilePlayer::CreateStrip(QWidget* parent) {
    scrTiles = new QScrollArea(parent);
    scrTiles->setObjectName("scrTiles");
    scrTiles->setAccessibleName(StripMenuText(FLanguage[lkStations]));
    scrTiles->setFrameShape(QFrame::NoFrame);
    scrTiles->setWidgetResizable(true);
    scrTiles->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrTiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrTiles->viewport()->setAutoFillBackground(false);
    // The strip and the columns are left unfilled so that the painted window background shows
    // through; the stylesheet rules in FormCreate keep them transparent.
    auto* strip = new QWidget(scrTiles);
    strip->setObjectName("pnlStrip");
    strip->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(40);

    // Both grids share the main window's logo cache.
    const std::string logoDir = GetConfigDir() + "Logos/";
    const std::string logoServer = FHost.LogoServer();
    // Builds one captioned grid column and stores the new widgets in the referenced members. It
    // captures logoDir and logoServer by reference and is called only within this function.
    auto makeColumn = [&](QWidget*& column, QLabel*& caption, TMetroGrid*& grid,
                          const char* columnName, const char* gridName, TLanguageKey key) {
        column = new QWidget(strip);
        column->setObjectName(columnName);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        caption = NewLabel(column, "", 22, true);
        caption->setText(StripMenuText(FLanguage[key]));
        grid = new TMetroGrid(column);
        grid->setObjectName(gridName);
        grid->setAccessibleName(caption->text());
        grid->SetItemHeight(kMaxItemHeight);
        grid->SetItemWidth(kMaxItemHeight);
        // Column by column: the strip scrolls sideways, so the order reads down each column
        // and on to the next one, as alphabetical lists are read.
        grid->SetOrientation(TMetroGrid::TOrientation::Vertical);
        grid->SetLogoDir(logoDir);
        grid->SetLogoServer(logoServer);
        // Both grids send their selections to GridSelect, which tells them apart by address.
        grid->SetOnSelect([this](TMetroGrid& sender, int index) { GridSelect(sender, index); });
        // The grid's Resize events reach eventFilter, which calls ApplyItemSize for it.
        grid->installEventFilter(this);
        layout->addWidget(caption);
        layout->addWidget(grid, 1);
        row->addWidget(column);
    };
    makeColumn(colFavorites, lblFavorites, FFavGrid, "colFavorites", "grdFavorites", lkFavorites);
    makeColumn(colStations, lblStations, FGrid, "colStations", "grdStations", lkStations);
    // makeColumn gives the captions an empty object name, so they are named here.
    lblFavorites->setObjectName("lblFavorites");
    lblStations->setObjectName("lblStations");
    // The trailing stretch keeps the columns packed to the left when they are narrower than the
    // viewport.
    row->addStretch(1);
    // Stays hidden until RebuildFavoriteTiles finds at least one favourite.
    colFavorites->hide();
    scrTiles->setWidget(strip);
    // Wheel events on the viewport reach eventFilter, which turns vertical wheel turns into
    // sideways scrolling.
    scrTiles->viewport()->installEventFilter(this);
}

// The parameter is the now-playing panel made in FormCreate.
void TfrmTilePlayer::CreateNowPlaying(QWidget* strip) {
    strip->setObjectName("pnlNowPlaying");
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kStripColor));
    strip->setPalette(palette);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);

    imgPicture = new QLabel(strip);
    imgPicture->setObjectName("imgPicture");
    // A fixed 72x72 box; UpdateView scales each picture to fit inside it.
    imgPicture->setFixedSize(72, 72);
    imgPicture->setScaledContents(false);
    imgPicture->setAlignment(Qt::AlignCenter);
    row->addWidget(imgPicture);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    lblStation = NewLabel(strip, "lblStation", 18);
    lblTitle = NewLabel(strip, "lblTitle", 14);
    lblArtist = NewLabel(strip, "lblArtist", 14);
    for (QLabel* label : {lblStation, lblTitle, lblArtist}) {
        // Keyboard-selectable and reachable with Tab, so the texts can be focused and read without
        // a mouse.
        label->setTextInteractionFlags(Qt::TextSelectableByKeyboard);
        label->setFocusPolicy(Qt::TabFocus);
        texts->addWidget(label);
    }
    // The label caption loses its "&" and ":" to become a plain accessible name.
    lblStation->setAccessibleName(
        Q(FLanguage[lkStationLabel]).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
    lblTitle->setAccessibleName(Q(FLanguage[lkCurrentSong]));
    lblArtist->setAccessibleName(QStringLiteral("Artist"));
    row->addLayout(texts, 1);

    FFavButton = new TFavButton(strip);
    FFavButton->setObjectName("btnFavorite");
    FFavButton->setAccessibleName(Q(FLanguage[lkAddToFavorite]));
    FFavButton->setFixedSize(kButtonSize, kButtonSize);
    FFavButton->SetButtonEnabled(true);
    FFavButton->SetOnChecked([this](TFavButton& /*sender*/) { FavButtonChecked(); });
    // Stays hidden until UpdateView receives a non-empty station.
    FFavButton->hide();
    row->addWidget(FFavButton);

    const QColor ink = Qt::white;
    btnPrevious = NewButton(strip, "btnPrevious", QStringLiteral("Previous"),
                            MakeIcon(TIconKind::ikRewind, ink));
    btnPlay = NewButton(strip, "btnPlay", Q(FLanguage[lkPlay]), MakeIcon(TIconKind::ikPlay, ink));
    btnPause =
        NewButton(strip, "btnPause", Q(FLanguage[lkPause]), MakeIcon(TIconKind::ikPause, ink));
    btnStop = NewButton(strip, "btnStop", Q(FLanguage[lkStop]), MakeIcon(TIconKind::ikStop, ink));
    btnNext =
        NewButton(strip, "btnNext", QStringLiteral("Next"), MakeIcon(TIconKind::ikForward, ink));
    btnMute =
        NewButton(strip, "btnMute", Q(FLanguage[lkMute]), MakeIcon(TIconKind::ikVolumeHigh, ink));
    btnRecord = NewButton(strip, "btnRecord", StripMenuText(FLanguage[lkRecord]),
                          MakeIcon(TIconKind::ikRecord, ink));
    using C = TPlayerCommand;
    // Each of these buttons sends its fixed command to the host. The init-capture copies the
    // command into the lambda, because the loop's binding only lives for one iteration.
    const std::pair<QToolButton*, C> commands[] = {
        {btnPrevious, C::pcPrevious}, {btnPlay, C::pcPlay}, {btnPause, C::pcPause},
        {btnStop, C::pcStop},         {btnNext, C::pcNext}, {btnMute, C::pcMute},
    };
    for (const auto& [button, command] : commands) {
        connect(button, &QToolButton::clicked, this,
                [this, command = command] { FHost.RunCommand(command); });
        row->addWidget(button);
    }
    // Record is handled separately so that its icon and status pill refresh immediately after the
    // host has run the command.
    connect(btnRecord, &QToolButton::clicked, this, [this] {
        FHost.RunCommand(C::pcRecord);
        UpdateRecordIcon();
    });
    row->addWidget(btnRecord);
    lblRecordState = new QLabel(strip);
    lblRecordState->setObjectName("lblRecordState");
    lblRecordState->setStyleSheet(
        "#lblRecordState { color: white; background: #D92B21; border-radius: 9px; "
        "padding: 2px 8px; font-weight: bold; }");
    // A pill beside the button, as tall as its text.
    lblRecordState->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lblRecordState->hide();
    row->addWidget(lblRecordState, 0, Qt::AlignVCenter);
    // Refreshes the recording time and size once a second; only UpdateRecordIcon starts and stops
    // it.
    FRecordTick = new QTimer(this);
    FRecordTick->setInterval(1000);
    connect(FRecordTick, &QTimer::timeout, this, [this] { UpdateRecordIcon(); });

    pnlVolume = new TVolumeStrip(strip);
    pnlVolume->setObjectName("pnlVolume");
    pnlVolume->setAccessibleName(QStringLiteral("Volume"));
    pnlVolume->setFixedSize(140, 28);
    // A volume picked on the strip goes to the host's slider. SetVolume blocks the strip's signals
    // while the host pushes a value back, so the two do not echo each other.
    connect(pnlVolume, &TVolumeStrip::VolumeChosen, this,
            [this](float volume) { FHost.SetVolumeSlider(volume); });
    row->addWidget(pnlVolume);
}

// The label and the progress bar split the row equally; the bar's range of 0 to 100 matches the
// clamp in UpdateScannerView.
void TfrmTilePlayer::CreateScanner(QWidget* parent) {
    pnlScanner = new QWidget(parent);
    pnlScanner->setObjectName("pnlScanner");
    auto* row = new QHBoxLayout(pnlScanner);
    row->setContentsMargins(20, 4, 20, 4);
    lblScanner = NewLabel(pnlScanner, "lblScanner", 14);
    prgScanner = new QProgressBar(pnlScanner);
    prgScanner->setObjectName("prgScanner");
    prgScanner->setAccessibleName(Q(FLanguage[lkDabScanner]));
    prgScanner->setRange(0, 100);
    row->addWidget(lblScanner, 1);
    row->addWidget(prgScanner, 1);
}

// The panel holds two lists that take turns in the same place: lstMenu and the DAB band list. It
// slides in from the left by animating its position.
void TfrmTilePlayer::CreateMenu() {
    pnlMenu = new QWidget(this);
    pnlMenu->setObjectName("pnlMenu");
    pnlMenu->setAutoFillBackground(true);
    QPalette palette = pnlMenu->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kStripColor));
    palette.setColor(QPalette::Base, QColor::fromRgba(kStripColor));
    palette.setColor(QPalette::Text, Qt::white);
    pnlMenu->setPalette(palette);
    auto* column = new QVBoxLayout(pnlMenu);
    column->setContentsMargins(0, 0, 0, 0);
    lstMenu = new QListWidget(pnlMenu);
    lstMenu->setObjectName("lstMenu");
    lstMenu->setAccessibleName(StripMenuText(FLanguage[lkGeneral]));
    lstMenu->setFrameShape(QFrame::NoFrame);
    QFont font = lstMenu->font();
    font.setPixelSize(18);
    lstMenu->setFont(font);
    // The header row is enabled but cannot be selected, and it carries no identifier.
    auto* header = new QListWidgetItem(StripMenuText(FLanguage[lkGeneral]), lstMenu);
    header->setFlags(Qt::ItemIsEnabled);
    QFont headerFont = font;
    headerFont.setBold(true);
    header->setFont(headerFont);
    // A menu row: its identifier, its language key, whether it shows the arrow, and an optional
    // fixed caption that replaces the language text.
    struct TItem {
        const char* Id;
        TLanguageKey Key;
        bool More;
        const char* Caption = nullptr; // in place of the language table's text
    };
    const TItem items[] = {
        // The items that lead to another view or window carry the "more" arrow.
        {kMenuHome, lkDefaultView, true},
        {kMenuAbout, lkAbout, true},
        {kMenuEqualizer, lkEqualizer, true},
        {kMenuRecorder, lkRecorder, true},
        {kMenuNewStation, lkCreateStation, true},
        {kMenuDab, lkDabScanner, true},
        {kMenuITunes, lkFindInITunes, false},
        {kMenuFullscreen, lkTileFullscreen, false},
        {kMenuSplit, lkSplitByTitle, false},
        {kMenuRecordInBackground, lkRecord, false, "Record in Background"},
        {kMenuPreferences, lkGeneral, true, "Preferences"},
        {kMenuQuit, lkQuit, false},
    };
    for (const auto& item : items) {
        QString caption =
            item.Caption != nullptr ? QString(item.Caption) : StripMenuText(FLanguage[item.Key]);
        auto* row = new QListWidgetItem(caption, lstMenu);
        row->setData(kIdRole, QString::fromLatin1(item.Id));
        if (item.More) {
            // The "more" arrow: this item opens something further.
            row->setText(caption + QStringLiteral("  \u203A"));
            // The accessible text keeps the caption without the arrow, so a screen reader does not
            // read the arrow aloud.
            row->setData(Qt::AccessibleTextRole, caption);
        }
    }
    // Row 0 is the header, so the first real item starts out current.
    lstMenu->setCurrentRow(1);
    // Hides the DAB row when the host has no tuner. ToggleMenu checks this again each time the
    // menu opens.
    UpdateDabItem();
    connect(lstMenu, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { MenuItemClick(item); });
    // clicked covers the mouse, and activated covers Enter on the keyboard.
    connect(lstMenu, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { MenuItemClick(item); });
    column->addWidget(lstMenu, 1);

    lstDabBands = new QListWidget(pnlMenu);
    lstDabBands->setObjectName("lstDabBands");
    lstDabBands->setAccessibleName(Q(FLanguage[lkDabScanner]));
    lstDabBands->setFrameShape(QFrame::NoFrame);
    lstDabBands->setFont(font);
    // One row per band in array order, with Cancel last.
    for (const char* band : kDabBands) {
        (void)new QListWidgetItem(QString::fromLatin1(band), lstDabBands);
    }
    (void)new QListWidgetItem(StripMenuText(FLanguage[lkCancel]), lstDabBands);
    lstDabBands->setCurrentRow(0);
    lstDabBands->hide();
    connect(lstDabBands, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { DabBandClick(item); });
    column->addWidget(lstDabBands, 1);

    // Animates the panel's "pos". When a closing slide finishes, the handler hides the panel so it
    // no longer takes input off screen.
    FMenuAnimation = new QPropertyAnimation(pnlMenu, "pos", this);
    FMenuAnimation->setDuration(kMenuSlideMs);
    FMenuAnimation->setEasingCurve(QEasingCurve::Linear);
    connect(FMenuAnimation, &QPropertyAnimation::finished, this, [this] {
        if (!FMenuShown) {
            pnlMenu->hide();
        }
    });
    pnlMenu->hide();
}

void TfrmTilePlayer::CreateSearch() {
    // A full-window layer of 50% black (alpha 128) behind the search panel. A click on it closes
    // the search through eventFilter.
    pnlOverlay = new QWidget(this);
    pnlOverlay->setObjectName("pnlOverlay");
    // Without this attribute a plain QWidget does not paint its stylesheet background.
    pnlOverlay->setAttribute(Qt::WA_StyledBackground);
    pnlOverlay->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 128);"));
    pnlOverlay->installEventFilter(this);
    pnlOverlay->hide();

    pnlSearch = new QWidget(this);
    pnlSearch->setObjectName("pnlSearch");
    pnlSearch->setAutoFillBackground(true);
    QPalette palette = pnlSearch->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kSearchColor));
    palette.setColor(QPalette::Base, QColor::fromRgba(kSearchColor));
    palette.setColor(QPalette::Highlight, QColor::fromRgba(kSearchColor).lighter(150));
    palette.setColor(QPalette::Text, Qt::white);
    pnlSearch->setPalette(palette);
    auto* column = new QVBoxLayout(pnlSearch);
    column->setContentsMargins(12, 12, 12, 12);
    auto* row = new QHBoxLayout();
    edSearch = new QLineEdit(pnlSearch);
    edSearch->setObjectName("edSearch");
    edSearch->setAccessibleName(StripMenuText(FLanguage[lkSearch]));
    edSearch->setPlaceholderText(StripMenuText(FLanguage[lkSearch]));
    edSearch->installEventFilter(this);
    btnSearchGo = NewButton(pnlSearch, "btnSearchGo", StripMenuText(FLanguage[lkSearch]),
                            GlyphIcon(TGlyph::gSearch, Qt::white));
    btnSearchGo->setAutoRaise(false);
    btnSearchGo->installEventFilter(this);
    // While pressed, the stylesheet drops the blue fill, so the glyph turns black. The white glyph
    // returns on release, and also on Leave through eventFilter when the pointer is dragged off
    // the button.
    connect(btnSearchGo, &QToolButton::pressed, this,
            [this] { btnSearchGo->setIcon(GlyphIcon(TGlyph::gSearch, Qt::black)); });
    connect(btnSearchGo, &QToolButton::released, this,
            [this] { btnSearchGo->setIcon(GlyphIcon(TGlyph::gSearch, Qt::white)); });
    connect(btnSearchGo, &QToolButton::clicked, this, [this] { RunSearch(); });
    row->addWidget(edSearch, 1);
    row->addWidget(btnSearchGo);
    column->addLayout(row);
    lstSuggestions = new QListWidget(pnlSearch);
    lstSuggestions->setObjectName("lstSuggestions");
    lstSuggestions->setAccessibleName(QStringLiteral("Suggestions"));
    lstSuggestions->setFrameShape(QFrame::NoFrame);
    // Picking a suggestion copies it into the edit box and searches at once.
    connect(lstSuggestions, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        edSearch->setText(item->text());
        RunSearch();
    });
    column->addWidget(lstSuggestions, 1);
    pnlSearch->hide();
}

// The window's background picture: a dark diagonal gradient with a soft light from the top left,
// drawn by the program.
QPixmap MetroBackground(QSize size) {
    // expandedTo keeps the pixmap at least 1x1, so a zero size before the first layout still
    // yields a pixmap that can be painted.
    QPixmap picture(size.expandedTo(QSize(1, 1)));
    QPainter painter(&picture);
    QLinearGradient shade(0, 0, picture.width(), picture.height());
    shade.setColorAt(0.0, QColor(0x2A, 0x2A, 0x2E));
    shade.setColorAt(1.0, QColor(0x0C, 0x0C, 0x0E));
    painter.fillRect(picture.rect(), shade);
    // A faint light centred on the top edge at 20% of the width, with a radius of 60% of the
    // width, fading from alpha 28 to 0.
    QRadialGradient light(QPointF(picture.width() * 0.2, 0), picture.width() * 0.6);
    light.setColorAt(0.0, QColor(255, 255, 255, 28));
    light.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.fillRect(picture.rect(), light);
    return picture;
}

// The gradient is rebuilt only when the window size differs from that of the cached picture.
void TfrmTilePlayer::paintEvent(QPaintEvent* /*event*/) {
    if (FBackground.size() != size()) {
        FBackground = MetroBackground(size());
    }
    // The picture at 80% over the content's fill.
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kContentFill));
    painter.setOpacity(0.8);
    painter.drawPixmap(0, 0, FBackground);
}

void TfrmTilePlayer::showEvent(QShowEvent* event) {
    // Never sized by anyone: the main window's size.
    if (!testAttribute(Qt::WA_Resized)) {
        const QSize main = FHost.MainWindowBounds().size();
        resize(main.isEmpty() ? QSize(kMainWindowWidth, kMainWindowHeight) : main);
    }
    QWidget::showEvent(event);
    // The browser is created on the first show and kept from then on.
    if (!FBrowser) {
        LoadDatabase();
    }
    // The favourites are read from the host again on every show.
    RebuildFavoriteTiles();
    PlaceOverlays();
}

void TfrmTilePlayer::closeEvent(QCloseEvent* event) {
    // Closing the tile window ends the program, as "Quit" does.
    event->accept();
    QApplication::quit();
}

void TfrmTilePlayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceOverlays();
}

// For example, an 800x600 window with a 60 px top bar and an 88 px now-playing strip gives a
// 305x452 menu at y = 60, with the search panel 305 px wide at x = 495.
void TfrmTilePlayer::PlaceOverlays() {
    const int top = pnlTop->height();
    pnlOverlay->setGeometry(rect());
    pnlSearch->setGeometry(width() - kSearchWidth, 0, kSearchWidth, height());
    // The menu slides in between the top bar and the now-playing strip, which stays in sight.
    pnlMenu->resize(kMenuWidth, std::max(0, height() - top - pnlNowPlaying->height()));
    // While a slide is running, its position belongs to the animation; setting it here would make
    // the panel jump.
    if (FMenuAnimation->state() != QAbstractAnimation::Running) {
        pnlMenu->move(FMenuShown ? 0 : -kMenuWidth, top);
    }
    pnlMenu->raise();
}

bool TfrmTilePlayer::eventFilter(QObject* watched, QEvent* event) {
    // The strip only scrolls sideways: an ordinary mouse wheel moves it left and right.
    if (event->type() == QEvent::Wheel && watched == scrTiles->viewport()) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->angleDelta().x() == 0 && wheel->angleDelta().y() != 0) {
            QScrollBar* bar = scrTiles->horizontalScrollBar();
            // For example, one wheel notch with a y delta of 120 moves the strip 120 px to the
            // left. Returning true keeps the scroll area from handling the event as well.
            bar->setValue(bar->value() - wheel->angleDelta().y());
            return true;
        }
    }
    // The resize falls through to the false return at the end, so the grid still handles its own
    // resize after ApplyItemSize.
    if (event->type() == QEvent::Resize && (watched == FGrid || watched == FFavGrid)) {
        ApplyItemSize(*static_cast<TMetroGrid*>(watched),
                      static_cast<QResizeEvent*>(event)->size().height());
    } else if (event->type() == QEvent::MouseButtonRelease && watched == lblCaption) {
        GoBack();
    } else if (event->type() == QEvent::Leave && watched == btnSearchGo) {
        btnSearchGo->setIcon(GlyphIcon(TGlyph::gSearch, Qt::white));
    } else if (event->type() == QEvent::MouseButtonRelease && watched == pnlOverlay) {
        ToggleSearch();
    } else if (event->type() == QEvent::KeyRelease && watched == edSearch) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunSearch();
        } else {
            UpdateSuggestions();
        }
    }
    // QWidget's own filter returns false, so every event except the consumed wheel turn still
    // reaches its target.
    return QWidget::eventFilter(watched, event);
}

void TfrmTilePlayer::ApplyItemSize(TMetroGrid& grid, int gridHeight) {
    // Fits three rows of tiles per column: a third of the grid height minus 10 px, capped at 150.
    // For example, a 390 px grid gives 120, and a 600 px grid gives 190, which is capped at 150.
    const double itemHeight = std::min(kMaxItemHeight, gridHeight / 3.0 - 10);
    // Skips grids under 30 px high, where the height would be zero or negative, and skips sizes
    // that are unchanged.
    if (itemHeight <= 0 || itemHeight == grid.ItemHeight()) {
        return;
    }
    // Keeps the width-to-height ratio, so a double-wide 240x120 tile becomes 200x100. A zero
    // height falls back to square tiles instead of dividing by zero.
    const double ratio = grid.ItemHeight() > 0 ? grid.ItemWidth() / grid.ItemHeight() : 1.0;
    grid.SetItemHeight(itemHeight);
    grid.SetItemWidth(itemHeight * ratio);
}

void TfrmTilePlayer::UpdateView(const TNowPlaying& now, const QPixmap& bitmap) {
    lblStation->setText(Q(now.Station));
    lblTitle->setText(Q(now.Title));
    lblArtist->setText(Q(now.Artist));
    // Exactly one of play and pause shows, chosen by whether the state is psPlay.
    const bool playing = now.Playstate == TPlaystate::psPlay;
    btnPause->setVisible(playing);
    btnPlay->setVisible(!playing);
    btnStop->setVisible(false);
    // The favourite mark is set only when it differs from the button's state.
    if (FFavButton->IsChecked() != now.IsFavorite) {
        FFavButton->SetIsChecked(now.IsFavorite);
    }
    FFavButton->setVisible(!now.Station.empty());
    if (bitmap.isNull()) {
        imgPicture->clear();
    } else {
        // Scaled to the 72x72 box times the screen's pixel ratio, keeping the aspect ratio with
        // smooth filtering.
        imgPicture->setPixmap(bitmap.scaled(imgPicture->size() * devicePixelRatioF(),
                                            Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    UpdateRecordIcon();
    UpdateMuteIcon();
}

void TfrmTilePlayer::UpdateMuteIcon() {
    // FMutedShown caches the icon last drawn, so the icon is rebuilt only when the host's mute
    // check changes.
    const int muted = FHost.CommandState(TPlayerCommand::pcMute).Checked ? 1 : 0;
    if (muted != FMutedShown) {
        FMutedShown = muted;
        btnMute->setIcon(
            MakeIcon(muted != 0 ? TIconKind::ikVolumeMute : TIconKind::ikVolumeHigh, Qt::white));
    }
}

void TfrmTilePlayer::UpdateRecordIcon() {
    const bool recording = FHost.CommandState(TPlayerCommand::pcRecord).Checked;
    // The icon is rebuilt on a change of the recording state, or when the button has no icon yet.
    if (recording != FRecording || btnRecord->icon().isNull()) {
        FRecording = recording;
        btnRecord->setIcon(MakeRecordIcon(recording, kIconSize));
    }
    // Time and size once a second while recording; nothing shows otherwise.
    const TRecordStatus status = FHost.RecordStatus();
    // The pill and its timer run only while the Record command is checked and the host reports an
    // active recording.
    const bool shown = recording && status.Recording;
    if (shown) {
        lblRecordState->setText(RecordStatusText(status));
        if (!FRecordTick->isActive()) {
            FRecordTick->start();
        }
    } else {
        FRecordTick->stop();
    }
    lblRecordState->setVisible(shown);
}

void TfrmTilePlayer::SetVolume(float value) {
    // The value is clamped to 0..1 and stored. With a strip maximum of 100, 0.504 becomes 50. The
    // blocker keeps VolumeChosen from firing back to the host.
    FVolume = std::clamp(value, 0.0F, 1.0F);
    const QSignalBlocker blocker(pnlVolume);
    pnlVolume->setValue(static_cast<int>(std::lround(FVolume * pnlVolume->maximum())));
    pnlVolume->update();
}

// The first call makes the browser with this window as its row view; the cast selects the
// IStationListView base. Every call points the browser at the host's current tree and Shoutcast
// host, then lists the root.
void TfrmTilePlayer::LoadDatabase() {
    if (!FBrowser) {
        FBrowser = std::make_unique<TStationBrowser>(FHost.StationTree(),
                                                     static_cast<IStationListView&>(*this),
                                                     TStationListOptions{.RootInBar = false});
        // A station chosen in the browser goes to the host with true, while favourites use false
        // in GridSelect.
        FBrowser->SetOnStation([this](const TNetworkItem& station, const TShownStations&) {
            FHost.SelectStation(station, true);
        });
    }
    FBrowser->SetSource(FHost.StationTree());
    FBrowser->SetShoutcastHost(FHost.ShoutcastHost());
    FBrowser->ShowRoot();
}

// nullptr until the first show has created the browser.
TDBPlaylist* TfrmTilePlayer::Network() const {
    return FBrowser ? &FBrowser->Network() : nullptr;
}

// The header is ignored, and at most kMaxTiles rows are shown. If any shown row is a station
// rather than a folder, every tile becomes twice as wide as it is high: at a height of 120, that
// is 240 with a station and 120 with folders only. Updates stay off while the grid is rebuilt.
void TfrmTilePlayer::ShowStationRows(const std::string&, const std::vector<TStationRow>& rows) {
    FGrid->setUpdatesEnabled(false);
    FGrid->Clear();
    bool wide = false;
    const std::size_t shown = std::min(rows.size(), kMaxTiles);
    for (std::size_t i = 0; i < shown; ++i) {
        const TStationRow& row = rows[i];
        wide = wide || !row.IsFolder;
        TMetroTile& tile = FGrid->Add(Q(row.Title), Q(row.Detail), row.ThumbNail, 1);
        tile.SetShowsStationPicture(!row.IsFolder);
    }
    const double height = FGrid->ItemHeight();
    FGrid->SetItemWidth(wide ? 2 * height : height);
    FGrid->Realign();
    FGrid->ResizeGrid();
    FGrid->setUpdatesEnabled(true);
}

// FList holds the captions of the levels passed through; ShowLevel shows the last one.
void TfrmTilePlayer::NavigatorAdd(const std::string& caption) {
    FList.push_back(Q(caption));
}

void TfrmTilePlayer::NavigatorGoBack(int index) {
    // Keeps the entries 0..index. For example, with four entries, index 1 leaves two, and index -1
    // empties the list.
    while (FList.size() > std::max(0, index + 1)) {
        FList.removeLast();
    }
}

int TfrmTilePlayer::NavigatorCount() const {
    return static_cast<int>(FList.size());
}

// The root shows the title and disables back, which shows the faint arrow; a deeper level shows
// its caption. Either way the strip scrolls back to its start.
void TfrmTilePlayer::ShowLevel(bool isRoot) {
    lblCaption->setText(isRoot || FList.isEmpty() ? Q(kTitle) : FList.last());
    btnBack->setEnabled(!isRoot);
    scrTiles->horizontalScrollBar()->setValue(0);
}

// The grid is rebuilt from the host's current list. The column is hidden when there are no
// favourites and is moved to index 0 of the strip's row on every call.
void TfrmTilePlayer::RebuildFavoriteTiles() {
    FFavGrid->setUpdatesEnabled(false);
    FFavGrid->Clear();
    const std::vector<TFavorite> favorites = FHost.Favorites();
    for (const TFavorite& favorite : favorites) {
        TMetroTile& tile =
            FFavGrid->Add(Q(favorite.Name), Q(favorite.Description), favorite.ThumbNail, 2);
        tile.SetShowsStationPicture(true);
    }
    FFavGrid->Realign();
    FFavGrid->ResizeGrid();
    FFavGrid->setUpdatesEnabled(true);
    FFavGrid->update();
    colFavorites->setVisible(!favorites.empty());
    // The favourites lead the strip.
    if (auto* row = qobject_cast<QHBoxLayout*>(colFavorites->parentWidget()->layout())) {
        row->removeWidget(colFavorites);
        row->insertWidget(0, colFavorites);
    }
}

bool TfrmTilePlayer::ShowFavorites() const {
    // isVisibleTo checks only the widget's own visibility relative to the window, so the result
    // holds even while the window itself is hidden.
    return colFavorites->isVisibleTo(this);
}

bool TfrmTilePlayer::SearchShown() const {
    return pnlSearch->isVisibleTo(this);
}

// A station-grid index goes straight to the browser's list. A favourite index is checked against a
// fresh copy of the host's list and is turned into a TNetworkItem carrying the name, URL,
// description and thumbnail.
void TfrmTilePlayer::GridSelect(TMetroGrid& grid, int index) {
    if (&grid == FGrid) {
        if (FBrowser) {
            FBrowser->List().RowActivated(index);
        }
        return;
    }
    const std::vector<TFavorite> favorites = FHost.Favorites();
    if (index < 0 || static_cast<std::size_t>(index) >= favorites.size()) {
        return;
    }
    const TFavorite& favorite = favorites[static_cast<std::size_t>(index)];
    TNetworkItem item;
    item.Caption = favorite.Name;
    item.Url = favorite.Url;
    item.Description = favorite.Description;
    item.ThumbNail = favorite.ThumbNail;
    FHost.SelectStation(item, false);
}

void TfrmTilePlayer::GoBack() {
    if (FBrowser) {
        FBrowser->List().GoUp();
    }
}

// Flips the menu state. Opening places the panels, refreshes the DAB row, shows the main list and
// starts the panel off screen. Each slide starts from the panel's current x, so reversing a
// half-finished slide continues from where it is. A closed panel is hidden when the slide ends.
void TfrmTilePlayer::ToggleMenu() {
    FMenuShown = !FMenuShown;
    const int top = pnlTop->height();
    if (FMenuShown) {
        PlaceOverlays();
        UpdateDabItem();
        lstDabBands->hide();
        lstMenu->show();
        pnlMenu->move(-kMenuWidth, top);
        pnlMenu->show();
        pnlMenu->raise();
    }
    FMenuAnimation->stop();
    FMenuAnimation->setStartValue(QPoint(pnlMenu->x(), top));
    FMenuAnimation->setEndValue(QPoint(FMenuShown ? 0 : -kMenuWidth, top));
    FMenuAnimation->start();
}

// Fullscreen and Split keep the menu open and refresh their check marks. DAB swaps in the band
// list. Quit closes the menu and then the window, and closeEvent quits the program. The other
// items run their host command and then close the menu.
void TfrmTilePlayer::MenuItemClick(QListWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    const QString id = item->data(kIdRole).toString();
    if (id.isEmpty()) {
        return; // the header
    }
    using C = TPlayerCommand;
    if (id == QLatin1String(kMenuFullscreen)) {
        SetFullscreen(!FFullscreen);
        UpdateMenuItems();
        return;
    }
    if (id == QLatin1String(kMenuSplit)) {
        FHost.RunCommand(C::pcSplitByTitle);
        UpdateMenuItems();
        return;
    }
    if (id == QLatin1String(kMenuDab)) {
        lstMenu->hide();
        lstDabBands->show();
        lstDabBands->setFocus();
        return;
    }
    if (id == QLatin1String(kMenuQuit)) {
        ToggleMenu();
        close();
        return;
    }
    if (id == QLatin1String(kMenuHome)) {
        FHost.RunCommand(C::pcDefaultPlayer);
    } else if (id == QLatin1String(kMenuRecorder)) {
        FHost.RunCommand(C::pcRecorder);
    } else if (id == QLatin1String(kMenuRecordInBackground)) {
        FHost.RunCommand(C::pcRecordInBackground);
    } else if (id == QLatin1String(kMenuNewStation)) {
        FHost.RunCommand(C::pcNewStation);
    } else if (id == QLatin1String(kMenuEqualizer)) {
        FHost.RunCommand(C::pcEqualizer);
    } else if (id == QLatin1String(kMenuITunes)) {
        FHost.RunCommand(C::pcITunes);
    } else if (id == QLatin1String(kMenuAbout)) {
        FHost.RunCommand(C::pcAbout);
    } else if (id == QLatin1String(kMenuPreferences)) {
        FHost.RunCommand(C::pcPreferences);
    }
    ToggleMenu();
}

// Cancel is the row just after the six bands, so it scans nothing. In every case the main list
// comes back and an open menu closes.
void TfrmTilePlayer::DabBandClick(QListWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    const int row = lstDabBands->row(item);
    if (row >= 0 && row < static_cast<int>(std::size(kDabBands))) {
        FHost.ScanDabBand(kDabBands[row]);
    }
    lstDabBands->hide();
    lstMenu->show();
    if (FMenuShown) {
        ToggleMenu();
    }
}

// Hides the DAB row whenever the host reports no tuner, and shows it again when one is present.
void TfrmTilePlayer::UpdateDabItem() {
    const bool hasDab = FHost.HasDabTuner();
    for (int i = 0; i < lstMenu->count(); ++i) {
        QListWidgetItem* item = lstMenu->item(i);
        if (item->data(kIdRole).toString() == QLatin1String(kMenuDab)) {
            item->setHidden(!hasDab);
        }
    }
}

// Gives the Fullscreen and Split rows their check state, from FFullscreen and from the host's
// split command.
void TfrmTilePlayer::UpdateMenuItems() {
    const bool split = FHost.CommandState(TPlayerCommand::pcSplitByTitle).Checked;
    for (int i = 0; i < lstMenu->count(); ++i) {
        QListWidgetItem* item = lstMenu->item(i);
        const QString id = item->data(kIdRole).toString();
        if (id == QLatin1String(kMenuFullscreen)) {
            item->setData(Qt::CheckStateRole, FFullscreen ? Qt::Checked : Qt::Unchecked);
        } else if (id == QLatin1String(kMenuSplit)) {
            item->setData(Qt::CheckStateRole, split ? Qt::Checked : Qt::Unchecked);
        }
    }
    lstMenu->viewport()->update();
}

// The host toggles the favourite, and then the tiles are rebuilt at once to match.
void TfrmTilePlayer::FavButtonChecked() {
    FHost.RunCommand(TPlayerCommand::pcToggleFavorite);
    RebuildFavoriteTiles();
}

void TfrmTilePlayer::UpdateScannerView(bool visible, const std::string& caption, int progress) {
    pnlScanner->setVisible(visible);
    // Carriage returns in the caption become spaces, and the progress is clamped to 0..100.
    lblScanner->setText(Q(caption).replace(QLatin1Char('\r'), QLatin1Char(' ')));
    prgScanner->setValue(std::clamp(progress, 0, 100));
}

// Going fullscreen remembers the windowed rectangle and covers the screen without a frame, using
// 1024x768 when no screen is found; leaving restores the rectangle. Changing window flags hides
// the window, so a window that was visible is shown again. The stored volume is then applied to
// the strip again.
void TfrmTilePlayer::SetFullscreen(bool value) {
    if (FFullscreen == value) {
        return;
    }
    const bool shown = isVisible();
    if (value) {
        FLastRect = geometry();
        setWindowFlag(Qt::FramelessWindowHint, true);
        const QScreen* current = screen() != nullptr ? screen() : QApplication::primaryScreen();
        const QRect area = current != nullptr ? current->geometry() : QRect(0, 0, 1024, 768);
        setGeometry(QRect(0, 0, area.width(), area.height()));
    } else {
        setWindowFlag(Qt::FramelessWindowHint, false);
        setGeometry(FLastRect);
    }
    FFullscreen = value;
    if (shown) {
        show(); // a change of window flags hides the window
    }
    SetVolume(FVolume);
}

void TfrmTilePlayer::ReadSettings(const TIniFile& ini) {
    // The current bounds serve as the defaults. Saved bounds are applied only when both sizes are
    // positive and they differ from the current ones.
    const QRect bounds = geometry();
    const QRect wanted(
        ini.ReadInteger(kSettingMetroPlayerLeft.Section, kSettingMetroPlayerLeft.Key,
                        bounds.left()),
        ini.ReadInteger(kSettingMetroPlayerTop.Section, kSettingMetroPlayerTop.Key, bounds.top()),
        ini.ReadInteger(kSettingMetroPlayerWidth.Section, kSettingMetroPlayerWidth.Key,
                        bounds.width()),
        ini.ReadInteger(kSettingMetroPlayerHeight.Section, kSettingMetroPlayerHeight.Key,
                        bounds.height()));
    // A damaged file must not make the window vanish; without saved bounds the first show
    // takes the main window's size.
    if (wanted.width() > 0 && wanted.height() > 0 && wanted != bounds) {
        setGeometry(wanted);
    }
    SetFullscreen(ReadSetting(ini, kSettingMetroPlayerFullscreen));
    UpdateMenuItems();
}

void TfrmTilePlayer::WriteSettings(TIniFile& ini) const {
    // In fullscreen the windowed rectangle is saved instead, so the next start gets normal bounds
    // together with the fullscreen flag.
    const QRect bounds = FFullscreen ? FLastRect : geometry();
    ini.WriteInteger(kSettingMetroPlayerLeft.Section, kSettingMetroPlayerLeft.Key, bounds.left());
    ini.WriteInteger(kSettingMetroPlayerTop.Section, kSettingMetroPlayerTop.Key, bounds.top());
    ini.WriteInteger(kSettingMetroPlayerWidth.Section, kSettingMetroPlayerWidth.Key,
                     bounds.width());
    ini.WriteInteger(kSettingMetroPlayerHeight.Section, kSettingMetroPlayerHeight.Key,
                     bounds.height());
    ini.WriteBool(kSettingMetroPlayerFullscreen.Section, kSettingMetroPlayerFullscreen.Key,
                  FFullscreen);
}

void TfrmTilePlayer::ToggleSearch() {
    // The search panel's own visibility decides the direction; the overlay always follows it. A
    // click on the overlay calls this function again to close both.
    const bool show = !pnlSearch->isVisibleTo(this);
    PlaceOverlays();
    pnlOverlay->setVisible(show);
    pnlSearch->setVisible(show);
    if (show) {
        pnlOverlay->raise();
        pnlSearch->raise();
        edSearch->setFocus();
    }
}

// Runs on every key release. The list is cleared first, so it stays empty when there is no
// browser, no tree or too little text.
void TfrmTilePlayer::UpdateSuggestions() {
    lstSuggestions->clear();
    if (!FBrowser) {
        return;
    }
    // The tree the grid was built from.
    const TTreeSnapshot database = FBrowser->Network().Database();
    if (!database) {
        return;
    }
    const std::vector<std::string> found =
        SearchSuggestions(database->Root(), edSearch->text().toStdString());
    QStringList rows;
    rows.reserve(static_cast<qsizetype>(found.size()));
    for (const std::string& caption : found) {
        rows << Q(caption);
    }
    lstSuggestions->addItems(rows);
}

void TfrmTilePlayer::RunSearch() {
    // Blank text only closes the panel; anything else is searched in the browser's list first.
    const QString text = edSearch->text().trimmed();
    if (!text.isEmpty() && FBrowser) {
        FBrowser->List().Search(text.toStdString());
    }
    if (SearchShown()) {
        ToggleSearch();
    }
}

// The transport buttons follow the host's command states through FollowCommands. Mute is not in
// that list, so its icon is refreshed separately.
void TfrmTilePlayer::CommandsChanged(const TPlayerCommands& commands) {
    using C = TPlayerCommand;
    FollowCommands({{btnPrevious, C::pcPrevious},
                    {btnPlay, C::pcPlay},
                    {btnPause, C::pcPause},
                    {btnStop, C::pcStop},
                    {btnNext, C::pcNext}},
                   commands);
    UpdateMuteIcon();
}
