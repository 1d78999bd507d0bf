/*
 * Exercises the tile player window and the grid of tiles it is built from. The grid tests pin down
 * cell placement, sideways growth, palette colours, clicks, keys and screen-reader actions, and
 * how a tile paints its square; the logo tests serve pictures from a local HTTP server into a
 * temporary cache folder. The window tests run TfrmTilePlayer over TFakeHost, which hands out a
 * fixed directory and favourites and records every selection, command, scan request and volume the
 * window asks for, so tests assert on those records. The last two tests drive the real main
 * window, once on its own and once behind the tile window through MakeMainFormTileHost.
 */
#include "ui/windows/UTilePlayer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>

#include "core/UIniFile.h"
#include "core/USettingsKeys.h"
#include "directory/UNetworkStreams.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestHttpServer.h"
#include "ui/controls/UFavButton.h"
#include "ui/controls/UIcons.h"
#include "ui/controls/UMetroGrid.h"
#include "ui/windows/UMainForm.h"
#include "ui/windows/UTilePlayerHost.h"
#include "visuals/UStationInitials.h"

namespace fs = std::filesystem;

namespace {

// Builds a playing state; every other field keeps its default.
TNowPlaying Playing(const char* station, const char* title, const char* artist, bool favorite) {
    TNowPlaying now;
    now.Station = station;
    now.Title = title;
    now.Artist = artist;
    now.Playstate = TPlaystate::psPlay;
    now.IsFavorite = favorite;
    return now;
}

using TCommand = TPlayerCommand;

// The main window as the tile window sees it: a small directory, favourites, and a record of
// everything asked of it.
class TFakeHost final : public ITilePlayerHost {
public:
    // "Rock FM" appears twice in the tree and "Classic ROCK live" mixes case, for the search
    // suggestion tests.
    TFakeHost() {
        // Root
        //   Countries: Germany (Rock Antenne, Rock FM), Jazz Radio
        //   Genres:    Rock (Rock FM, Classic Rock Live)
        auto* root = FTree->Root();
        auto* countries = AddNode(root, "Countries");
        auto* germany = AddNode(countries, "Germany");
        AddNode(germany, "Rock Antenne", "http://example.invalid/antenne");
        AddNode(germany, "Rock FM", "http://example.invalid/rockfm");
        AddNode(countries, "Jazz Radio", "http://example.invalid/jazz", "Smooth jazz");
        auto* genres = AddNode(root, "Genres");
        auto* rock = AddNode(genres, "Rock");
        AddNode(rock, "Rock FM", "http://example.invalid/rockfm");
        AddNode(rock, "Classic ROCK live", "http://example.invalid/classic");
    }

    // Each call wraps the shared FTree in a new snapshot object, so nodes added to FTree before a
    // window is built show up in it.
    std::shared_ptr<const TTreeSnapshots> StationTree() override {
        return std::make_shared<const TTreeSnapshots>(FTree);
    }
    std::string ShoutcastHost() override { return "yp.example.invalid"; }
    std::string LogoServer() override { return {}; }
    // Returns a copy, so a change to FFavorites reaches the window only when it asks again, as
    // RebuildFavoriteTiles does.
    std::vector<TFavorite> Favorites() override { return FFavorites; }
    void SelectStation(const TNetworkItem& station, bool fromBrowser) override {
        FSelected.push_back(station);
        FFromBrowser.push_back(fromBrowser);
    }
    // Every command is recorded in order; split-by-title also flips FSplit, so its reported state
    // follows the way the main window's checkable action would.
    void RunCommand(TCommand command) override {
        FCommands.push_back(command);
        if (command == TCommand::pcSplitByTitle) {
            FSplit = !FSplit;
        }
    }
    // The first field is always true; the second, read by tests as Checked, is set only for
    // split-by-title while FSplit and for mute while FMuted.
    TPlayerCommandState CommandState(TCommand command) override {
        return {true, (command == TCommand::pcSplitByTitle && FSplit) ||
                          (command == TCommand::pcMute && FMuted)};
    }
    // Counts each question, so a test can tell the window asks again on every menu opening.
    bool HasDabTuner() override {
        ++FDabAsked;
        return FHasDab;
    }
    void ScanDabBand(std::string_view planName) override { FScans.emplace_back(planName); }
    void SetVolumeSlider(float volume) override { FVolumes.push_back(volume); }
    QRect MainWindowBounds() override { return {50, 50, 900, 600}; }

