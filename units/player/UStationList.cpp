/*
 * Turns each rebuild of a station browser into rows for a view, and turns clicks, keys and search
 * text into browser requests. TStationList reads the browser's items under its list lock and
 * appends community-directory results after them. It keeps the view's navigator in step: GoUp,
 * NavigatorClicked and SearchChanged trim the bar before asking the browser to move, and Refresh
 * adds the level entered after each rebuild. Free functions build the Previous/Next list for a
 * chosen station or favourite, and TStationBrowser joins a browser of its own to one TStationList.
 */
#include "player/UStationList.h"

#include "directory/UNetworkStreams.h"

bool TClickFilter::Accept(std::uint64_t nowMs) {
    // A click is accepted when none was seen yet or at least kClickFilterMs passed since the last
    // accepted one; with the last at 1000, a click at 1400 is refused and one at 1500 is accepted.
    // A refused click leaves FLastTick unchanged.
    if (FHasClicked && nowMs - FLastTick < kClickFilterMs) {
        return false;
    }
    FHasClicked = true;
    FLastTick = nowMs;
    return true;
}

TStationList::TStationList(TNetworkStreams& browser, IStationListView& view,
                           TStationListOptions options)
    : FBrowser(browser), FView(view), FOptions(options) {
    FBrowser.SetAllowBackItem(options.BackItem);
}

void TStationList::SetTexts(std::string stations, std::string root) {
    FStationsString = std::move(stations);
    FRootString = std::move(root);
}

std::string TStationList::DetailText(std::string_view description) {
    std::string result;
    result.reserve(description.size());
    for (std::size_t i = 0; i < description.size(); ++i) {
        const char c = description[i];
        if (c == '\r' || c == '\n') {
            continue;
        }
        // The extra 4 plus the loop's increment skip all five characters, so "Rock &amp; Pop\r\n"
        // becomes "Rock & Pop".
        if (description.substr(i, 5) == "&amp;") {
            result += '&';
            i += 4;
            continue;
        }
        result += c;
    }
    return result;
}

void TStationList::Refresh() {
    // Navigator clicks that jump several levels up are served one GoBack per rebuild.
    if (FGoBackCount > 0) {
        // Each GoBack causes another rebuild and so another Refresh, which takes the next step;
        // only the Refresh that finds the count at zero redraws the rows.
        --FGoBackCount;
        FBrowser.GoBack();
        return;
    }
    FView.ShowStationRows(FStationsString, Rows());
    const std::string selected = FBrowser.Selected();
    // A non-empty selection names the level just entered and is pushed onto the bar; an empty one
    // leaves the bar as it was trimmed before the move.
    if (selected == "Root") {
        // The root level starts the navigator afresh, whoever asked for it.
        FView.NavigatorGoBack(-1);
        if (FOptions.RootInBar) {
            FView.NavigatorAdd(FRootString);
        }
    } else if (!selected.empty()) {
        FView.NavigatorAdd(selected);
    }
    FView.ShowLevel(FBrowser.IsRoot());
}

std::vector<TStationRow> TStationList::Rows() const {
    std::vector<TStationRow> rows;
    auto list = FBrowser.LockList();
    // Local entries are tagged with their index in the browser's list and online ones from
    // kOnlineTagBase on, so the tag alone tells SelectOnline which list a row came from (the
    // second online station gets 16777217).
    rows.reserve(list.Items.size() + FOnlineStations.size());
    for (std::size_t i = 0; i < list.Items.size(); ++i) {
        const TNetworkItem& item = *list.Items[i];
        TStationRow row;
        row.Title = item.Caption;
        row.IsFolder = item.ItemType == TItemType::itDir;
        if (!row.IsFolder) {
            row.Detail = DetailText(item.Description);
            // A failing station reads "Not answering · description", or just "Not answering"
            // without a description; folders get neither detail nor mark.
            if (FHealth != nullptr && FHealth->IsFailing(item.Url)) {
                row.Detail = std::string(kFailingDetail) +
                             (row.Detail.empty() ? std::string() : " · " + row.Detail);
            }
            row.ThumbNail = item.ThumbNail;
        }
        row.Tag = static_cast<int>(i);
        rows.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < FOnlineStations.size(); ++i) {
        const TDirectoryStation& station = FOnlineStations[i];
        TStationRow row;
        row.Title = station.Name;
        row.Detail = std::string(kOnlineDetail);
        // The bitrate shows only with a codec, e.g. "Community directory · MP3 128 kbit/s · rock";
        // the tags are cut to 80 bytes before clean-up.
        if (!station.Codec.empty()) {
            row.Detail += " · " + station.Codec;
            if (station.Bitrate > 0) {
                row.Detail += " " + std::to_string(station.Bitrate) + " kbit/s";
            }
        }
        if (!station.Tags.empty()) {
            row.Detail += " · " + DetailText(station.Tags.substr(0, 80));
        }
        row.ThumbNail = station.Favicon;
        row.Tag = kOnlineTagBase + static_cast<int>(i);
        rows.push_back(std::move(row));
    }
    return rows;
}

