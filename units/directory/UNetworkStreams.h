#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/ULifetime.h"
#include "core/UTypes.h"
#include "directory/UTreeSnapshots.h"
#include "directory/UVirtualTree.h"

class TNetworkStreams;

// The station-selection event: (Sender, item, Url, Station, Description, ThumbNail, ItemType,
// Frequency). Runs on the thread that called Select (the UI thread) while the browser's lock is
// held: it must not wait for the browser thread.
using TOnSelectStream =
    std::function<void(TNetworkStreams* sender, int item, const std::string& url,
                       const std::string& station, const std::string& description,
                       const std::string& thumbNail, TItemType itemType, std::int32_t frequency)>;
// Runs on the UI thread after every rebuild of the entry list.
using TOnUpdateEvent = std::function<void(TNetworkStreams* sender)>;

using TNetworkItemList = std::vector<std::unique_ptr<TNetworkItem>>;

// Wakes one waiter; the signal stays set until a wait consumes it.
class TAutoResetEvent {
public:
    void SetEvent();
    // Waits for the signal without time limit; false when stop was requested first.
    [[nodiscard]] bool WaitFor(std::stop_token stop);

private:
    std::mutex FLock;
    std::condition_variable_any FChanged;
    bool FSignaled = false;
};

// One level of the station directory at a time, rebuilt on the browser's own thread.
//
// Every change of place (Select, GoBack, Search, Reload) is a request: the thread rebuilds the
// entry list with FillList under FLock and then runs OnUpdateEvent on the UI thread, waiting for
// it. Requests that arrive during a rebuild are served by one more rebuild of the latest place.
//
// A subclass calls Start() at the end of its constructor and Stop() at the start of its
// destructor, so that the thread never runs FillList on a half-built or half-destroyed object.
class TNetworkStreams {
public:
    TNetworkStreams();
    virtual ~TNetworkStreams();
    TNetworkStreams(const TNetworkStreams&) = delete;
    TNetworkStreams& operator=(const TNetworkStreams&) = delete;

    // UI thread.
    void Reload();
    // item -1 (or any index outside the list) shows the root; a folder entry is entered; a
    // station entry raises OnSelectStream.
    void Select(int item);
    void GoBack();
    // Raises OnSelectStream for a station that is not in the list (an online search result),
    // as a click on a station entry does, with item -1.
    void SelectItem(const TNetworkItem& item);
    // Lists the stations matching phrase below the folder shown, or in the whole directory
    // with wholeDirectory (the search boxes).
    void Search(std::string_view phrase, bool wholeDirectory = false);
    // Index of the first entry whose Url equals url; -1 when none.
    [[nodiscard]] int Find(std::string_view url);
    void Clear();

    // The entry list under its own lock. Hold the result only briefly.
    struct TLockedList {
        std::unique_lock<std::mutex> Guard;
        const TNetworkItemList& Items;
    };
    [[nodiscard]] TLockedList LockList();
    // A copy of the entries, for callers that iterate for longer.
    [[nodiscard]] std::vector<TNetworkItem> Items();

    [[nodiscard]] std::string Selected();
    [[nodiscard]] bool IsRoot() const { return FIsRoot; }
    [[nodiscard]] bool AllowBackItem() const { return FAllowBackItem; }
    void SetAllowBackItem(bool value) { FAllowBackItem = value; }
    [[nodiscard]] bool CanBookMark() const { return FCanBookmark; }
    [[nodiscard]] bool UpdateAvailable() const { return false; }
    // Set these before the first request.
    void SetOnSelectStream(TOnSelectStream handler);
    void SetOnUpdateEvent(TOnUpdateEvent handler);

protected:
    void Start();
    // Stops and joins the thread; safe to call twice. Never waits for the UI thread: a pending
    // update notification is abandoned.
    void Stop();

    // Browser thread, under FLock.
    virtual void FillList(const std::string& url) = 0;
    virtual void SortList();
    // Any thread.
    [[nodiscard]] virtual std::string GetStreamUrl(const TNetworkItem& item) const;
    [[nodiscard]] virtual std::string MakeSearchUrl(std::string_view prefix,
                                                    std::string_view phrase) const;
    [[nodiscard]] virtual bool CanSearch() const;