    std::shared_ptr<TVirtualTree> FTree = std::make_shared<TVirtualTree>("Root");
    std::vector<TFavorite> FFavorites;
    std::vector<TNetworkItem> FSelected;
    std::vector<bool> FFromBrowser;
    std::vector<TCommand> FCommands;
    std::vector<std::string> FScans;
    std::vector<float> FVolumes;
    bool FSplit = false;
    bool FMuted = false;
    bool FHasDab = true;
    int FDabAsked = 0;

private:
    // Nodes made without an address serve as the folders in the tests below.
    PVirtualNode AddNode(PVirtualNode parent, const char* caption, const char* url = "",
                         const char* description = "") {
        PVirtualNode node = FTree->Add(parent);
        node->Caption = caption;
        node->Url = url;
        node->Description = description;
        return node;
    }
};

QStringList TileTitles(const TMetroGrid& grid) {
    QStringList titles;
    for (int i = 0; i < grid.Count(); ++i) {
        titles << grid.Tile(i)->Title();
    }
    return titles;
}

// Waits up to 5000 ms for the grid to show exactly these titles in this order.
bool WaitForTiles(const TMetroGrid& grid, const QStringList& titles) {
    return WaitFor([&] { return TileTitles(grid) == titles; }, 5000);
}

TEST(MetroGrid, PlacesTilesInCellsAndWraps) {
    using O = TMetroGrid::TOrientation;
    // Each case lists the expected geometry of the first tiles added to a grid of the given size.
    struct TCase {
        const char* Name;
        QSize GridSize;
        double ItemWidth;
        double ItemHeight;
        O Orientation;
        int Count;
        std::vector<QRect> Rects; // of the first tiles
    };
    // Tiles sit in cells of the item size with 5 pixels lost on each side: a 300 by 150 cell gives
    // a 290 by 140 tile at (5, 5). In 700 pixels two 300-wide cells fit and a third would end at
    // 900, so the row wraps; horizontal grids never wrap on height, so row three starts at 305 in
    // a 330 grid.
    const TCase cases[] = {
        {"rows wrap before the right edge",
         {700, 330},
         300,
         150,
         O::Horizontal,
         5,
         {{5, 5, 290, 140},
          {305, 5, 290, 140},
          {5, 155, 290, 140},
          {305, 155, 290, 140},
          {5, 305, 290, 140}}},
        {"square cells",
         {480, 330},
         150,
         150,
         O::Horizontal,
         4,
         {{5, 5, 140, 140}, {155, 5, 140, 140}, {305, 5, 140, 140}, {5, 155, 140, 140}}},
        {"columns wrap before the bottom edge",
         {700, 330},
         300,
         150,
         O::Vertical,
         3,
         {{5, 5, 290, 140}, {5, 155, 290, 140}, {305, 5, 290, 140}}},
        {"a tile wider than the grid still gets its own row",
         {200, 330},
         300,
         150,
         O::Horizontal,
         2,
         {{5, 5, 290, 140}, {5, 155, 290, 140}}},
        {"no item width: one row shared evenly",
         {400, 330},
         0,
         150,
         O::Horizontal,
         4,
         {{5, 5, 90, 140}, {105, 5, 90, 140}, {205, 5, 90, 140}, {305, 5, 90, 140}}},
    };
    // Each case gets a fresh grid, sized and configured before any tile is added.
    for (const auto& c : cases) {
        TMetroGrid grid;
        grid.resize(c.GridSize);
        grid.SetItemWidth(c.ItemWidth);
        grid.SetItemHeight(c.ItemHeight);
        grid.SetOrientation(c.Orientation);
        for (int i = 0; i < c.Count; ++i) {
            (void)grid.Add(QString::number(i), {}, {}, i);
        }
        for (std::size_t i = 0; i < c.Rects.size(); ++i) {
            EXPECT_EQ(grid.Tile(static_cast<int>(i))->geometry(), c.Rects[i])
                << c.Name << ", tile " << i;
        }
        // Realigning from scratch gives the same cells as adding one by one.
        grid.Realign();
        EXPECT_EQ(grid.Tile(0)->geometry(), c.Rects[0]) << c.Name;
        EXPECT_EQ(grid.Tile(c.Count - 1)->geometry(), c.Rects.back()) << c.Name;
    }
}

TEST(MetroGrid, GrowsSidewaysForItsTilesAndPicksPaletteColours) {
    struct TCase {
        int Height;
        double ItemWidth;
        double ItemHeight;
        int Count;
        int Width;
    };
    // Each grid starts only 10 pixels wide, so the width seen afterwards comes from ResizeGrid
    // alone.
    const TCase cases[] = {
        {330, 300, 150, 5, 1050}, // 2 rows: 5 / 2 × 300 + 300
        {450, 150, 150, 7, 500},  // 3 rows: 7 / 3 × 150 + 150, rounded up
        {100, 300, 150, 5, 300},  // lower than one row: one item wide
        {450, 150, 150, 0, 150},
    };
    for (const auto& c : cases) {
        TMetroGrid grid;
        grid.resize(10, c.Height);
        grid.SetItemWidth(c.ItemWidth);
        grid.SetItemHeight(c.ItemHeight);
        for (int i = 0; i < c.Count; ++i) {
            (void)grid.Add(QString::number(i), {}, {}, -i);
        }
        // ResizeGrid sets both the width and the minimum width, so the layout cannot shrink the
        // grid below its tiles.
        grid.ResizeGrid();
        EXPECT_EQ(grid.width(), c.Width) << c.Height << " " << c.Count;
        EXPECT_EQ(grid.minimumWidth(), c.Width);
    }
    TMetroGrid grid;
    // Colour 1 and colour -12 both give palette entries; 1 gives the same value the folder tile is
    // painted with in the tile painting test.
    EXPECT_EQ(grid.Add("a", {}, {}, 1).Color(), 0xFF1BA1E2U);
    EXPECT_EQ(grid.Add("b", {}, {}, -12).Color(), 0xFFA200FFU);
    // Clear removes every tile.
    grid.Clear();
    EXPECT_EQ(grid.Count(), 0);
}

TEST(MetroGrid, ClickOnATileReportsItsIndex) {
    TMetroGrid grid;
    grid.resize(700, 330);
    for (int i = 0; i < 4; ++i) {
        (void)grid.Add(QString("Tile %1").arg(i), {}, {}, 1);
    }
    std::vector<int> selected;
    // The callback receives the grid itself and the index of the chosen tile.
    grid.SetOnSelect([&](TMetroGrid& sender, int index) {
        EXPECT_EQ(&sender, &grid);
        selected.push_back(index);
    });
    grid.show();
    QTest::mouseClick(grid.Tile(2), Qt::LeftButton);
    QTest::mouseClick(grid.Tile(0), Qt::LeftButton);
    // A press that leaves the tile before the release is no click.
    QTest::mousePress(grid.Tile(1), Qt::LeftButton);
    // Released at (-5, -5), outside the tile, so tile 1 is not reported.
    QTest::mouseRelease(grid.Tile(1), Qt::LeftButton, {}, QPoint(-5, -5));
    // The keyboard reaches tiles too.
    grid.Tile(3)->setFocus();
    QTest::keyClick(grid.Tile(3), Qt::Key_Return);
    // Only the mouse clicks on 2 and 0 and the Return on 3 count.
    EXPECT_EQ(selected, (std::vector<int>{2, 0, 3}));
    // To a screen reader a tile is a named button that can be pressed.
    QAccessibleInterface* tile = QAccessible::queryAccessibleInterface(grid.Tile(1));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->role(), QAccessible::Button);
    EXPECT_EQ(tile->text(QAccessible::Name), "Tile 1");
    ASSERT_NE(tile->actionInterface(), nullptr);
    // The screen reader's press action reports tile 1 like a click.
    tile->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selected, (std::vector<int>{2, 0, 3, 1}));
}

TEST(MetroGrid, FitRectKeepsTheAspectInsideTheSquare) {
    const QRectF square(2, 2, 146, 146);
    // The size is scaled to fit the 146-pixel square and centred: 200 by 100 becomes 146 by 74 at
    // y = 2 + (146 - 74) / 2 = 38.
    EXPECT_EQ(FitRect({100, 100}, square), QRectF(2, 2, 146, 146));
    EXPECT_EQ(FitRect({200, 100}, square), QRectF(2, 38, 146, 74)); // 73 rounds to 74
    EXPECT_EQ(FitRect({100, 200}, square), QRectF(38, 2, 74, 146));
    // A size with zero width yields an empty rectangle.
    EXPECT_TRUE(FitRect({0, 10}, square).isEmpty());
}

