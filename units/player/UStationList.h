#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNetworkStreams;

// One row of the main window's station list; Tag is the entry's index in the browser's list.
struct TStationRow {
    std::string Title;
    std::string Detail; // the station's description, one line; empty for folders
    bool IsFolder = false;
    int Tag = 0;
};

// What the main window shows of the directory. UI thread.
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
};

// The station-list side of the main window, without widgets: refreshes the list after each
// rebuild of the browser, keeps the breadcrumb bar in step, filters double clicks and turns
// keys and the search box into browser requests. UI thread only.
class TStationList {
public:
    static constexpr std::uint64_t kClickFilterMs = 500;

    TStationList(TNetworkStreams& browser, IStationListView& view);

    // Localised texts: the list header ("Stations") and the bar's root item ("Root").
    void SetTexts(std::string stations, std::string root);

    // The browser's update event.
    void Refresh();
    // A click on a row; nowMs is a monotonic clock in milliseconds. Returns false when the click
    // came too soon after the last accepted one and was ignored.
    bool RowClicked(int tag, std::uint64_t nowMs);
    // Enter on the highlighted row: selects it without the click filter.
    void RowActivated(int tag);
    // Backspace: one level up.
    void GoUp();
    // A click on breadcrumb item position.
    void NavigatorClicked(int position);
    // The search box text changed: an empty text shows the root.
    void SearchChanged(std::string_view text);

    // Description as shown: CR and LF removed, "&amp;" shown as "&".
    [[nodiscard]] static std::string DetailText(std::string_view description);

private:
    TNetworkStreams& FBrowser;
    IStationListView& FView;
    std::string FStationsString = "Stations";
    std::string FRootString = "Root";
    int FGoBackCount = 0;
    std::uint64_t FLastTick = 0;
    bool FHasClicked = false;
};
