#include "player/UStationDirectory.h"

#include "core/UTrace.h"

TStationDirectory::TStationDirectory(IStationListView& view, const std::string& stationsText,
                                     const std::string& rootText)
    : FNetwork(std::make_unique<TDBPlaylist>()),
      FStationList(std::make_unique<TStationList>(*FNetwork, view)) {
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
    Trace("Load Database");
    FNetwork->SetShoutcastHost(shoutcastHost);
    TLoadedDatabase loaded = LoadStationDatabase(configDir, builtIn);
    FDatabase = loaded.Tree;
    if (FOnLoaded && FDatabase) {
        FOnLoaded(*FDatabase);
    }
    FNetwork->Assign(FDatabase);
    FNetwork->Select(-1);
    return loaded;
}