// The colour at a point of a tile drawn at its size.
QColor PixelOf(TMetroTile& tile, QPoint at) {
    // Pre-filled with black, so any pixel the tile leaves unpainted reads back as opaque black.
    QImage image(tile.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    tile.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(at);
}

TEST(MetroTile, PaintsLogoGeneratedPictureOrColourInItsSquare) {
    TMetroGrid grid;
    grid.resize(700, 330);
    TMetroTile& folder = grid.Add("Countries", {}, {}, 1);
    TMetroTile& station = grid.Add("Radio Bob", "Rock", {}, 1);
    // Only a station tile told to show its picture paints the colour made from its name.
    station.SetShowsStationPicture(true);
    TMetroTile& logo = grid.Add("Logo FM", {}, {}, 1);
    QPixmap red(64, 64);
    red.fill(Qt::red);
    logo.SetBitmap(red);
    // (4, 4) lies in the square, clear of the initials and the text.
    EXPECT_EQ(PixelOf(folder, {4, 4}).rgba(), 0xFF1BA1E2U);
    EXPECT_EQ(PixelOf(station, {4, 4}).rgba(), StationColor("Radio Bob"));
    // (70, 70) lies inside the logo drawn into the tile's square.
    EXPECT_EQ(PixelOf(logo, {70, 70}).rgba(), 0xFFFF0000U);
    // Beyond the square of a wide tile there is only the text on the background.
    EXPECT_EQ(PixelOf(station, {station.width() - 4, station.height() - 4}).rgba(), 0xFF000000U);

    const QPixmap picture = StationPicturePixmap("Radio Bob", 64);
    EXPECT_EQ(picture.size(), QSize(64, 64));
    EXPECT_EQ(picture.toImage().pixelColor(2, 2).rgba(), StationColor("Radio Bob"));
    // White initials in the middle.
    bool white = false;
    const QImage image = picture.toImage();
    // Scans the middle row from x 16 to 47 for a pure white pixel of the initials.
    for (int x = 16; x < 48 && !white; ++x) {
        white = image.pixelColor(x, 32) == Qt::white;
    }
    EXPECT_TRUE(white);
}

// Cells fall on whole pixels, so a square tile may come out a pixel wider than tall: it is still
// square, with its caption at the bottom inside the tile rather than at its top left.
TEST(MetroTile, ANearlySquareTileKeepsItsCaptionInside) {
    TMetroGrid grid;
    grid.resize(400, 300);
    grid.SetItemHeight(130);
    // A cell one pixel wider than tall; the next line checks the tile comes out 131 by 130, not a
    // wide tile.
    grid.SetItemWidth(131);
    TMetroTile& tile = grid.Add("Ghana", {}, {}, 1);
    ASSERT_EQ(tile.width(), tile.height() + 1);
    QImage image(tile.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    tile.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Any pixel above 200 in all three channels counts as caption text.
    const auto hasText = [&](const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.red() > 200 && pixel.green() > 200 && pixel.blue() > 200) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_FALSE(hasText(QRect(0, 0, tile.width(), tile.height() / 2)));
    // The caption sits in the bottom half, starting at least 8 pixels from the left edge.
    EXPECT_TRUE(hasText(QRect(8, tile.height() / 2, tile.width() - 8, tile.height() / 2)));
}

// A picture of clearly reddish noise, far larger than 1024 bytes as PNG.
std::string NoisyRedPng() {
    QImage image(64, 64, QImage::Format_RGB32);
    // A fixed seed of 7 makes the picture, and so the PNG, the same on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(0, 40);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Red 200 to 240 with green and blue 0 to 40; the noise defeats PNG compression, which
            // keeps the file above the 1024-byte reply rejected below.
            image.setPixel(x, y, qRgb(200 + noise(random), noise(random), noise(random)));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

class MetroGridLogos : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name combines the run's random seed with the fixture's address, so concurrent
        // runs do not share a folder.
        FRoot =
            fs::temp_directory_path() /
            ("tunelark-tiles-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        FDir = FRoot / "Logos";
        fs::create_directories(FDir);
        FGrid.resize(700, 330);
        // The logo folder is given with a trailing separator.
        FGrid.SetLogoDir(FDir.string() + "/");
        FGrid.SetLogoServer(FServer.Url(""));
    }
    void TearDown() override {
        // Errors are collected rather than thrown, so a failed cleanup cannot abort the test run.
        std::error_code ignored;
        fs::remove_all(FRoot, ignored);
    }
    // Loads the tile's logo and waits for the outcome.
    void Load(TMetroTile& tile) {
        // Starts the asynchronous load and waits up to 5000 ms for the tile to stop loading,
        // whatever the outcome.
        FGrid.DoLoadBitmap(tile);
        ASSERT_TRUE(WaitFor([&] { return !tile.Loading(); }, 5000));
    }
    void Serve(const std::string& name, const std::string& body) {
        TTestReply reply;
        reply.Body = body;
        // Registers the body as the server's reply to the logo request for that file name.
        FServer.Reply("/Quarn/logos.php?image=" + name, reply);
    }

    TTestHttpServer FServer;
    fs::path FRoot;
    fs::path FDir;
    TMetroGrid FGrid;
};

TEST_F(MetroGridLogos, FetchesALogoIntoTheFolderAndTakesItsColour) {
    Serve("good.png", NoisyRedPng());
    TMetroTile& tile = FGrid.Add("Good", {}, "good.png", 1);
    Load(tile);
    EXPECT_FALSE(tile.Bitmap().isNull());
    // Once loaded the tile's logo name is cleared, so it is not fetched again.
    EXPECT_TRUE(tile.Url().empty());
    EXPECT_TRUE(fs::is_regular_file(FDir / "good.png"));
    const QColor colour = QColor::fromRgba(tile.Color());
    // The tile's colour is taken from the reddish picture: red above 150, green below 80.
    EXPECT_GT(colour.red(), 150);
    EXPECT_LT(colour.green(), 80);

    // A second tile with the same logo uses the cached file.
    TMetroTile& again = FGrid.Add("Again", {}, "good.png", 1);
    Load(again);
    EXPECT_FALSE(again.Bitmap().isNull());
    // The second tile finds the file in the folder, so the server saw only one request.
    EXPECT_EQ(FServer.RequestCount("/Quarn/logos.php"), 1U);
}

TEST_F(MetroGridLogos, DropsTinyRepliesAndFailedRequests) {
    // A reply of exactly 1024 bytes is treated as no logo.
    Serve("tiny.png", std::string(1024, 'x'));
    TMetroTile& tiny = FGrid.Add("Tiny", {}, "tiny.png", 1);
    Load(tiny);
    EXPECT_TRUE(tiny.Bitmap().isNull());
    EXPECT_FALSE(fs::exists(FDir / "tiny.png"));
    // The tile keeps the palette colour chosen by its colour argument 1.
    EXPECT_EQ(tiny.Color(), TileColors[1]);

    // Not on the server (404): nothing saved, and the tile stops asking.
    TMetroTile& missing = FGrid.Add("Missing", {}, "missing.png", 1);
    Load(missing);
    EXPECT_TRUE(missing.Bitmap().isNull());
    EXPECT_TRUE(missing.Url().empty());
    // Neither failed download left a file behind.
    EXPECT_TRUE(fs::is_empty(FDir));
}

TEST_F(MetroGridLogos, StaysInsideTheLogoFolderAndLeavesWebAddressesAlone) {
    Serve("x.png", NoisyRedPng());
    // A file of that name beside the folder is neither read nor replaced.
    { std::ofstream(FRoot / "x.png") << "outside"; }
    // A name climbing out of the folder loads from, and is stored as, the plain file name inside
    // the folder.
    TMetroTile& escaping = FGrid.Add("Escaping", {}, "../x.png", 1);
    Load(escaping);
    EXPECT_FALSE(escaping.Bitmap().isNull());
    EXPECT_TRUE(fs::is_regular_file(FDir / "x.png"));
    // The outside file still holds its 7 bytes, "outside".
    EXPECT_EQ(fs::file_size(FRoot / "x.png"), 7U);

    const std::string web = FServer.Url("/web.png");
    TMetroTile& remote = FGrid.Add("Remote", {}, web, 1);
    FGrid.DoLoadBitmap(remote);
    // A full web address is not fetched: loading ends at once, no request arrives within 50 ms,
    // and the address stays on the tile.
    EXPECT_FALSE(remote.Loading());
    QTest::qWait(50);
    EXPECT_EQ(FServer.RequestCount("/web.png"), 0U);
    EXPECT_EQ(remote.Url(), web);

    // Without a logo folder nothing is loaded at all.
    TMetroGrid plain;
    TMetroTile& tile = plain.Add("Plain", {}, "good.png", 1);
    plain.DoLoadBitmap(tile);
    EXPECT_FALSE(tile.Loading());
}

TEST_F(MetroGridLogos, ALogoArrivingAfterItsTileOrGridWentIsDropped) {
    TTestReply slow;
    slow.Body = NoisyRedPng();
    // The reply waits 300 ms, so the tile and the second grid are both gone before it arrives.
    slow.DelayBeforeReply = std::chrono::milliseconds(300);
    FServer.Reply("/Quarn/logos.php?image=slow.png", slow);
    FGrid.DoLoadBitmap(FGrid.Add("Slow", {}, "slow.png", 1));
    // Clear drops the tile while its download is still running.
    FGrid.Clear();
    {
        TMetroGrid gone;
        // Given without a trailing separator, unlike the fixture's grid.
        gone.SetLogoDir(FDir.string());
        gone.SetLogoServer(FServer.Url(""));
        gone.DoLoadBitmap(gone.Add("Slow", {}, "slow.png", 1));
    }
    // Both downloads finish into the folder; nobody is left to show them.
    ASSERT_TRUE(WaitFor([&] { return FServer.RequestCount("/Quarn/logos.php") == 2; }, 5000));
    QTest::qWait(500);
    // The file is still saved into the folder even though no tile is left to show it.
    EXPECT_TRUE(fs::is_regular_file(FDir / "slow.png"));
    EXPECT_EQ(FGrid.Count(), 0);
}

TEST(SearchSuggestions, ListsMatchingCaptionsOnceSorted) {
    TFakeHost host;
    const TVirtualNode* root = host.FTree->Root();
    // A query shorter than three characters after trimming gives no suggestions; "  ro  " trims to
    // two.
    EXPECT_TRUE(SearchSuggestions(root, "ro").empty());
    EXPECT_TRUE(SearchSuggestions(root, "  ro  ").empty());
    // Matching ignores case and finds the text anywhere in a caption; "Rock FM", twice in the
    // tree, appears once.
    EXPECT_EQ(SearchSuggestions(root, "roc"),
              (std::vector<std::string>{"Classic ROCK live", "Rock", "Rock Antenne", "Rock FM"}));
    EXPECT_EQ(SearchSuggestions(root, " JAZZ "), (std::vector<std::string>{"Jazz Radio"}));
    // A null root gives no suggestions.
    EXPECT_TRUE(SearchSuggestions(nullptr, "rock").empty());
}

class TilePlayer : public ::testing::Test {
protected:
    // A fresh fake host for every test, so recorded calls never carry over.
    TFakeHost FHost;
};

TEST_F(TilePlayer, BrowsesFoldersAndGoesBack) {
    TfrmTilePlayer form(FHost);
    form.show();
    TMetroGrid& grid = form.StationGrid();
    auto* caption = form.findChild<QLabel*>("lblCaption");
    auto* back = form.findChild<QToolButton*>("btnBack");
    // At the root both entries are folders.
    ASSERT_TRUE(WaitForTiles(grid, {"Countries", "Genres"}));
    // Only folders: square tiles.
    EXPECT_EQ(grid.ItemWidth(), grid.ItemHeight());
    // At the root the caption shows the application's own name and Back is disabled.
    EXPECT_EQ(caption->text(), "Tunelark");
    EXPECT_FALSE(back->isEnabled());

    QTest::mouseClick(grid.Tile(0), Qt::LeftButton);
    ASSERT_TRUE(WaitForTiles(grid, {"Germany", "Jazz Radio"}));
    // A station among them: wide tiles.
    EXPECT_EQ(grid.ItemWidth(), 2 * grid.ItemHeight());
    EXPECT_EQ(form.Breadcrumbs(), QStringList{"Countries"});
    EXPECT_EQ(caption->text(), "Countries");
    EXPECT_TRUE(back->isEnabled());
    // The station's description travels onto its tile.
    EXPECT_EQ(grid.Tile(1)->Description(), "Smooth jazz");

    QTest::mouseClick(grid.Tile(0), Qt::LeftButton);
    ASSERT_TRUE(WaitForTiles(grid, {"Rock Antenne", "Rock FM"}));
    EXPECT_EQ(form.Breadcrumbs(), (QStringList{"Countries", "Germany"}));

    // A station tile plays through the main window's station selection.
    QTest::mouseClick(grid.Tile(1), Qt::LeftButton);
    ASSERT_EQ(FHost.FSelected.size(), 1U);
    EXPECT_EQ(FHost.FSelected[0].Caption, "Rock FM");
    EXPECT_EQ(FHost.FSelected[0].Url, "http://example.invalid/rockfm");
    // A choice made while browsing is reported with fromBrowser true.
    EXPECT_TRUE(FHost.FFromBrowser[0]);

    back->click();
    ASSERT_TRUE(WaitForTiles(grid, {"Germany", "Jazz Radio"}));
    EXPECT_EQ(form.Breadcrumbs(), QStringList{"Countries"});
    // The title goes back as well.
    QTest::mouseClick(caption, Qt::LeftButton);
    ASSERT_TRUE(WaitForTiles(grid, {"Countries", "Genres"}));
    EXPECT_TRUE(form.Breadcrumbs().isEmpty());
    EXPECT_EQ(caption->text(), "Tunelark");
    EXPECT_FALSE(back->isEnabled());
}

TEST_F(TilePlayer, SearchSuggestsCaptionsAndSearchesTheDirectory) {
    TfrmTilePlayer form(FHost);
    form.show();
    ASSERT_TRUE(WaitForTiles(form.StationGrid(), {"Countries", "Genres"}));
    auto* field = form.findChild<QLineEdit*>("edSearch");
    auto* suggestions = form.findChild<QListWidget*>("lstSuggestions");
    // The search button opens the search panel.
    form.findChild<QToolButton*>("btnSearch")->click();
    ASSERT_TRUE(form.SearchShown());

    QTest::keyClicks(field, "ro");
    // Two letters are too few for suggestions; the third brings four.
    EXPECT_EQ(suggestions->count(), 0);
    QTest::keyClicks(field, "c");
    QStringList rows;
    for (int i = 0; i < suggestions->count(); ++i) {
        rows << suggestions->item(i)->text();
    }
    EXPECT_EQ(rows, (QStringList{"Classic ROCK live", "Rock", "Rock Antenne", "Rock FM"}));

    // A suggestion runs the search with its text and closes the panel.
    QTest::mouseClick(suggestions->viewport(), Qt::LeftButton, {},
                      suggestions->visualItemRect(suggestions->item(0)).center());
    EXPECT_EQ(field->text(), "Classic ROCK live");
    EXPECT_FALSE(form.SearchShown());
    // The search result replaces the grid with the single matching station.
    ASSERT_TRUE(WaitForTiles(form.StationGrid(), {"Classic ROCK live"}));
}

TEST_F(TilePlayer, FavouritesColumnOnlyWithFavourites) {
    TfrmTilePlayer form(FHost);
    form.show();
    // An empty favourites list hides the favourites column.
    EXPECT_FALSE(form.ShowFavorites());

    FHost.FFavorites = {{"Radio Bob", "Rock", "http://example.invalid/bob", ""},
                        {"Jazz Radio", "", "http://example.invalid/jazz", ""}};
    // Rebuilding asks the host again, picking up the two favourites just set.
    form.RebuildFavoriteTiles();
    EXPECT_TRUE(form.ShowFavorites());
    EXPECT_EQ(TileTitles(form.FavoriteGrid()), (QStringList{"Radio Bob", "Jazz Radio"}));
    // Favourite tiles use palette colour 2.
    EXPECT_EQ(form.FavoriteGrid().Tile(0)->Color(), TileColors[2]);
    // The favourites lead the strip.
    EXPECT_TRUE(WaitFor(
        [&] {
            return form.findChild<QWidget*>("colFavorites")->x() <
                   form.findChild<QWidget*>("colStations")->x();
        },
        2000));

    QTest::mouseClick(form.FavoriteGrid().Tile(1), Qt::LeftButton);
    ASSERT_EQ(FHost.FSelected.size(), 1U);
    EXPECT_EQ(FHost.FSelected[0].Url, "http://example.invalid/jazz");
    // Choosing a favourite is reported with fromBrowser false.
    EXPECT_FALSE(FHost.FFromBrowser[0]);

    // The favourite button asks the main window and refreshes the column.
    form.UpdateView(Playing("Radio Bob", "Song", "Artist", true), QPixmap());
    auto* favourite = form.findChild<TFavButton*>("btnFavorite");
    ASSERT_TRUE(favourite->isVisible());
    EXPECT_TRUE(favourite->IsChecked());
    // The host's list is emptied first, so the rebuild after the toggle finds no favourites and
    // the column hides.
    FHost.FFavorites.clear();
    QTest::mouseClick(favourite, Qt::LeftButton);
    EXPECT_EQ(FHost.FCommands, std::vector<TCommand>{TCommand::pcToggleFavorite});
    EXPECT_FALSE(form.ShowFavorites());
}

TEST_F(TilePlayer, NowPlayingStripAndVolume) {
    TfrmTilePlayer form(FHost);
    form.show();
    auto* play = form.findChild<QToolButton*>("btnPlay");
    auto* pause = form.findChild<QToolButton*>("btnPause");
    auto* stop = form.findChild<QToolButton*>("btnStop");
    form.UpdateView(Playing("Radio Bob", "Song", "Band", false),
                    StationPicturePixmap("Radio Bob", 64));
    EXPECT_EQ(form.findChild<QLabel*>("lblStation")->text(), "Radio Bob");
    EXPECT_EQ(form.findChild<QLabel*>("lblArtist")->text(), "Band");
    EXPECT_TRUE(pause->isVisible());
    EXPECT_FALSE(play->isVisible());
    EXPECT_FALSE(stop->isVisible());
    // An empty state counts as stopped: Play shows, Pause hides, and the heart is hidden with no
    // station.
    form.UpdateView(TNowPlaying{}, QPixmap());
    EXPECT_FALSE(pause->isVisible());
    EXPECT_TRUE(play->isVisible());
    EXPECT_FALSE(form.findChild<TFavButton*>("btnFavorite")->isVisible());

    play->click();
    form.findChild<QToolButton*>("btnNext")->click();
    form.findChild<QToolButton*>("btnMute")->click();
    // Each button only forwards its command to the host, in click order.
    EXPECT_EQ(FHost.FCommands,
              (std::vector<TCommand>{TCommand::pcPlay, TCommand::pcNext, TCommand::pcMute}));

    auto* volume = form.findChild<TVolumeStrip*>("pnlVolume");
    form.SetVolume(0.5F);
    // 0.5 fills exactly half the strip's width.
    EXPECT_EQ(volume->BarWidth(), volume->width() / 2);
    EXPECT_TRUE(FHost.FVolumes.empty()); // showing the volume sets nothing back
    // Press at a quarter, move to three quarters, release at the right edge: the host hears 0.75
    // and then 1.0.
    QTest::mousePress(volume, Qt::LeftButton, {}, QPoint(volume->width() / 4, 5));
    QTest::mouseMove(volume, QPoint(volume->width() * 3 / 4, 5));
    QTest::mouseRelease(volume, Qt::LeftButton, {}, QPoint(volume->width(), 5));
    ASSERT_GE(FHost.FVolumes.size(), 2U);
    // The press only starts the drag: the move and the release set the volume.
    EXPECT_NEAR(FHost.FVolumes.front(), 0.75F, 0.02F);
    EXPECT_FLOAT_EQ(FHost.FVolumes.back(), 1.0F);
    EXPECT_FALSE(volume->Dragging());

    // The carriage return in the scanner text is shown as a space, and the panel shows only while
    // scanning is true.
    form.UpdateScannerView(true, "Found Channels: 3\rCurrent Ensemble: Test", 40);
    EXPECT_TRUE(form.findChild<QWidget*>("pnlScanner")->isVisible());
    EXPECT_EQ(form.findChild<QLabel*>("lblScanner")->text(),
              "Found Channels: 3 Current Ensemble: Test");
    form.UpdateScannerView(false, {}, 100);
    EXPECT_FALSE(form.findChild<QWidget*>("pnlScanner")->isVisible());
}

TEST_F(TilePlayer, MenuSlidesInAndRunsCommands) {
    TfrmTilePlayer form(FHost);
    form.show();
    auto* panel = form.findChild<QWidget*>("pnlMenu");
    auto* menu = form.findChild<QListWidget*>("lstMenu");
    // Items are matched by prefix because captions may carry a check or an arrow after their text.
    auto item = [&](const QString& caption) -> QListWidgetItem* {
        for (int i = 0; i < menu->count(); ++i) {
            if (menu->item(i)->text().startsWith(caption)) {
                return menu->item(i);
            }
        }
        return nullptr;
    };
    form.findChild<QToolButton*>("btnMenu")->click();
    // The panel slides in and is open once its left edge reaches 0, within 2000 ms.
    ASSERT_TRUE(WaitFor([&] { return panel->x() == 0; }, 2000));

    // "Split" keeps the menu open and shows its check mark.
    ASSERT_NE(item("Split by Title"), nullptr);
    EXPECT_EQ(item("Split by Title")->checkState(), Qt::Unchecked);
    emit menu->itemClicked(item("Split by Title"));
    // The check mark comes from the host's command state, which the fake flips on each split
    // command.
    EXPECT_EQ(item("Split by Title")->checkState(), Qt::Checked);
    EXPECT_TRUE(form.MenuShown());

    // "DAB Scanner" shows the band list; a band starts the scan and closes the menu.
    emit menu->itemClicked(item("DAB Scanner"));
    auto* bands = form.findChild<QListWidget*>("lstDabBands");
    ASSERT_TRUE(bands->isVisible());
    // Seven band plans are offered; row 1 starts a scan of the plan named in the next check.
    EXPECT_EQ(bands->count(), 7);
    emit bands->itemClicked(bands->item(1));
    EXPECT_EQ(FHost.FScans, std::vector<std::string>{"Europe TDAB"});
    EXPECT_FALSE(form.MenuShown());
    // The panel slides out and is hidden only once the animation ends.
    ASSERT_TRUE(WaitFor([&] { return !panel->isVisible(); }, 2000));

    // Each ToggleMenu below opens the closed menu before an item is clicked.
    form.ToggleMenu();
    emit menu->itemClicked(item("Equalizer"));
    EXPECT_EQ(FHost.FCommands.back(), TCommand::pcEqualizer);
    EXPECT_FALSE(form.MenuShown());
    form.ToggleMenu();
    emit menu->itemClicked(item("Preferences"));
    EXPECT_EQ(FHost.FCommands.back(), TCommand::pcPreferences);
}

// Without a tuner the menu has no "DAB Scanner"; a stick plugged in later brings it the next time
// the menu opens.
TEST_F(TilePlayer, TheDabItemFollowsATunerPluggedInLater) {
    FHost.FHasDab = false;
    TfrmTilePlayer form(FHost);
    form.show();
    auto* menu = form.findChild<QListWidget*>("lstMenu");
    // The DAB item is looked up once; the same item is hidden and shown again across openings.
    auto* dab = [&]() -> QListWidgetItem* {
        for (int i = 0; i < menu->count(); ++i) {
            if (menu->item(i)->text().startsWith("DAB Scanner")) {
                return menu->item(i);
            }
        }
        return nullptr;
    }();
    // The item exists even without a tuner, only hidden.
    ASSERT_NE(dab, nullptr);
    form.ToggleMenu();
    EXPECT_TRUE(dab->isHidden());
    form.ToggleMenu();
    FHost.FHasDab = true;
    const int asked = FHost.FDabAsked;
    form.ToggleMenu();
    // Opening the menu asks the host again, so a tuner plugged in meanwhile is noticed.
    EXPECT_GT(FHost.FDabAsked, asked);
    EXPECT_FALSE(dab->isHidden());
    emit menu->itemClicked(dab);
    EXPECT_TRUE(form.findChild<QListWidget*>("lstDabBands")->isVisible());
    form.ToggleMenu();
    // Unplugged again: gone at the next opening.
    FHost.FHasDab = false;
    form.ToggleMenu();
    EXPECT_TRUE(dab->isHidden());
}

TEST_F(TilePlayer, FullscreenAndItsSettingsRoundTrip) {
    // A fixed file name in the temporary folder, removed before and after so earlier runs do not
    // leak in.
    const fs::path file = fs::temp_directory_path() / "tunelark-tiles-settings.ini";
    std::error_code ignored;
    fs::remove(file, ignored);
    const QRect bounds(100, 120, 800, 600);
    {
        TfrmTilePlayer form(FHost);
        form.show();
        form.setGeometry(bounds);
        form.SetVolume(0.5F);
        form.SetFullscreen(true);
        const QRect screen = form.screen()->geometry();
        // Full screen covers the width and height of the window's screen, placed at (0, 0).
        EXPECT_EQ(form.geometry(), QRect(0, 0, screen.width(), screen.height()));
        // LastRect keeps the bounds from before full screen.
        EXPECT_EQ(form.LastRect(), bounds);
        // The volume bar follows the new width.
        auto* volume = form.findChild<TVolumeStrip*>("pnlVolume");
        EXPECT_EQ(volume->BarWidth(), volume->width() / 2);
        // Saved in full screen: the bounds from before.
        TIniFile ini(file);
        // Saved while in full screen, so the stored bounds are the remembered ones, not the
        // screen's.
        form.WriteSettings(ini);
        EXPECT_EQ(ini.ReadInteger("MetroPlayer", "Left", 0), 100);
        EXPECT_EQ(ini.ReadInteger("MetroPlayer", "Width", 0), 800);
        EXPECT_TRUE(ini.ReadBool("MetroPlayer", "Fullscreen", false));
        // Writes the settings to disk so the second window below can read them.
        ASSERT_TRUE(ini.UpdateFile());

        form.SetFullscreen(false);
        // Leaving full screen restores the remembered bounds.
        EXPECT_EQ(form.geometry(), bounds);
    }
    TfrmTilePlayer form(FHost);
    form.show();
    const TIniFile ini(file);
    // Reading the settings restores full screen with the old bounds remembered, and leaving it
    // puts the window there.
    form.ReadSettings(ini);
    EXPECT_TRUE(form.Fullscreen());
    EXPECT_EQ(form.LastRect(), bounds);
    form.SetFullscreen(false);
    EXPECT_EQ(form.geometry(), bounds);
    fs::remove(file, ignored);
}

// A long folder reads down each column and on to the next, as the strip scrolls sideways; every
// caption stays inside its own tile.
TEST_F(TilePlayer, TilesReadDownEachColumnInListOrder) {
    PVirtualNode many = FHost.FTree->Add(FHost.FTree->Root());
    many->Caption = "Many";
    for (int i = 1; i <= 20; ++i) {
        PVirtualNode station = FHost.FTree->Add(many);
        // Zero-padded numbers, "Station 01" to "Station 20", keep the captions in list order.
        station->Caption = QString("Station %1").arg(i, 2, 10, QChar('0')).toStdString();
        station->Url = "http://example.invalid/" + std::to_string(i);
    }
    TfrmTilePlayer form(FHost);
    form.resize(900, 600);
    form.show();
    TMetroGrid& grid = form.StationGrid();
    ASSERT_TRUE(WaitForTiles(grid, {"Countries", "Genres", "Many"}));
    QTest::mouseClick(grid.Tile(2), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return grid.Count() == 20; }, 5000));
    // A short pause lets the final layout settle before geometries are read.
    QTest::qWait(50);
    int columns = 1;
    for (int i = 1; i < grid.Count(); ++i) {
        const QRect before = grid.Tile(i - 1)->geometry();
        const QRect tile = grid.Tile(i)->geometry();
        // Each tile either lies directly below the previous one in the same column or starts the
        // next column to the right and higher up.
        const bool below = tile.left() == before.left() && tile.top() > before.top();
        const bool nextColumn = tile.left() > before.right() && tile.top() < before.top();
        EXPECT_TRUE(below || nextColumn) << i;
        columns += nextColumn ? 1 : 0;
        EXPECT_TRUE(grid.rect().contains(tile)) << i;
    }
    // Twenty tiles in a 600-pixel-high window must spread over more than one column but not one
    // per column.
    EXPECT_GT(columns, 1);
    EXPECT_LT(columns, 20);
}

