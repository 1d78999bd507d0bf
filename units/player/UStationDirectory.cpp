/*
 * Builds the browser and the list over the owned station tree and loads databases into it. The
 * browser reads the tree's snapshots and the list is bound to the browser, so construction and
 * destruction keep that order.
 */
#include "player/UStationDirectory.h"

TStationDirectory::TStationDirectory(IStationListView& view, const std::string& stationsText,
                                     const std::string& rootText)
    : FNetwork(std::make_unique<TDBPlaylist>()),
      FStationList(std::make_unique<TStationList>(*FNetwork, view)) {
    FNetwork->SetSource(FTree.Snapshots());
    FStationList->SetTexts(stationsText, rootText);
}

TStationDirectory::~TStationDirectory() {
    // The list first: it refers to the browser, whose destructor stops its thread.
    FStationList.reset();
    FNetwork.reset();
}

TLoadedDatabase TStationDirectory::Load(const std::filesystem::path& configDir,
                                        std::span<const std::uint8_t> builtIn,
                                        const std::string& shoutcastHost) {
    FNetwork->SetShoutcastHost(shoutcastHost);
    TLoadedDatabase loaded = FTree.Load(configDir, builtIn);
    // Runs after the tree has loaded and published, so the browser lists the new root.
    FNetwork->Select(-1);
    return loaded;
}
