// The tile view with the largest folder of the built-in directory: building and showing the
// grid, and scrolling it by one screen (drawn into a picture, as the screen would be).

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include "UTileDemoHost.h"
#include "core/UUiThread.h"
#include "ui/controls/UMetroGrid.h"
#include "ui/desktop/UQtUiThread.h"

namespace {

// This is the size the scroll area is given, so it is also the size of every rendered frame apart
// from any scroll bar.
constexpr QSize kScreen(1280, 720);

struct TEntry {
    QString Caption;
    QString Description;
    bool Folder = false;
};

// The list is built once, as a function-local static. The demo host and its tree are destroyed
// once the list is built, and only the copied strings stay. main calls this before the benchmarks,
// so loading the tree and the stderr line stay outside every timing.
std::vector<TEntry>& Entries() {
    static std::vector<TEntry> entries = [] {
        TTileDemoHost host;
        const TVirtualNode* folder = LargestFolder(host.Tree()->Root());
        std::fprintf(stderr, "largest folder: \"%s\", %zu entries\n", folder->Caption.c_str(),
                     folder->ChildNodes.size());
        std::vector<TEntry> list;
        for (const auto& child : folder->ChildNodes) {
            list.push_back({QString::fromStdString(child->Caption),
                            QString::fromStdString(child->Description), child->IsFolder()});
        }
        return list;
    }();
    return entries;
}

// The window's station column: a horizontal scroll area around the grid.
struct TView {
    QScrollArea Area;
    TMetroGrid* Grid = nullptr;

    // The strip, its layout and the grid all get the scroll area as an ancestor, so destroying a
    // TView destroys them too. Grid is only a non-owning pointer.
    TView() {
        Area.resize(kScreen);
        Area.setWidgetResizable(true);
        Area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* strip = new QWidget(&Area); // owned by the scroll area
        auto* row = new QHBoxLayout(strip);
        Grid = new TMetroGrid(strip);
        Grid->SetItemHeight(150);
        row->addWidget(Grid);
        Area.setWidget(strip);
    }

    // As the window rebuilds its station tiles.
    void Fill() {
        // Updates are off while tiles are added, so the grid is not repainted once per tile. They
        // come back on only after Realign and ResizeGrid have set the final layout.
        Grid->setUpdatesEnabled(false);
        Grid->Clear();
        bool wide = false;
        for (const TEntry& entry : Entries()) {
            TMetroTile& tile = Grid->Add(entry.Caption, entry.Description, {}, 1);
            tile.SetShowsStationPicture(!entry.Folder);
            wide = wide || !entry.Folder;
        }
        // Tiles are 300 px wide when any entry is a station. They are 150 px only when every entry
        // is a folder.
        Grid->SetItemWidth(wide ? 300 : 150);
        Grid->Realign();
        Grid->ResizeGrid();
        Grid->setUpdatesEnabled(true);
    }

    // The image is filled black first, so any area the widgets leave unpainted comes out black
    // rather than undefined.
    QImage Frame() {
        QImage image(Area.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        Area.viewport()->render(&image);
        return image;
    }
};

void BM_BuildAndShowGrid(benchmark::State& state) {
    for (auto _ : state) {
        // Building, filling, showing, handling pending events and drawing are all timed.
        // Destroying the view at the end of each iteration is timed too.
        TView view;
        view.Fill();
        view.Area.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(view.Frame());
    }
    state.counters["tiles"] = static_cast<double>(Entries().size());
}
BENCHMARK(BM_BuildAndShowGrid)->Unit(benchmark::kMillisecond);

void BM_ScrollOneScreen(benchmark::State& state) {
    TView view;
    view.Fill();
    view.Area.show();
    QApplication::processEvents();
    QScrollBar* bar = view.Area.horizontalScrollBar();
    for (auto _ : state) {
        // This steps one viewport width and wraps to 0 past the maximum. With a maximum of 3000
        // and a width of 1280, the values go 0, 1280, 2560, 0.
        const int next = bar->value() + view.Area.viewport()->width();
        bar->setValue(next > bar->maximum() ? 0 : next);
        benchmark::DoNotOptimize(view.Frame());
    }
    state.counters["width_px"] = view.Grid->width();
}
BENCHMARK(BM_ScrollOneScreen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a QT_QPA_PLATFORM that is already set. Otherwise the offscreen
    // platform lets the benchmark run without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The UI thread is installed before any widget work and cleared only after every benchmark has
    // finished.
    TQtUiThread ui;
    SetUiThread(&ui);
    (void)Entries();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ui.SetTerminating();
    SetUiThread(nullptr);
    return 0;
}
