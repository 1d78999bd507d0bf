/*
 * Runs a browser thread that rebuilds one directory level at a time and hands each result to the
 * UI thread. Select, GoBack, Search and Reload change FUrl under FLock and set FUpdate. Execute
 * wakes, calls FillList under FLock, then NotifyUpdate posts OnUpdateEvent to the UI thread and
 * waits for it. TDBPlaylist fills the list from the newest tree snapshot and tracks its place in
 * FLastDir, FRoots and FGobackDir. The entry list FList has its own FListLock, so readers never
 * wait for a whole rebuild.
 */
#include "directory/UNetworkStreams.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <unordered_set>

#include "core/UTrace.h"
#include "core/UUiThread.h"
#include "directory/UStationText.h"

namespace {

// FillList treats a url as a search when this text appears anywhere in it.
constexpr std::string_view kSearchScheme = "Search://";
constexpr std::string_view kMapScheme = "map://";

// Used on both the stored level and the lookup key in FillList, so the two compare alike; "a=b"
// becomes "a/b".
std::string ReplaceEquals(std::string_view text) {
    std::string result(text);
    std::replace(result.begin(), result.end(), '=', '/');
    return result;
}

// Whole-text decimal int32; fallback otherwise.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "42" gives 42 and "-5" gives -5; "12x" stops early and "" fails, so both give fallback.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return fallback;
    }
    return value;
}

} // namespace

// The flag is set under the lock before notifying, so a waiter that checks it cannot miss the
// signal. Several calls before one wait count as one, which is how requests made during a rebuild
// merge into a single rebuild.
void TAutoResetEvent::SetEvent() {
    {
        std::lock_guard guard(FLock);
        FSignaled = true;
    }
    FChanged.notify_one();
}

// The wait returns the predicate's value, so it is false only when stop came while the flag was
// unset. Clearing the flag afterwards makes the event reset itself.
bool TAutoResetEvent::WaitFor(std::stop_token stop) {
    std::unique_lock lock(FLock);
    if (!FChanged.wait(lock, stop, [this] { return FSignaled; })) {
        return false;
    }
    FSignaled = false;
    return true;
}

std::string StationStreamUrl(std::string_view storedUrl, std::string_view shoutcastHost) {
    const bool digitsOnly =
        !storedUrl.empty() && std::all_of(storedUrl.begin(), storedUrl.end(),
                                          [](char c) { return c >= '0' && c <= '9'; });
    if (!digitsOnly) {
        return std::string(storedUrl);
    }
    std::int32_t number = 0;
    // A digit run too long for int32 fails here and is returned unchanged.
    const auto [end, ec] =
        std::from_chars(storedUrl.data(), storedUrl.data() + storedUrl.size(), number);
    if (ec != std::errc() || end != storedUrl.data() + storedUrl.size()) {
        return std::string(storedUrl);
    }
    std::string url = "http://";
    url += shoutcastHost;
    url += "/sbin/tunein-station.pls?id=";
    url += std::to_string(number);
    return url;
}

TNetworkItem StationItem(const TVirtualNode& node, std::string_view shoutcastHost) {
    TNetworkItem item;
    item.Caption = node.Caption;
    item.Url = StationStreamUrl(node.Url, shoutcastHost);
    // The media type is judged from the expanded address, not from the stored one.
    item.ItemType = MediaType(item.Url, "");
    item.Frequency = node.Frequency;
    item.Description = node.Description;
    item.ThumbNail = node.ThumbNail;
    return item;
}

std::vector<TNetworkItem> SearchStations(const TVirtualNode& base, std::string_view phrase,
                                         std::string_view shoutcastHost, std::size_t limit) {
    std::vector<TNetworkItem> result;
    // Views into the nodes' own Url strings; they stay valid only while the tree under base lives.
    std::unordered_set<std::string_view> listed;
    const bool mapSearch = phrase.starts_with(kMapScheme);
    const std::string_view place = mapSearch ? phrase.substr(kMapScheme.size()) : phrase;
    WalkTree(base, [&](const TVirtualNode& node, int) {
        // The walk still visits every node after the limit is reached; it just adds nothing more.
        if (result.size() >= limit) {
            return;
        }
        if (node.IsFolder()) {
            if (mapSearch && std::string_view(node.Caption).starts_with(place)) {
                for (const auto& child : node.ChildNodes) {
                    if (result.size() >= limit) {
                        break;
                    }
                    if (!child->IsFolder()) {
                        result.push_back(StationItem(*child, shoutcastHost));
                        listed.insert(child->Url);
                    }
                }
            }
        } else if (ContainsText(phrase, node.Caption, false) && listed.insert(node.Url).second) {
            result.push_back(StationItem(node, shoutcastHost));
        }
    });
    return result;
}

