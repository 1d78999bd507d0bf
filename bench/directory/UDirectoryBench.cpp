// Station tree loading, directory listing and search.
//
// Loading is compared with just copying the same bytes into memory (built-in database) or just
// reading the same file (generated 65,000-node database). Listing and search through the
// browser are timed from the request to the update notification on the UI thread.

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

#include "core/UResources.h"
#include "core/UUiThread.h"
#include "directory/UNetworkStreams.h"
#include "directory/UVirtualTree.h"

namespace {

// Node count for the generated database, root included: GenerateDatabase counts the root in `made`
// and adds nodes until that count reaches this value.
constexpr int kGeneratedNodes = 65'000;

// A directory shaped like the shipped one: 9 top folders, countries and cities below them, each
// station with an address, a description and, for a few, a frequency.
std::vector<std::uint8_t> GenerateDatabase(int nodes) {
    TVirtualTree tree("Station");
    int made = 1;
    std::vector<PVirtualNode> folders;
    for (int top = 0; top < 9; ++top) {
        PVirtualNode folder = tree.Add(tree.Root());
        folder->Caption = "Top folder " + std::to_string(top);
        folders.push_back(folder);
        ++made;
    }
    // Regions fill the count up to nodes/20 and are dealt round-robin under the 9 top folders.
    // With 65,000 that is 3,250 nodes: root, 9 top folders and 3,240 regions (made runs from 10 to
    // 3,249).
    for (int i = 0; made < nodes / 20; ++i, ++made) {
        PVirtualNode folder = tree.Add(folders[static_cast<std::size_t>(i) % 9]);
        folder->Caption = "Region number " + std::to_string(i);
        folders.push_back(folder);
    }
    // Stations take the rest: 61,750 for 65,000. The index starts at 9, so stations go round-robin
    // over the regions only, never under a top folder. At least one region must exist (nodes/20
    // above 10), or the modulo divides by zero.
    for (int i = 0; made < nodes; ++i, ++made) {
        PVirtualNode station =
            tree.Add(folders[9 + static_cast<std::size_t>(i) % (folders.size() - 9)]);
        station->Caption = "Station " + std::to_string(i) + " FM Radio";
        // i % 97 reuses 97 host names, so many URLs share a host but each path is unique.
        station->Url = "https://stream" + std::to_string(i % 97) + ".example.org:8000/live/" +
                       std::to_string(i) + ".mp3";
        station->Description = "Pop, Rock - City " + std::to_string(i % 500) + ", Country";
        // Every tenth station gets a frequency; the others keep 0.
        station->Frequency = i % 10 == 0 ? 94'300'000 : 0;
    }
    return tree.SaveToBytes();
}

// The function-local static generates and writes the file once per process, on the first call.
// Both generated-file benchmarks then read the same file. The process id in the name keeps
// parallel runs from sharing it.
std::filesystem::path GeneratedFile() {
    static const std::filesystem::path path = [] {
        const auto file = std::filesystem::temp_directory_path() /
                          ("tunelark-bench-" + std::to_string(::getpid()) + ".db");
        const auto bytes = GenerateDatabase(kGeneratedNodes);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file;
    }();
    return path;
}

// Reads the whole file through stream iterators; an unopenable file gives an empty vector.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Baseline for BM_LoadBuiltIn: only copies the resource bytes. DoNotOptimize on the data pointer
// keeps the copy from being dropped.
void BM_CopyBuiltInBytes(benchmark::State& state) {
    const auto bytes = GetResource("Radio");
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
        benchmark::DoNotOptimize(copy.data());
    }
    // Bytes per second is set the same way as in BM_LoadBuiltIn, so the two throughputs compare
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CopyBuiltInBytes)->Unit(benchmark::kMillisecond);