// The speaker is crossed out while muted and only then.
TEST_F(TilePlayer, SpeakerIsCrossedOutOnlyWhileMuted) {
    TfrmTilePlayer form(FHost);
    form.show();
    auto* mute = form.findChild<QToolButton*>("btnMute");
    // Compares the button's icon, drawn at 28 pixels, with the white mute icon drawn at the same
    // size.
    const auto shows = [&](TIconKind kind) {
        return mute->icon().pixmap(28, 28).toImage() ==
               MakeIcon(kind, Qt::white).pixmap(28, 28).toImage();
    };
    form.UpdateView(Playing("Radio Bob", "Song", "Band", false), QPixmap());
    EXPECT_FALSE(shows(TIconKind::ikVolumeMute));
    FHost.FMuted = true;
    // The mute state comes from the host's command state and is read again on each UpdateView.
    form.UpdateView(Playing("Radio Bob", "Song", "Band", false), QPixmap());
    EXPECT_TRUE(shows(TIconKind::ikVolumeMute));
    FHost.FMuted = false;
    form.UpdateView(Playing("Radio Bob", "Song", "Band", false), QPixmap());
    EXPECT_FALSE(shows(TIconKind::ikVolumeMute));
}

// The open menu leaves the now-playing strip in sight, and only the item that opens a further
// list carries the "more" arrow.
TEST_F(TilePlayer, MenuLeavesNowPlayingInSightAndArrowsOnlyWhereAViewOpens) {
    TfrmTilePlayer form(FHost);
    form.resize(900, 600);
    form.show();
    form.UpdateView(Playing("Radio Bob", "Song", "Band", false), QPixmap());
    auto* panel = form.findChild<QWidget*>("pnlMenu");
    auto* nowPlaying = form.findChild<QWidget*>("pnlNowPlaying");
    form.findChild<QToolButton*>("btnMenu")->click();
    ASSERT_TRUE(WaitFor([&] { return panel->x() == 0; }, 2000));
    // The fully opened menu panel must not overlap the now-playing strip.
    EXPECT_FALSE(panel->geometry().intersects(nowPlaying->geometry()));
    EXPECT_TRUE(form.findChild<QLabel*>("lblStation")->isVisible());
    auto* menu = form.findChild<QListWidget*>("lstMenu");
    // Items that open another view or window lead on; the switches and actions do not.
    const QStringList leadOn = {"Default View", "About Tune Lark",    "Equalizer",
                                "Recorder",     "Create new Station", "DAB Scanner"};
    const QStringList act = {"Find Song in iTunes", "Fullscreen", "Split by Title",
                             "Quit Tune Lark"};
    // Row 0 is not checked; rows matching neither list are skipped.
    for (int i = 1; i < menu->count(); ++i) {
        const QString text = menu->item(i)->text();
        const auto startsWithAny = [&](const QStringList& captions) {
            return std::any_of(captions.begin(), captions.end(),
                               [&](const QString& c) { return text.startsWith(c); });
        };
        if (startsWithAny(leadOn)) {
            // The "more" arrow is the single right-pointing angle quotation mark, U+203A.
            EXPECT_TRUE(text.contains(QChar(0x203A))) << text.toStdString();
        } else if (startsWithAny(act)) {
            EXPECT_FALSE(text.contains(QChar(0x203A))) << text.toStdString();
        }
    }
}