    // Helpers for FillList (caller holds FLock).
    void ClearList();
    void AppendItem(TNetworkItem item);

    // Held while FillList runs and while Select, GoBack, Search and Assign change the place.
    // Re-entrant: the selection handler runs under it on the UI thread and may call back.
    std::recursive_mutex FLock;
    std::mutex FListLock;
    TNetworkItemList FList;
    TAutoResetEvent FUpdate;

    // Guarded by FLock.
    std::string FUrl;
    std::string FSelected;
    std::string FLastDir;
    std::string FGobackDir;
    // (level shown, folder shown before it), oldest first; one line per level shown except root.
    std::vector<std::pair<std::string, std::string>> FRoots;
    std::string FSearchUrl;
    bool FSearchWhole = false; // the pending search runs over the whole tree

    std::atomic<bool> FIsRoot{false};
    std::atomic<bool> FAllowBackItem{false};
    bool FCanBookmark = true;
    TOnSelectStream FOnSelectStream;
    TOnUpdateEvent FOnUpdateEvent;

private:
    void Execute(std::stop_token stop);
    void NotifyUpdate(std::stop_token stop);

    // Guards notifications posted to the UI thread, which may outlive the browser.
    TLifetime FLifetime;
    std::jthread FThread;
};

// The browser over the published station tree; the tree's order is kept. Each rebuild lists
// the newest snapshot of its source and keeps it (Database) until the next rebuild, so the tree
// is never locked; after a publish, Reload shows the new tree.
class TDBPlaylist final : public TNetworkStreams {
public:
    static constexpr std::string_view kDefaultShoutcastHost = "yp.shoutcast.com";

    TDBPlaylist();
    ~TDBPlaylist() override;

    // UI thread. The snapshots to list from the next rebuild on; nullptr lists nothing.
    void SetSource(std::shared_ptr<const TTreeSnapshots> source);
    // UI thread. Lists this one tree from the next rebuild on (a source of its own).
    void Assign(TTreeSnapshot tree);
    // The snapshot the entries shown were built from (nullptr before the first rebuild).
    [[nodiscard]] TTreeSnapshot Database();
    // Host of the Shoutcast tune-in service for stations stored as bare station numbers.
    void SetShoutcastHost(std::string host);
    [[nodiscard]] std::string ShoutcastHost();

protected:
    void FillList(const std::string& url) override;
    void SortList() override {}
    [[nodiscard]] std::string MakeSearchUrl(std::string_view prefix,
                                            std::string_view phrase) const override;
    [[nodiscard]] bool CanSearch() const override { return true; }

private:
    // Guarded by FLock.
    std::shared_ptr<const TTreeSnapshots> FSource;
    TTreeSnapshot FShown;
    std::string FShoutcastHost{kDefaultShoutcastHost};
};

// The stream address a station node is played from: a stored address made only of digits is a
// Shoutcast station number and becomes "http://HOST/sbin/tunein-station.pls?id=N".
[[nodiscard]] std::string StationStreamUrl(std::string_view storedUrl,
                                           std::string_view shoutcastHost);

// A station node as a list entry (address expanded, media type from the address).
[[nodiscard]] TNetworkItem StationItem(const TVirtualNode& node, std::string_view shoutcastHost);

// The most entries a browser lists for one folder or one search. Each listed entry costs about
// a kilobyte on its way to a window (the entry, its row, the widget item), so a folder of
// millions of stations would cost gigabytes and seconds of a frozen window; beyond this the
// rest of the folder is left out of the list (the stations stay in the tree and a search
// within the folder finds them).
inline constexpr std::size_t kMaxListedEntries = 20000;

// The entries a browser search lists: below base, depth-first, parent before children, every
// station whose caption contains phrase (any case), each stored address once; for a phrase that
// starts with "map://", also the stations directly inside every folder whose "map://" + caption
// begins with the phrase (exact case). At most limit entries (the first ones found).
[[nodiscard]] std::vector<TNetworkItem> SearchStations(const TVirtualNode& base,
                                                       std::string_view phrase,
                                                       std::string_view shoutcastHost,
                                                       std::size_t limit = SIZE_MAX);
