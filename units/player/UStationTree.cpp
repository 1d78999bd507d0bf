/*
 * Owns the station tree: Load and Edit build a new tree, and Publish hands it to shared snapshots
 * that browsers read.
 */
#include "player/UStationTree.h"

#include "core/UTrace.h"

TStationTree::TStationTree() : FSnapshots(std::make_shared<TTreeSnapshots>()) {}

TLoadedDatabase TStationTree::Load(const std::filesystem::path& configDir,
                                   std::span<const std::uint8_t> builtIn) {
    Trace("Load Database");
    TLoadedDatabase loaded = LoadStationDatabase(configDir, builtIn);
    if (FOnLoaded && loaded.Tree) {
        FOnLoaded(*loaded.Tree);
    }
    Publish(loaded.Tree);
    return loaded;
}

void TStationTree::Edit(const std::function<void(IVirtualTree&)>& edit) {
    const TTreeSnapshot current = FSnapshots->Current();
    if (!current) {
        return;
    }
    // Edits go to a clone, so readers of the current snapshot never see a half-made change.
    std::shared_ptr<IVirtualTree> copy = current->Clone();
    edit(*copy);
    Publish(std::move(copy));
}

void TStationTree::Publish(std::shared_ptr<IVirtualTree> tree) {
    FSnapshots->Publish(std::move(tree));
}