TNetworkStreams::TNetworkStreams() = default;

TNetworkStreams::~TNetworkStreams() {
    Stop();
}

// The thread calls the virtual FillList, so Start must wait until the subclass is fully built.
void TNetworkStreams::Start() {
    FThread = std::jthread([this](std::stop_token stop) { Execute(std::move(stop)); });
}

void TNetworkStreams::Stop() {
    // Notifications already posted to the UI thread do nothing from here on.
    FLifetime.End();
    // After the first call the thread is no longer joinable, so a second call only ends the
    // lifetime again.
    if (FThread.joinable()) {
        FThread.request_stop();
        FThread.join();
    }
}

void TNetworkStreams::Execute(std::stop_token stop) {
    std::mutex sleepLock;
    std::condition_variable_any sleeper;
    while (!stop.stop_requested()) {
        if (!FUpdate.WaitFor(stop)) {
            break;
        }
        try {
            // FLock is held for the whole rebuild, so Select, GoBack and Search block until it
            // ends. FUrl is copied under the lock.
            std::lock_guard guard(FLock);
            const std::string url = FUrl;
            FillList(url);
        } catch (...) {
            // A failed rebuild leaves what was listed; the next request tries again.
        }
        // Runs even after a failed rebuild, so the window still refreshes.
        NotifyUpdate(stop);
        std::unique_lock lock(sleepLock);
        // The predicate is always false, so this is a 10 ms pause that only a stop ends early.
        // Requests made during the pause merge into the next rebuild.
        sleeper.wait_for(lock, stop, std::chrono::milliseconds(10), [] { return false; });
    }
}

void TNetworkStreams::NotifyUpdate(std::stop_token stop) {
    {
        std::lock_guard guard(FLock);
        // Without a handler, or once stop is requested, nothing is posted.
        if (!FOnUpdateEvent || stop.stop_requested()) {
            return;
        }
    }
    IUiThread& ui = UiThread();
    if (ui.Terminating()) {
        return;
    }
    // Posted and awaited here rather than through Send, so that a stop request (the browser
    // being destroyed while the UI thread is busy) ends the wait.
    struct TTicket {
        std::mutex Lock;
        std::condition_variable_any Done;
        bool Finished = false;
    };
    // Shared with the posted task, so that task can still mark it after this function has given up
    // waiting.
    auto ticket = std::make_shared<TTicket>();
    // Posted directly rather than through the token's Post: the ticket must be marked even when
    // the browser is gone, and the wait below must end then too.
    ui.Post([this, token = FLifetime.Token(), ticket] {
        // The browser is destroyed on the UI thread only, so it cannot vanish while this runs.
        (void)token.Run([&] {
            if (UiThread().Terminating()) {
                return;
            }
            try {
                // The handler is copied before it is called.
                const TOnUpdateEvent handler = FOnUpdateEvent;
                handler(this);
            } catch (...) {
                // Failures are not shown; the next rebuild notifies again.
            }
        });
        std::lock_guard guard(ticket->Lock);
        ticket->Finished = true;
        ticket->Done.notify_all();
    });
    std::unique_lock lock(ticket->Lock);
    // Waits in 5 ms slices so that a stop or a UI shutdown ends the wait even if the task never
    // runs.
    while (!ticket->Finished && !stop.stop_requested() && !ui.Terminating()) {
        ticket->Done.wait_for(lock, stop, std::chrono::milliseconds(5),
                              [&] { return ticket->Finished; });
    }
}

void TNetworkStreams::Reload() {
    // Only signals; the rebuild lists whatever FUrl holds then.
    FUpdate.SetEvent();
}

void TNetworkStreams::Select(int item) {
    // FLock is taken before FListLock, the same order FillList uses. The entry is copied so the
    // list lock is not held while the handler runs.
    std::unique_lock lock(FLock);
    std::optional<TNetworkItem> entry;
    {
        std::lock_guard guard(FListLock);
        if (item >= 0 && static_cast<std::size_t>(item) < FList.size()) {
            entry = *FList[static_cast<std::size_t>(item)];
        }
    }
    // An index outside the list clears FUrl, which FillList treats as the root.
    if (!entry) {
        FUrl.clear();
        FSelected = "Root";
        FUpdate.SetEvent();
        return;
    }
    if (entry->ItemType == TItemType::itDir) {
        // For a folder entry the Url is the folder's node id as text, set by FillList.
        FUrl = entry->Url;
        FSelected = entry->Caption;
        FUpdate.SetEvent();
        return;
    }
    if (FOnSelectStream) {
        const TOnSelectStream handler = FOnSelectStream;
        // Runs with FLock still held; the recursive mutex lets the handler call back into this
        // object.
        handler(this, item, GetStreamUrl(*entry), entry->Caption, entry->Description,
                entry->ThumbNail, entry->ItemType, entry->Frequency);
    }
}

