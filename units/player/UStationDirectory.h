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

// The station directory behind the main window's list: the station tree loaded from the
// database, the browser thread over it and the list logic that feeds the view. The window wires
// the browser's events once, right after construction. UI thread.
class TStationDirectory {
public:
    // stationsText and rootText: the list header and the breadcrumb bar's first caption.
    TStationDirectory(IStationListView& view, const std::string& stationsText,
                      const std::string& rootText);
    ~TStationDirectory();
    TStationDirectory(const TStationDirectory&) = delete;
    TStationDirectory& operator=(const TStationDirectory&) = delete;

    // (Re)loads configDir/"update.db", or builtIn when that is missing or broken, and has the
    // browser list the root level. shoutcastHost: the Shoutcast directory host setting.
    TLoadedDatabase Load(const std::filesystem::path& configDir,
                         std::span<const std::uint8_t> builtIn, const std::string& shoutcastHost);

    // Runs on every Load with the new tree before the browser lists it (the DAB folder).
    void SetOnLoaded(std::function<void(IVirtualTree&)> onLoaded) {
        FOnLoaded = std::move(onLoaded);
    }

    [[nodiscard]] TDBPlaylist& Network() { return *FNetwork; }
    [[nodiscard]] TStationList& List() { return *FStationList; }
    [[nodiscard]] const std::shared_ptr<IVirtualTree>& Database() const { return FDatabase; }

private:
    std::shared_ptr<IVirtualTree> FDatabase;
    std::unique_ptr<TDBPlaylist> FNetwork;
    std::unique_ptr<TStationList> FStationList;
    std::function<void(IVirtualTree&)> FOnLoaded;
};
