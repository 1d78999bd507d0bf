#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/UTypes.h"
#include "directory/UTreeSnapshots.h"

class TNetworkStreams;
#include "player/UDirectoryClicks.h"
#include "player/UDirectorySearch.h"

class TDBPlaylist;

// One row of a station list; Tag is the entry's index in the browser's list (or in the
// favourite list it was made from).
struct TStationRow {
    std::string Title;
    std::string Detail; // the station's description, one line; empty for folders
    std::string ThumbNail;
    bool IsFolder = false;
    int Tag = 0;
};

// What a window shows of a station list: the main window's list, the mini player's Stations
// tab, the tile window's grid and the recorder window's list. The "navigator" is the breadcrumb
// bar, or whatever the window keeps of the levels walked (the tile window's title). UI thread.
class IStationListView {
public:
    virtual ~IStationListView() = default;
    // Replaces the list: header text, then the rows; the first row is highlighted.
    virtual void ShowStationRows(const std::string& header,
                                 const std::vector<TStationRow>& rows) = 0;
    virtual void NavigatorAdd(const std::string& caption) = 0;
    // Keeps at most index + 1 items (-1 empties the bar).
    virtual void NavigatorGoBack(int index) = 0;
    [[nodiscard]] virtual int NavigatorCount() const = 0;
    // After every refresh: whether the level shown is the root (back buttons, titles).
    virtual void ShowLevel(bool /*isRoot*/) {}
};

// How a window's list behaves.
struct TStationListOptions {
    // The navigator starts with an item for the root (main and recorder windows' bars); without
    // it the navigator holds only the levels below the root (the tile window's title).
    bool RootInBar = true;
    // A ".." entry leads one level up (the mini player).
    bool BackItem = false;
};

// Accepts a click unless it came within kClickFilterMs of the last accepted one.
class TClickFilter {
public:
    static constexpr std::uint64_t kClickFilterMs = 500;
    // nowMs: a monotonic clock in milliseconds.
    [[nodiscard]] bool Accept(std::uint64_t nowMs);
    // The next click is accepted whenever it comes.
    void Reset() { FHasClicked = false; }

private:
    std::uint64_t FLastTick = 0;
    bool FHasClicked = false;
};

// The list logic of every station list, without widgets: refreshes the view after each rebuild
// of the browser, keeps the navigator in step, filters double clicks and turns keys and the
// search box into browser requests. UI thread only.
class TStationList {
public:
    static constexpr std::uint64_t kClickFilterMs = TClickFilter::kClickFilterMs;

    TStationList(TNetworkStreams& browser, IStationListView& view,
                 TStationListOptions options = {});

    // Localised texts: the list header ("Stations") and the bar's root item ("Root").
    void SetTexts(std::string stations, std::string root);

    // The browser's update event.
    void Refresh();
    // The rows of the browser's current list, without telling the view.
    [[nodiscard]] std::vector<TStationRow> Rows() const;
    // A click on a row; nowMs is a monotonic clock in milliseconds. Returns false when the click
    // came too soon after the last accepted one and was ignored.
    bool RowClicked(int tag, std::uint64_t nowMs);
    // Enter on the highlighted row, or a touch on a tile: selects it without the click filter.
    void RowActivated(int tag);
    // Backspace or a back button: one level up.
    void GoUp();
    // A click on breadcrumb item position; 0 (or less) shows the root.
    void NavigatorClicked(int position);
    // The search box text changed: an empty text shows the root; any other searches the whole
    // directory, wherever the list stands.
    void SearchChanged(std::string_view text);
    // A search run from a search panel: the bar keeps the levels walked, the phrase follows.
    void Search(std::string_view text);
    // The filter RowClicked uses, for the other lists of the same window (favourites).
    [[nodiscard]] TClickFilter& Clicks() { return FClicks; }