void TNetworkStreams::SelectItem(const TNetworkItem& item) {
    std::unique_lock lock(FLock);
    if (FOnSelectStream && item.ItemType != TItemType::itDir) {
        const TOnSelectStream handler = FOnSelectStream;
        // Gives item.Url as it is and does not pass it through GetStreamUrl.
        handler(this, -1, item.Url, item.Caption, item.Description, item.ThumbNail, item.ItemType,
                item.Frequency);
    }
}

void TNetworkStreams::GoBack() {
    std::lock_guard guard(FLock);
    // FGobackDir was worked out by the last FillList; when it is empty the root is listed.
    FUrl = FGobackDir;
    FSelected.clear();
    FUpdate.SetEvent();
}

void TNetworkStreams::Search(std::string_view phrase, bool wholeDirectory) {
    std::lock_guard guard(FLock);
    if (!CanSearch()) {
        return;
    }
    FSearchWhole = wholeDirectory;
    FUrl = MakeSearchUrl(FSearchUrl, phrase);
    // FillList later replaces this caption with the phrase that was searched.
    FSelected = "Search";
    FUpdate.SetEvent();
}

int TNetworkStreams::Find(std::string_view url) {
    std::lock_guard guard(FListLock);
    for (std::size_t i = 0; i < FList.size(); ++i) {
        if (FList[i]->Url == url) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TNetworkStreams::Clear() {
    ClearList();
}

// The lock is moved into the result, so the Items reference is only safe while the caller keeps
// the result.
TNetworkStreams::TLockedList TNetworkStreams::LockList() {
    return {std::unique_lock<std::mutex>(FListLock), FList};
}

std::vector<TNetworkItem> TNetworkStreams::Items() {
    std::lock_guard guard(FListLock);
    std::vector<TNetworkItem> items;
    items.reserve(FList.size());
    for (const auto& item : FList) {
        items.push_back(*item);
    }
    return items;
}

std::string TNetworkStreams::Selected() {
    std::lock_guard guard(FLock);
    return FSelected;
}

void TNetworkStreams::SetOnSelectStream(TOnSelectStream handler) {
    std::lock_guard guard(FLock);
    FOnSelectStream = std::move(handler);
}

void TNetworkStreams::SetOnUpdateEvent(TOnUpdateEvent handler) {
    std::lock_guard guard(FLock);
    FOnUpdateEvent = std::move(handler);
}

void TNetworkStreams::SortList() {
    std::lock_guard guard(FListLock);
    // Stable, so entries with equal captions keep their order; captions are compared byte by byte.
    std::stable_sort(FList.begin(), FList.end(),
                     [](const auto& a, const auto& b) { return a->Caption < b->Caption; });
}

std::string TNetworkStreams::GetStreamUrl(const TNetworkItem& item) const {
    return item.Url;
}

// Only blanks are encoded: "rock fm" becomes prefix + "rock%20fm".
std::string TNetworkStreams::MakeSearchUrl(std::string_view prefix, std::string_view phrase) const {
    std::string url(prefix);
    for (const char c : phrase) {
        if (c == ' ') {
            url += "%20";
        } else {
            url += c;
        }
    }
    return url;
}

bool TNetworkStreams::CanSearch() const {
    return !FSearchUrl.empty();
}

void TNetworkStreams::ClearList() {
    std::lock_guard guard(FListLock);
    FList.clear();
}

void TNetworkStreams::AppendItem(TNetworkItem item) {
    auto entry = std::make_unique<TNetworkItem>(std::move(item));
    std::lock_guard guard(FListLock);
    FList.push_back(std::move(entry));
}

TDBPlaylist::TDBPlaylist() {
    // Set before Start so that the thread never sees an empty search prefix.
    FSearchUrl = kSearchScheme;
    Start();
}

TDBPlaylist::~TDBPlaylist() {
    Stop();
}

void TDBPlaylist::SetSource(std::shared_ptr<const TTreeSnapshots> source) {
    std::lock_guard guard(FLock);
    FSource = std::move(source);
}

void TDBPlaylist::Assign(TTreeSnapshot tree) {
    SetSource(std::make_shared<const TTreeSnapshots>(std::move(tree)));
}

TTreeSnapshot TDBPlaylist::Database() {
    std::lock_guard guard(FLock);
    return FShown;
}

void TDBPlaylist::SetShoutcastHost(std::string host) {
    std::lock_guard guard(FLock);
    FShoutcastHost = std::move(host);
}

std::string TDBPlaylist::ShoutcastHost() {
    std::lock_guard guard(FLock);
    return FShoutcastHost;
}

// The phrase is added unencoded, so FillList can strip FSearchUrl and get back the exact phrase.
std::string TDBPlaylist::MakeSearchUrl(std::string_view prefix, std::string_view phrase) const {
    std::string url(prefix);
    url += phrase;
    return url;
}

void TDBPlaylist::FillList(const std::string& url) {
    ClearList();
    // The newest tree, kept until the next rebuild: entries and ids refer to it.
    FShown = FSource ? FSource->Current() : nullptr;
    if (!FShown || FShown->Root() == nullptr) {
        return;
    }
    const TVirtualNode& root = *FShown->Root();
    const std::string rootId = std::to_string(root.id);
    const bool isSearch = url.find(kSearchScheme) != std::string::npos;

    // An empty url or the root's id lists the root and leaves FRoots untouched.
    if (url.empty() || url == rootId) {
        FIsRoot = true;
        FLastDir = rootId;
    } else {
        FIsRoot = false;
        // A search does not change FLastDir, so the folder searched from stays the base for the
        // back entry.
        FRoots.emplace_back(ReplaceEquals(url), FLastDir);
        if (!isSearch) {
            FLastDir = url;
        }
        const std::string key = ReplaceEquals(FLastDir);
        // From root "1", selecting "5" appends ("5","1"), so back leads to "1"; then "9" appends
        // ("9","5"). find_if takes the oldest line, so a Reload of "5" appends ("5","5") and back
        // still leads to "1".
        const auto line = std::find_if(FRoots.begin(), FRoots.end(),
                                       [&](const auto& entry) { return entry.first == key; });
        FGobackDir = line != FRoots.end() ? line->second : std::string();
        if (FAllowBackItem) {
            TNetworkItem back;
            back.ItemType = TItemType::itDir;
            back.Caption = "..";
            back.Url = FGobackDir;
            AppendItem(std::move(back));
        }
    }

    const TVirtualNode* base = &root;
    // Map searches and whole-directory searches start at the root. Otherwise an id that does not
    // parse looks up 0, and the root is used when Find gives nothing.
    if (url.find(kMapScheme) == std::string::npos && !(isSearch && FSearchWhole)) {
        if (const TVirtualNode* found = FShown->Find(StrToIntDef(FLastDir, 0))) {
            base = found;
        }
    }

    if (!isSearch) {
        std::size_t listed = 0;
        for (const auto& child : base->ChildNodes) {
            // Exactly kMaxListedEntries entries are listed; the rest of the folder is left out and
            // traced once.
            if (++listed > kMaxListedEntries) {
                Trace("A folder of " + std::to_string(base->ChildNodes.size()) +
                      " entries: the first " + std::to_string(kMaxListedEntries) + " are listed");
                break;
            }
            if (child->IsFolder()) {
                TNetworkItem folder;
                folder.ItemType = TItemType::itDir;
                folder.Caption = child->Caption;
                folder.Url = std::to_string(child->id);
                AppendItem(std::move(folder));
                continue;
            }
            AppendItem(StationItem(*child, FShoutcastHost));
        }
        // A no-op in TDBPlaylist, so the tree's order is kept.
        SortList();
        return;
    }

    std::string_view phrase(url);
    // The cut assumes the search prefix starts the url; min keeps it within the text.
    phrase.remove_prefix(std::min(FSearchUrl.size(), phrase.size()));
    FSelected = phrase;
    if (const auto map = FSelected.find(kMapScheme); map != std::string::npos) {
        FSelected.erase(0, map + kMapScheme.size());
    }
    std::vector<TNetworkItem> found =
        SearchStations(*base, phrase, FShoutcastHost, kMaxListedEntries);
    // Appended after the back entry and left unsorted, so results keep the depth-first order of
    // the search.
    std::lock_guard guard(FListLock);
    FList.reserve(FList.size() + found.size());
    for (auto& item : found) {
        FList.push_back(std::make_unique<TNetworkItem>(std::move(item)));
    }
}