TEST_F(TilePlayer, EveryControlHasAnAccessibleName) {
    TfrmTilePlayer form(FHost);
    form.show();
    ASSERT_TRUE(WaitForTiles(form.StationGrid(), {"Countries", "Genres"}));
    QStringList unnamed;
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        // Besides buttons, sliders and item views, line edits, tiles and the heart also count as
        // controls here.
        const bool control = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                             qobject_cast<QAbstractSlider*>(widget) != nullptr ||
                             qobject_cast<QAbstractItemView*>(widget) != nullptr ||
                             qobject_cast<QLineEdit*>(widget) != nullptr ||
                             qobject_cast<TMetroTile*>(widget) != nullptr ||
                             qobject_cast<TFavButton*>(widget) != nullptr;
        // Scroll bars of the lists name themselves.
        if (control && widget->accessibleName().isEmpty() &&
            widget->inherits("QScrollBar") == false) {
            unnamed << widget->objectName() + " (" + widget->metaObject()->className() + ")";
        }
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
}

// None of the built-in stations has a logo: the player area shows the generated picture.
TEST(MainFormPicture, StationWithoutLogoShowsItsInitials) {
    TfrmMain form(nullptr);
    form.show();
    // Before anything plays the shown picture is empty.
    EXPECT_TRUE(form.ShownPicture().isNull());
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    auto* search = form.findChild<QLineEdit*>("edSearch");
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list).contains("Countries"); }, 5000));
    search->setText("Eurostar Radio");
    ASSERT_TRUE(WaitFor(
        [&] {
            // The directory is filtered by the search text and the first row must be the searched
            // station.
            return !RowTitles(list).isEmpty() && RowTitles(list).first().startsWith("Eurostar");
        },
        5000));
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    // Return on the current row plays it, without an audio engine.
    QTest::keyClick(list, Qt::Key_Return);
    const std::string name = form.Player().CurrentStation().Name;
    ASSERT_FALSE(name.empty());
    const QImage picture = form.ShownPicture().toImage();
    ASSERT_FALSE(picture.isNull());
    // The picture's corner colour equals the colour made from the station's name, as on a tile.
    EXPECT_EQ(picture.pixelColor(2, 2).rgba(), StationColor(name));
    form.FormDestroy();
}

