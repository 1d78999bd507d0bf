#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "directory/UNetworkStreams.h"
#include "directory/UStationDatabase.h"
#include "player/UStationList.h"
#include "player/UStationTree.h"

// The station directory behind the main window's list: the owner of the published station tree
// (Tree, which the other windows' browsers list from too), the main window's browser thread over
// it and the list logic that feeds the view. The window wires the browser's events once, right
// after construction. UI thread.
class TStationDirectory {
public:
    // stationsText and rootText: the list header and the breadcrumb bar's first caption.
    TStationDirectory(IStationListView& view, const std::string& stationsText,
                      const std::string& rootText);
    ~TStationDirectory();
    TStationDirectory(const TStationDirectory&) = delete;
    TStationDirectory& operator=(const TStationDirectory&) = delete;

    // (Re)loads configDir/"update.db", or builtIn when that is missing or broken, publishes it
    // and has the browser list the root level. shoutcastHost: the Shoutcast directory host.
    TLoadedDatabase Load(const std::filesystem::path& configDir,
                         std::span<const std::uint8_t> builtIn, const std::string& shoutcastHost);

    // Runs on every Load with the new tree before it is published (the DAB folder).
    void SetOnLoaded(std::function<void(IVirtualTree&)> onLoaded) {
        FTree.SetOnLoaded(std::move(onLoaded));
    }

    [[nodiscard]] TDBPlaylist& Network() { return *FNetwork; }
    [[nodiscard]] TStationList& List() { return *FStationList; }
    [[nodiscard]] TStationTree& Tree() { return FTree; }
    // The newest published tree; nullptr before the first Load.
    [[nodiscard]] TTreeSnapshot Database() const { return FTree.Current(); }

private:
    TStationTree FTree;
    std::unique_ptr<TDBPlaylist> FNetwork;
    std::unique_ptr<TStationList> FStationList;
};
