/*
 * Runs at most one online directory search at a time, on a jthread it owns. Start cancels the
 * previous worker, reads the directory settings and launches a worker that waits out the debounce,
 * queries the directory and hands the stations to the lifetime token, which calls back with them.
 * Every Cancel bumps FGeneration, and the callback delivers only while its captured generation is
 * still the current one.
 */
#include "player/UDirectorySearch.h"

#include <chrono>
#include <utility>

#include "directory/UDirectoryService.h"

TDirectorySearch::TDirectorySearch(TIniFile& ini, TOnResults onResults, int debounceMs)
    : FIni(ini), FOnResults(std::move(onResults)), FDebounceMs(debounceMs) {}

TDirectorySearch::~TDirectorySearch() {
    Cancel();
    FLifetime.End();
}

void TDirectorySearch::Cancel() {
    // Bumped before the join, so a result the old worker has already posted carries a stale
    // generation and is dropped.
    ++FGeneration;
    if (FWorker.joinable()) {
        // Ends the wait or the download within about 50 ms.
        FWorker.request_stop();
        FWorker.join();
    }
}

void TDirectorySearch::Start(const std::string& phrase) {
    Cancel();
    const TDirectorySettings settings = ReadDirectorySettings(FIni);
    if (phrase.empty() || !settings.Enabled) {
        return;
    }
    const std::uint64_t generation = FGeneration;
    FWorker = std::jthread([this, settings, phrase, generation, token = FLifetime.Token(),
                            debounce = FDebounceMs](std::stop_token stop) {
        try {
            std::mutex lock;
            std::condition_variable_any wake;
            std::unique_lock guard(lock);
            // The pause in typing: the next key stops this wait.
            if (wake.wait_for(guard, stop, std::chrono::milliseconds(debounce),
                              [] { return false; }) ||
                stop.stop_requested()) {
                return;
            }
            guard.unlock();
            std::vector<TDirectoryStation> found =
                SearchDirectory(DirectoryBaseUrls(settings), phrase, stop);
            if (stop.stop_requested()) {
                return;
            }
            token.PostValue(std::move(found),
                            [this, generation, phrase](std::vector<TDirectoryStation> stations) {
                                if (generation == FGeneration && FOnResults) {
                                    FOnResults(phrase, std::move(stations));
                                }
                            });
        } catch (...) {
            // A failed online search leaves the local results as they are.
        }
    });
}
