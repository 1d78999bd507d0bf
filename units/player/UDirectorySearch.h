#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/UIniFile.h"
#include "core/ULifetime.h"
#include "directory/UDirectoryReply.h"

// The online half of the search box: a phrase typed is sent to the community directory once
// typing pauses for kDebounceMs; the next key stops a search waiting or running. Results reach
// onResults on the UI thread (through IUiThread), only for the newest phrase. Nothing is sent
// while the directory is switched off or no server is known: the search then stays local, without
// an error. UI thread, but for the worker it owns.
class TDirectorySearch {
public:
    static constexpr int kDebounceMs = 350;

    using TOnResults =
        std::function<void(const std::string& phrase, std::vector<TDirectoryStation> stations)>;

    TDirectorySearch(TIniFile& ini, TOnResults onResults, int debounceMs = kDebounceMs);
    ~TDirectorySearch();
    TDirectorySearch(const TDirectorySearch&) = delete;
    TDirectorySearch& operator=(const TDirectorySearch&) = delete;

    // Stops the search before and starts one for phrase (an empty phrase only stops).
    void Start(const std::string& phrase);
    void Cancel();

private:
    TIniFile& FIni;
    TOnResults FOnResults;
    int FDebounceMs;
    std::uint64_t FGeneration = 0;
    std::jthread FWorker;
    // Last: ends first, so a late result never reaches a half-destroyed object.
    TLifetime FLifetime;
};