void TStationList::RefreshRows() {
    FView.ShowStationRows(FStationsString, Rows());
}

void TStationList::EnableOnlineSearch(TIniFile& ini,
                                      std::function<void(const TDirectoryStation&)> onChosen,
                                      int debounceMs) {
    FOnOnlineChosen = std::move(onChosen);
    FOnline = std::make_unique<TDirectorySearch>(
        ini,
        [this](const std::string& phrase, std::vector<TDirectoryStation> stations) {
            OnlineResults(phrase, std::move(stations));
        },
        debounceMs);
}

void TStationList::LeaveOnlineSearch() {
    // With the phrase cleared, any result still on its way fails the phrase check in
    // OnlineResults.
    FOnlinePhrase.clear();
    FOnlineStations.clear();
    if (FOnline) {
        FOnline->Cancel();
    }
}

void TStationList::OnlineResults(const std::string& phrase,
                                 std::vector<TDirectoryStation> stations) {
    // Results for a phrase no longer asked for are dropped, and an empty answer while nothing is
    // shown needs no redraw.
    if (phrase != FOnlinePhrase || (stations.empty() && FOnlineStations.empty())) {
        return;
    }
    // A station the local directory lists already is not repeated.
    {
        // The lock is released when this block closes, before Rows takes it again.
        auto list = FBrowser.LockList();
        std::erase_if(stations, [&](const TDirectoryStation& station) {
            for (const auto& item : list.Items) {
                if (item->Url == station.Url) {
                    return true;
                }
            }
            return false;
        });
    }
    FOnlineStations = std::move(stations);
    FView.ShowStationRows(FStationsString, Rows());
}

bool TStationList::SelectOnline(int tag) {
    // Tags below the base are local indices left to the caller. A stale online tag past the
    // results still returns true, so it never reaches the browser as a local index.
    if (tag < kOnlineTagBase) {
        return false;
    }
    const auto index = static_cast<std::size_t>(tag - kOnlineTagBase);
    if (index >= FOnlineStations.size()) {
        return true;
    }
    // A copy, so the item built below does not depend on FOnlineStations while onChosen runs.
    const TDirectoryStation station = FOnlineStations[index];
    if (FOnOnlineChosen) {
        FOnOnlineChosen(station);
    }
    TNetworkItem item;
    item.Caption = station.Name;
    item.Url = station.Url;
    item.ThumbNail = station.Favicon;
    item.Description = std::string(kOnlineDetail);
    FBrowser.SelectItem(item);
    return true;
}

bool TStationList::RowClicked(int tag, std::uint64_t nowMs) {
    if (!FClicks.Accept(nowMs)) {
        return false;
    }
    if (!SelectOnline(tag)) {
        FBrowser.Select(tag);
    }
    return true;
}

void TStationList::RowActivated(int tag) {
    if (!SelectOnline(tag)) {
        FBrowser.Select(tag);
    }
}

void TStationList::GoUp() {
    if (FBrowser.IsRoot()) {
        return;
    }
    // The last navigator item is dropped by keeping NavigatorCount() - 2 as the last index: 3
    // items keep 2.
    LeaveOnlineSearch();
    // The bar loses the level we leave; the rebuild does not push anything for GoBack.
    FView.NavigatorGoBack(FView.NavigatorCount() - 2);
    FBrowser.GoBack();
}

void TStationList::NavigatorClicked(int position) {
    LeaveOnlineSearch();
    // Position 0, or any position on a bar without a root item, starts over: empty bar and
    // Select(-1).
    if (position <= 0 || !FOptions.RootInBar) {
        FView.NavigatorGoBack(-1);
        FBrowser.Select(-1);
        return;
    }
    // These are the GoBacks still owed after the one below. With 4 items and a click on position
    // 1, the count is 1 and the bar keeps 2 items; one GoBack runs here and one on the next
    // rebuild. A click on the last item gives -1 and moves nothing.
    FGoBackCount = FView.NavigatorCount() - position - 2;
    FView.NavigatorGoBack(position);
    if (FGoBackCount >= 0) {
        FBrowser.GoBack();
    }
}