// A fresh tree each iteration, so every load starts from an empty tree.
void BM_LoadBuiltIn(benchmark::State& state) {
    const auto bytes = GetResource("Radio");
    for (auto _ : state) {
        TVirtualTree tree("Station");
        benchmark::DoNotOptimize(tree.LoadFromStream(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadBuiltIn)->Unit(benchmark::kMillisecond);

// Baseline for BM_LoadGeneratedFile: seek to the end for the size, allocate, then read everything
// in one call.
void BM_ReadGeneratedFile(benchmark::State& state) {
    const auto file = GeneratedFile();
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        in.seekg(0, std::ios::end);
        std::vector<char> bytes(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadGeneratedFile)->Unit(benchmark::kMillisecond);

// From the file, as start-up loads "update.db": read, then build the tree.
void BM_LoadGeneratedFile(benchmark::State& state) {
    // Each iteration opens the stream and builds the tree, so file opening is inside the timing.
    const auto file = GeneratedFile();
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        TVirtualTree tree("Station");
        benchmark::DoNotOptimize(tree.LoadFromStream(in));
    }
    // After timing, one untimed load from bytes feeds a WalkTree count, reported as the "nodes"
    // counter.
    TVirtualTree tree("Station");
    const auto bytes = ReadFile(file);
    (void)tree.LoadFromStream(bytes);
    int nodes = 0;
    WalkTree(*tree.Root(), [&](const TVirtualNode&, int) { ++nodes; });
    state.counters["nodes"] = nodes;
}
BENCHMARK(BM_LoadGeneratedFile)->Unit(benchmark::kMillisecond);

// The tree is loaded once outside the loop, and each iteration serializes that same tree.
void BM_SaveBuiltIn(benchmark::State& state) {
    TVirtualTree tree("Station");
    (void)tree.LoadFromStream(GetResource("Radio"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.SaveToBytes());
    }
}
BENCHMARK(BM_SaveBuiltIn)->Unit(benchmark::kMillisecond);

// Returned as shared_ptr because TDBPlaylist::Assign takes one; the load result is not checked.
std::shared_ptr<TVirtualTree> BuiltInTree() {
    auto tree = std::make_shared<TVirtualTree>("Station");
    (void)tree->LoadFromStream(GetResource("Radio"));
    return tree;
}

// Starts from the root, so the root is returned if no folder has more children. The strict
// comparison keeps the first node visited on ties.
PVirtualNode LargestFolder(TVirtualTree& tree) {
    PVirtualNode largest = tree.Root();
    WalkTree(*tree.Root(), [&](TVirtualNode& node, int) {
        if (node.ChildNodes.size() > largest->ChildNodes.size()) {
            largest = &node;
        }
    });
    return largest;
}

// Request to notification through the browser thread and the UI hand-over.
template <typename TRequest>
void TimeBrowserRequests(benchmark::State& state, const std::shared_ptr<TVirtualTree>& tree,
                         TRequest request) {
    // The queued UI thread is installed before the browser exists. The inner block destroys the
    // browser before SetUiThread(nullptr) uninstalls it.
    TQueuedUiThread ui;
    SetUiThread(&ui);
    {
        TDBPlaylist browser;
        browser.Assign(tree);
        // Incremented by the update event and read by the pump predicate, hence atomic.
        std::atomic<int> updates{0};
        browser.SetOnUpdateEvent([&](TNetworkStreams*) { ++updates; });
        std::size_t entries = 0;
        for (auto _ : state) {
            // The browser rests 10 ms after each rebuild; wait that out untimed.
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
            // Snapshot before the request, so only a notification caused by this request ends the
            // wait.
            const int before = updates;
            const auto start = std::chrono::steady_clock::now();
            request(browser);
            ui.PumpUntil([&] { return updates > before; }, 10'000);
            const auto elapsed = std::chrono::steady_clock::now() - start;
            // With UseManualTime only this request-to-notification span is reported; the 12 ms
            // rest is left out.
            state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
            // Overwritten every iteration, so the counter shows the entry count after the last
            // request.
            entries = browser.Items().size();
        }
        state.counters["entries"] = static_cast<double>(entries);
    }
    SetUiThread(nullptr);
}

// Entry indexes from the root down to target.
std::vector<int> IndexPath(TVirtualNode& root, const TVirtualNode* target) {
    // Iterative depth-first search; each frame's Next is one past the child currently being
    // explored.
    struct TFrame {
        TVirtualNode* Node;
        std::size_t Next;
    };
    std::vector<TFrame> stack{{&root, 0}};
    while (!stack.empty()) {
        TFrame& top = stack.back();
        // All children of this frame are visited, so it is popped and its parent resumes.
        if (top.Next == top.Node->ChildNodes.size()) {
            stack.pop_back();
            continue;
        }
        TVirtualNode* child = top.Node->ChildNodes[top.Next++].get();
        // Each frame's Next - 1 is the index taken at that level. Example: target is child 2 of
        // the root's child 0, so the frames hold root (Next 1) and child 0 (Next 3), giving {0,
        // 2}.
        if (child == target) {
            std::vector<int> path;
            for (const TFrame& frame : stack) {
                path.push_back(static_cast<int>(frame.Next - 1));
            }
            return path;
        }
        // Only folders are descended into. If the target is not found, or is the root itself, the
        // result is empty.
        if (child->IsFolder()) {
            stack.push_back({child, 0});
        }
    }
    return {};
}

// Select(-1) lists the top level; BM_ListLargestFolder also uses it to return to the top before
// each descent.
void BM_ListRoot(benchmark::State& state) {
    TimeBrowserRequests(state, BuiltInTree(), [](TDBPlaylist& browser) { browser.Select(-1); });
}
BENCHMARK(BM_ListRoot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Times only the last step, entering the folder; the steps down to it are untimed.
void BM_ListLargestFolder(benchmark::State& state) {
    const auto tree = BuiltInTree();
    const std::vector<int> path = IndexPath(*tree->Root(), LargestFolder(*tree));
    TQueuedUiThread ui;
    SetUiThread(&ui);
    {
        TDBPlaylist browser;
        browser.Assign(tree);
        std::atomic<int> updates{0};
        browser.SetOnUpdateEvent([&](TNetworkStreams*) { ++updates; });
        // Each selection waits out the browser's rest and then its own notification. It returns
        // the elapsed time, which the loop discards for every step but the last.
        auto select = [&](int item) {
            // The browser rests 10 ms after each rebuild; wait that out first.
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
            const int before = updates;
            const auto start = std::chrono::steady_clock::now();
            browser.Select(item);
            ui.PumpUntil([&] { return updates > before; }, 10'000);
            return std::chrono::steady_clock::now() - start;
        };
        for (auto _ : state) {
            select(-1);
            // step + 1 < size stops one short of the end, leaving the final index for the timed
            // call.
            for (std::size_t step = 0; step + 1 < path.size(); ++step) {
                select(path[step]);
            }
            state.SetIterationTime(std::chrono::duration<double>(select(path.back())).count());
        }
        state.counters["entries"] = static_cast<double>(browser.Items().size());
    }
    SetUiThread(nullptr);
}
BENCHMARK(BM_ListLargestFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Calls SearchStations directly, without browser, UI thread or manual timing. It gives the bare
// search cost next to BM_SearchWholeTreeThroughBrowser.
void BM_SearchWholeTree(benchmark::State& state) {
    const auto tree = BuiltInTree();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto items =
            SearchStations(*tree->Root(), "rock", TDBPlaylist::kDefaultShoutcastHost);
        found = items.size();
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["entries"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchWholeTree)->Unit(benchmark::kMillisecond);

// Same "rock" query as BM_SearchWholeTree, timed through the browser's request and UI hand-over.
void BM_SearchWholeTreeThroughBrowser(benchmark::State& state) {
    const auto tree = BuiltInTree();
    TimeBrowserRequests(state, tree, [](TDBPlaylist& browser) { browser.Search("rock"); });
}
BENCHMARK(BM_SearchWholeTreeThroughBrowser)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

void BM_MapSearchThroughBrowser(benchmark::State& state) {
    const auto tree = BuiltInTree();
    TimeBrowserRequests(state, tree, [](TDBPlaylist& browser) { browser.Search("map://Ber"); });
}
BENCHMARK(BM_MapSearchThroughBrowser)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

} // namespace

BENCHMARK_MAIN();
