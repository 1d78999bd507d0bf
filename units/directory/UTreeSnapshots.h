#pragma once

#include <memory>
#include <mutex>

#include "directory/UVirtualTree.h"

// One published state of the station tree. Never changed after it was published: whoever holds
// it reads it without a lock for as long as it likes, on any thread.
using TTreeSnapshot = std::shared_ptr<const IVirtualTree>;

// The newest published station tree. One owner publishes (player/UStationTree); browsers take
// Current at the start of each rebuild and keep that snapshot until the next one, so a publish
// never waits for a browser and a browser never sees a tree half changed. The lock guards only
// the pointer swap, never the tree. Any thread.
class TTreeSnapshots {
public:
    TTreeSnapshots() = default;
    explicit TTreeSnapshots(TTreeSnapshot tree) : FCurrent(std::move(tree)) {}
    TTreeSnapshots(const TTreeSnapshots&) = delete;
    TTreeSnapshots& operator=(const TTreeSnapshots&) = delete;

    void Publish(TTreeSnapshot tree) {
        std::lock_guard guard(FLock);
        // The old tree is freed by whoever lets go of it last, outside this lock.
        FCurrent.swap(tree);
    }
    [[nodiscard]] TTreeSnapshot Current() const {
        std::lock_guard guard(FLock);
        return FCurrent;
    }

private:
    mutable std::mutex FLock;
    TTreeSnapshot FCurrent;
};