void TStationList::SearchChanged(std::string_view text) {
    // Each change drops the earlier online results; a new online search starts only when it is
    // enabled and the text is not empty.
    LeaveOnlineSearch();
    if (FOnline && !text.empty()) {
        FOnlinePhrase = std::string(text);
        FOnline->Start(FOnlinePhrase);
    }
    if (text.empty()) {
        FView.NavigatorGoBack(-1);
        FBrowser.Select(-1);
    } else {
        // Keep the root item so that a click on it leaves the search.
        FView.NavigatorGoBack(0);
        FBrowser.Search(text, true);
    }
}

void TStationList::Search(std::string_view text) {
    // Unlike SearchChanged, the navigator stays as it is and an empty text does nothing.
    if (!text.empty()) {
        FBrowser.Search(text, true);
    }
}

std::optional<TShownStations> ShownStations(const std::vector<TNetworkItem>& items, int entry) {
    TShownStations shown;
    bool found = false;
    // Index counts stations only: with items [folder, A, B] and entry 2, B gets Index 1. An entry
    // on a folder or out of range gives nullopt.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].ItemType == TItemType::itDir) {
            continue;
        }
        if (static_cast<int>(i) == entry) {
            shown.Index = shown.Stations.size();
            found = true;
        }
        shown.Stations.push_back(
            TFavorite{items[i].Caption, items[i].Description, items[i].Url, items[i].ThumbNail});
    }
    if (!found) {
        return std::nullopt;
    }
    return shown;
}

std::optional<TShownStations> ShownFavorites(const TFavoriteList& source, int tag) {
    if (tag < 0 || static_cast<std::size_t>(tag) >= source.size()) {
        return std::nullopt;
    }
    TShownStations shown;
    // Walked from the end so the newest (last) entry comes first; tag t ends at Index size - 1 -
    // t, so 3 favourites and tag 0 give Index 2.
    for (std::size_t i = source.size(); i-- > 0;) {
        if (static_cast<int>(i) == tag) {
            shown.Index = shown.Stations.size();
        }
        shown.Stations.push_back(*source[i]);
    }
    return shown;
}

std::vector<TStationRow> FavoriteRows(const TFavoriteList& source) {
    std::vector<TStationRow> rows;
    rows.reserve(source.size());
    // Same newest-first order as ShownFavorites, and each Tag is the source index, so a row's Tag
    // goes to ShownFavorites unchanged.
    for (std::size_t i = source.size(); i-- > 0;) {
        TStationRow row;
        row.Title = source[i]->Name;
        row.Detail = TStationList::DetailText(source[i]->Description);
        row.ThumbNail = source[i]->ThumbNail;
        row.Tag = static_cast<int>(i);
        rows.push_back(std::move(row));
    }
    return rows;
}

TStationBrowser::TStationBrowser(std::shared_ptr<const TTreeSnapshots> tree, IStationListView& view,
                                 TStationListOptions options)
    : FNetwork(std::make_unique<TDBPlaylist>()),
      FList(std::make_unique<TStationList>(*FNetwork, view, options)) {
    FNetwork->SetSource(std::move(tree));
    FNetwork->SetOnUpdateEvent([this](TNetworkStreams*) { FList->Refresh(); });
    // Runs on the UI thread under the browser's lock; Items takes only the list's own lock.
    FNetwork->SetOnSelectStream([this](TNetworkStreams*, int item, const std::string& url,
                                       const std::string& station, const std::string& description,
                                       const std::string& thumbNail, TItemType itemType,
                                       std::int32_t frequency) {
        if (!FOnStation) {
            return;
        }
        TNetworkItem chosen;
        chosen.Url = url;
        chosen.Caption = station;
        chosen.Description = description;
        chosen.ThumbNail = thumbNail;
        chosen.ItemType = itemType;
        chosen.Frequency = frequency;
        const auto shown = ShownStations(FNetwork->Items(), item);
        // The handler is copied so it stays alive if it replaces FOnStation. An entry that is no
        // station of the list still plays, with an empty list at Index 0.
        const TOnStation handler = FOnStation;
        handler(chosen, shown ? *shown : TShownStations{{}, 0});
    });
}

TStationBrowser::~TStationBrowser() {
    // The browser goes first, so its update event cannot reach a list already destroyed.
    FNetwork.reset();
    FList.reset();
}

void TStationBrowser::SetSource(std::shared_ptr<const TTreeSnapshots> tree) {
    FNetwork->SetSource(std::move(tree));
}

void TStationBrowser::SetShoutcastHost(std::string host) {
    FNetwork->SetShoutcastHost(std::move(host));
}

void TStationBrowser::ShowRoot() {
    FList->NavigatorClicked(0);
}
