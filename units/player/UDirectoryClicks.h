#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/UIniFile.h"
#include "core/ULifetime.h"
#include "directory/UTreeSnapshots.h"

// Play reports to the community directory: each open of a station that came from it (a station
// of the directory's tree, or an online search result remembered with Remember) is reported once,
// as the directory asks of its clients, unless Services/ReportClicks or Services/OnlineDirectory
// is off. UI thread; the report itself runs on a background task.
class TDirectoryClicks {
public:
    // tree: the station tree shown now (may be null).
    TDirectoryClicks(TIniFile& ini, std::function<TTreeSnapshot()> tree);
    ~TDirectoryClicks();
    TDirectoryClicks(const TDirectoryClicks&) = delete;
    TDirectoryClicks& operator=(const TDirectoryClicks&) = delete;

    // A station not in the tree (an online search result) and its directory identifier.
    void Remember(const std::string& url, const std::string& uuid);
    // The station at url opened and plays: reports it when it came from the directory. True
    // when a report started.
    bool StationOpened(const std::string& url);
    // The directory identifier of the station at url; empty when it is not a directory station.
    [[nodiscard]] std::string UuidOf(const std::string& url) const;
    // Reports that reached a server (for tests and traces).
    [[nodiscard]] std::size_t Reported() const { return *FReported; }

private:
    TIniFile& FIni;
    std::function<TTreeSnapshot()> FTree;
    std::unordered_map<std::string, std::string> FRemembered;
    std::shared_ptr<std::size_t> FReported = std::make_shared<std::size_t>(0);
    // Last: ends first, so a finished report never reaches a half-destroyed object.
    TLifetime FLifetime;
};

// Which stations failed to open several times in a row, so the lists can mark them. An open that
// plays clears the count. UI thread.
class TStationHealth {
public:
    static constexpr int kFailuresToMark = 3;
    static constexpr std::size_t kMaxTracked = 10000;

    void Opened(const std::string& url) { FFailures.erase(url); }
    // True when this failure is the one that marks the station.
    bool Failed(const std::string& url) {
        if (FFailures.size() >= kMaxTracked && !FFailures.contains(url)) {
            FFailures.clear();
        }
        return ++FFailures[url] == kFailuresToMark;
    }
    [[nodiscard]] bool IsFailing(const std::string& url) const {
        const auto it = FFailures.find(url);
        return it != FFailures.end() && it->second >= kFailuresToMark;
    }

private:
    std::unordered_map<std::string, int> FFailures;
};
