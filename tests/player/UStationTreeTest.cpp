#include "player/UStationTree.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

#include "core/UUiThread.h"
#include "directory/UNetworkStreams.h"

namespace {

// Root > Live (one station per version, every description "v<version>")
std::shared_ptr<IVirtualTree> FirstTree() {
    auto tree = std::make_shared<TVirtualTree>("Stations");
    PVirtualNode live = tree->Add(tree->Root());
    live->Caption = "Live";
    PVirtualNode station = tree->Add(live);
    station->Caption = "Station 0";
    station->Description = "v1";
    return tree;
}

// The next version: one station more, and every station marked with the new version, so that a
// list made from two versions at once shows mixed marks.
void NextVersion(IVirtualTree& tree, int version) {
    PVirtualNode live = tree.Root()->ChildNodes[0].get();
    PVirtualNode added = tree.Add(live);
    added->Caption = "Station " + std::to_string(version - 1);
    for (const auto& station : live->ChildNodes) {
        station->Description = "v" + std::to_string(version);
    }
}

TEST(StationTree, EditPublishesACopyAndLeavesTheOldSnapshotAlone) {
    TStationTree tree;
    EXPECT_FALSE(tree.Current());
    tree.Edit([](IVirtualTree&) { FAIL() << "no tree to edit yet"; });
    tree.Publish(FirstTree());
    const TTreeSnapshot first = tree.Current();
    const std::int32_t liveId = first->Root()->ChildNodes[0]->id;

    tree.Edit([](IVirtualTree& copy) { NextVersion(copy, 2); });
    const TTreeSnapshot second = tree.Current();
    ASSERT_NE(second, first);
    EXPECT_EQ(first->Root()->ChildNodes[0]->ChildNodes.size(), 1u);
    EXPECT_EQ(first->Root()->ChildNodes[0]->ChildNodes[0]->Description, "v1");
    // Same ids in the copy (browsers list folders by id), new nodes numbered on from there.
    const TVirtualNode& live = *second->Root()->ChildNodes[0];
    EXPECT_EQ(live.id, liveId);
    ASSERT_EQ(live.ChildNodes.size(), 2u);
    EXPECT_EQ(live.ChildNodes[1]->id, first->Root()->ChildNodes[0]->ChildNodes[0]->id + 1);

    // A failed edit publishes nothing.
    EXPECT_THROW(tree.Edit([](IVirtualTree&) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(tree.Current(), second);
}

// Three browsers (main window, mini player, tile window) rebuild over and over while the UI
// thread publishes a new tree after every few rebuilds. Every list must come from one snapshot:
// as many stations as its version and every one marked with it. Run under ThreadSanitizer this
// also shows that nobody writes a tree a browser may read.
TEST(StationTree, BrowsersListWhileNewSnapshotsArePublished) {
    TQueuedUiThread ui;
    SetUiThread(&ui);
    constexpr int kVersions = 60;
    {
        TStationTree tree;
        tree.Publish(FirstTree());
        struct TWatch {
            std::unique_ptr<TDBPlaylist> Browser;
            int Rebuilds = 0;
            int NewestSeen = 0;
            std::string Error;
        };
        std::array<TWatch, 3> watches;
        for (TWatch& watch : watches) {
            watch.Browser = std::make_unique<TDBPlaylist>();
            watch.Browser->SetSource(tree.Snapshots());
            watch.Browser->SetOnUpdateEvent([&watch](TNetworkStreams*) {
                ++watch.Rebuilds;
                watch.Browser->Reload();
                const std::vector<TNetworkItem> items = watch.Browser->Items();
                if (items.empty() || items[0].ItemType == TItemType::itDir) {
                    return; // the root, before "Live" was entered
                }
                const std::string mark = "v" + std::to_string(items.size());
                for (const TNetworkItem& item : items) {
                    if (item.Description != mark && watch.Error.empty()) {
                        watch.Error = item.Caption + " is " + item.Description + ", not " + mark;
                    }
                }
                watch.NewestSeen = std::max(watch.NewestSeen, static_cast<int>(items.size()));
            });
            watch.Browser->Select(-1);
        }
        // Into "Live" once the root is listed; from then on every rebuild asks for the next.
        for (TWatch& watch : watches) {
            ASSERT_TRUE(ui.PumpUntil([&] { return watch.Rebuilds > 0; }, 5000));
            watch.Browser->Select(0);
        }
        for (int version = 2; version <= kVersions; ++version) {
            tree.Edit([version](IVirtualTree& copy) { NextVersion(copy, version); });
            const int rebuilds = watches[0].Rebuilds + watches[1].Rebuilds + watches[2].Rebuilds;
            ASSERT_TRUE(ui.PumpUntil(
                [&] {
                    return watches[0].Rebuilds + watches[1].Rebuilds + watches[2].Rebuilds >=
                           rebuilds + 2;
                },
                5000));
        }
        // Each one ends on the newest tree.
        for (TWatch& watch : watches) {
            EXPECT_TRUE(ui.PumpUntil([&] { return watch.NewestSeen == kVersions; }, 10000));
            EXPECT_EQ(watch.Error, "");
            EXPECT_EQ(watch.Browser->Database(), tree.Current());
        }
        for (TWatch& watch : watches) {
            watch.Browser.reset();
        }
    }
    ui.RunPending();
    SetUiThread(nullptr);
}

} // namespace