    // The search box also asks the community directory (TDirectorySearch): its stations follow
    // the local ones, marked by kOnlineDetail, with tags from kOnlineTagBase on. A chosen one
    // goes to onChosen (to remember where it came from), then plays as a station of the list.
    void EnableOnlineSearch(TIniFile& ini,
                            std::function<void(const TDirectoryStation&)> onChosen = {},
                            int debounceMs = TDirectorySearch::kDebounceMs);
    static constexpr int kOnlineTagBase = 1 << 24;
    static constexpr std::string_view kOnlineDetail = "Community directory";
    // Stations that failed to open kFailuresToMark times in a row get kFailingDetail before
    // their description. health must outlive the list.
    void SetHealth(const TStationHealth* health) { FHealth = health; }
    static constexpr std::string_view kFailingDetail = "Not answering";
    // Shows the rows again (a station's mark changed).
    void RefreshRows();
    // The online results shown now (for tests).
    [[nodiscard]] const std::vector<TDirectoryStation>& OnlineStations() const {
        return FOnlineStations;
    }

    // Description as shown: CR and LF removed, "&amp;" shown as "&".
    [[nodiscard]] static std::string DetailText(std::string_view description);

private:
    TNetworkStreams& FBrowser;
    IStationListView& FView;
    TStationListOptions FOptions;
    std::string FStationsString = "Stations";
    std::string FRootString = "Root";
    int FGoBackCount = 0;
    TClickFilter FClicks;
    // The online search: the phrase asked for and what came back for it.
    void LeaveOnlineSearch();
    void OnlineResults(const std::string& phrase, std::vector<TDirectoryStation> stations);
    bool SelectOnline(int tag);
    std::string FOnlinePhrase;
    std::vector<TDirectoryStation> FOnlineStations;
    std::function<void(const TDirectoryStation&)> FOnOnlineChosen;
    const TStationHealth* FHealth = nullptr;
    // Last: its worker is joined before the rest goes.
    std::unique_ptr<TDirectorySearch> FOnline;
};

// "Play entry i of the shown list": the stations of a list in the order shown (folders left
// out) and where the chosen one is among them, so that Previous/Next step through that list.
struct TShownStations {
    std::vector<TFavorite> Stations;
    std::size_t Index = 0;
};
// Entry entry of a browser's list; nullopt when it is no station of the list.
[[nodiscard]] std::optional<TShownStations> ShownStations(const std::vector<TNetworkItem>& items,
                                                          int entry);
// Favourites and history are shown newest first: tag is the index in source (the rows'
// Tag of FavoriteRows). nullopt when out of range. Copies, as playing may change source.
[[nodiscard]] std::optional<TShownStations> ShownFavorites(const TFavoriteList& source, int tag);
// The rows of a favourite list, newest first, tagged with their index in source.
[[nodiscard]] std::vector<TStationRow> FavoriteRows(const TFavoriteList& source);

// A browser of a window's own over the published station tree with the list model on top:
// what the mini player, the tile window and the recorder window hold. Rebuilds list the newest
// snapshot; Reload after a publish. UI thread; the view outlives this object.
class TStationBrowser {
public:
    // A station entry was chosen: the entry as listed (address expanded) and the list shown.
    using TOnStation =
        std::function<void(const TNetworkItem& station, const TShownStations& shown)>;

    TStationBrowser(std::shared_ptr<const TTreeSnapshots> tree, IStationListView& view,
                    TStationListOptions options = {});
    // Stops the browser thread before the list it feeds goes.
    ~TStationBrowser();
    TStationBrowser(const TStationBrowser&) = delete;
    TStationBrowser& operator=(const TStationBrowser&) = delete;

    void SetOnStation(TOnStation onStation) { FOnStation = std::move(onStation); }
    void SetSource(std::shared_ptr<const TTreeSnapshots> tree);
    void SetShoutcastHost(std::string host);
    // Empties the navigator and lists the root of the newest tree.
    void ShowRoot();

    [[nodiscard]] TStationList& List() { return *FList; }
    [[nodiscard]] TDBPlaylist& Network() { return *FNetwork; }

private:
    std::unique_ptr<TDBPlaylist> FNetwork;
    std::unique_ptr<TStationList> FList;
    TOnStation FOnStation;
};