// The tile window over the real main window: the built-in directory, a station chosen on a
// tile plays in the main window, and its view comes back to the tile window.
TEST(TilePlayerHost, DrivesTheMainWindow) {
    TfrmMain form(nullptr);
    form.show();
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list).contains("Countries"); }, 5000));
    // Adapts the real main window to the host interface the tile window needs.
    const auto host = MakeMainFormTileHost(form);
    TfrmTilePlayer tiles(*host);
    tiles.show();
    TMetroGrid& grid = tiles.StationGrid();
    ASSERT_TRUE(WaitFor([&] { return TileTitles(grid).contains("Countries"); }, 5000));

    auto* edit = tiles.findChild<QLineEdit*>("edSearch");
    edit->setText("Eurostar Radio");
    // RunSearch is called directly rather than through the search panel.
    tiles.RunSearch();
    ASSERT_TRUE(WaitFor(
        [&] { return grid.Count() > 0 && grid.Tile(0)->Title().startsWith("Eurostar Radio"); },
        5000));
    QTest::mouseClick(grid.Tile(0), Qt::LeftButton);
    // The tile choice reaches the main window's player, whose current station now has that entry's
    // address.
    EXPECT_EQ(form.Player().CurrentStation().Url, "http://radioeurostar.al:9000/stream");

    // The view is pushed by hand from the main window's state and picture.
    tiles.UpdateView(form.NowPlaying(), form.ShownPicture());
    EXPECT_TRUE(tiles.findChild<QLabel*>("lblStation")->text().startsWith("Eurostar Radio"));
    EXPECT_FALSE(tiles.findChild<QLabel*>("imgPicture")->pixmap().isNull());

    // Many results: the strip scrolls sideways with an ordinary mouse wheel.
    edit->setText("jazz");
    tiles.RunSearch();
    // More than 100 results make the strip wider than its view, so a horizontal scroll range
    // appears.
    ASSERT_TRUE(WaitFor([&] { return grid.Count() > 100; }, 5000));
    auto* area = tiles.findChild<QScrollArea*>("scrTiles");
    ASSERT_TRUE(WaitFor([&] { return area->horizontalScrollBar()->maximum() > 0; }, 2000));
    const QPoint centre = area->viewport()->rect().center();
    QWheelEvent wheel(centre, area->viewport()->mapToGlobal(centre), {}, QPoint(0, -240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &wheel);
    // A vertical wheel step of -240 scrolls the strip 240 pixels to the right.
    EXPECT_EQ(area->horizontalScrollBar()->value(), 240);

    // "Split" in the tile menu is the main window's split-by-title.
    auto* split = form.findChild<QAction*>("actSplit");
    const bool before = split->isChecked();
    host->RunCommand(TPlayerCommand::pcSplitByTitle);
    // The host's command toggles the main window's split action, and its reported state matches
    // the action's check.
    EXPECT_NE(split->isChecked(), before);
    EXPECT_EQ(host->CommandState(TPlayerCommand::pcSplitByTitle).Checked, split->isChecked());
    // Triggering once more puts the split setting back as it was before the test.
    split->trigger();
    form.FormDestroy();
}

} // namespace
