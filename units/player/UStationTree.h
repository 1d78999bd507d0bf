#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "directory/UStationDatabase.h"
#include "directory/UTreeSnapshots.h"

// The one owner of the station tree: loads it, changes it and publishes each result as an
// immutable snapshot that every browser (main window, mini player, tile window, recorder) reads
// without a lock. A change never touches a published tree: Edit works on a copy and publishes
// the copy, so a browser in the middle of a rebuild finishes on the tree it started with and
// shows the new one at its next rebuild. UI thread (publishing); Snapshots is read anywhere.
class TStationTree {
public:
    TStationTree();
    TStationTree(const TStationTree&) = delete;
    TStationTree& operator=(const TStationTree&) = delete;

    // (Re)loads configDir/"update.db", or builtIn when that is missing or broken, runs the
    // OnLoaded step on the new tree (the DAB folder) and publishes it.
    TLoadedDatabase Load(const std::filesystem::path& configDir,
                         std::span<const std::uint8_t> builtIn);
    // Runs on every Load with the new tree before it is published.
    void SetOnLoaded(std::function<void(IVirtualTree&)> onLoaded) {
        FOnLoaded = std::move(onLoaded);
    }
    // Copy-on-write: edit runs on a copy of the newest tree, which is then published. Nothing
    // happens while no tree was published. A throwing edit publishes nothing.
    void Edit(const std::function<void(IVirtualTree&)>& edit);
    // Publishes a tree built elsewhere; nobody may change it afterwards.
    void Publish(std::shared_ptr<IVirtualTree> tree);

    // The newest tree; nullptr before the first publish.
    [[nodiscard]] TTreeSnapshot Current() const { return FSnapshots->Current(); }
    // What browsers list from (TDBPlaylist::SetSource).
    [[nodiscard]] std::shared_ptr<const TTreeSnapshots> Snapshots() const { return FSnapshots; }

private:
    std::shared_ptr<TTreeSnapshots> FSnapshots;
    std::function<void(IVirtualTree&)> FOnLoaded;
};
