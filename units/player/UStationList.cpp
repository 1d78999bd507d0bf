#include "player/UStationList.h"

#include "directory/UNetworkStreams.h"

TStationList::TStationList(TNetworkStreams& browser, IStationListView& view)
    : FBrowser(browser), FView(view) {}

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
        --FGoBackCount;
        FBrowser.GoBack();
        return;
    }
    std::vector<TStationRow> rows;
    {
        auto list = FBrowser.LockList();
        rows.reserve(list.Items.size());
        for (std::size_t i = 0; i < list.Items.size(); ++i) {
            const TNetworkItem& item = *list.Items[i];
            TStationRow row;
            row.Title = item.Caption;
            row.IsFolder = item.ItemType == TItemType::itDir;
            if (!row.IsFolder) {
                row.Detail = DetailText(item.Description);
            }
            row.Tag = static_cast<int>(i);
            rows.push_back(std::move(row));
        }
    }
    FView.ShowStationRows(FStationsString, rows);
    const std::string selected = FBrowser.Selected();
    if (!selected.empty()) {
        FView.NavigatorAdd(selected == "Root" ? FRootString : selected);
    }
}

bool TStationList::RowClicked(int tag, std::uint64_t nowMs) {
    if (FHasClicked && nowMs - FLastTick < kClickFilterMs) {
        return false;
    }
    FHasClicked = true;
    FLastTick = nowMs;
    FBrowser.Select(tag);
    return true;
}

void TStationList::RowActivated(int tag) {
    FBrowser.Select(tag);
}

void TStationList::GoUp() {
    if (FBrowser.IsRoot()) {
        return;
    }
    // The bar loses the level we leave; the rebuild does not push anything for GoBack.
    FView.NavigatorGoBack(FView.NavigatorCount() - 2);
    FBrowser.GoBack();
}

void TStationList::NavigatorClicked(int position) {
    if (position <= 0) {
        FView.NavigatorGoBack(-1);
        FBrowser.Select(-1);
        return;
    }
    FGoBackCount = FView.NavigatorCount() - position - 2;
    FView.NavigatorGoBack(position);
    if (FGoBackCount >= 0) {
        FBrowser.GoBack();
    }
}

void TStationList::SearchChanged(std::string_view text) {
    if (text.empty()) {
        FView.NavigatorGoBack(-1);
        FBrowser.Select(-1);
    } else {
        // Keep the root item so that a click on it leaves the search.
        FView.NavigatorGoBack(0);
        FBrowser.Search(text);
    }
}
