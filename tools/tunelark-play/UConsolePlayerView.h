#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "player/UPlaybackController.h"

// The player's view as lines on a console: what the window's two labels show, printed when it
// changes. The first label as "station: NAME" when it shows the station, "artist: A" when it
// shows the artist of a split title; the second as "title: T" when not empty; "Buffer N%" while
// opening, at most twice a second. Labels of an open under way or of a failed open are not
// printed: the program reports a failure itself.
//
// UI thread only (the thread that pumps the program's TQueuedUiThread).
class TConsolePlayerView final : public IPlayerView {
public:
    explicit TConsolePlayerView(std::FILE* out) : FOut(out) {}

    // The controller whose state decides what the labels mean; set once, right after it is made.
    void Watch(const TPlaybackController& controller) { FController = &controller; }

    void SetStationLabel(const std::string& text) override { FStation = text; }
    void SetTitleLabel(const std::string& text) override;
    [[nodiscard]] std::string StationLabel() const override { return FStation; }
    [[nodiscard]] std::string TitleLabel() const override { return FTitle; }
    void UpdatePlayerView() override;
    void ShowStationLogo(const TStationLogo&) override {}
    void ClearBackground() override {}
    void SetRecordEnabled(bool) override {}
    [[nodiscard]] bool StationListEnabled() const override { return true; }
    void HistoryChanged() override {}
    void ShowVolume(float) override {}
    void StartSleepTimer(std::uint32_t) override {}
    void StopSleepTimer() override {}

private:
    void Print(const char* label, const std::string& text);

    std::FILE* FOut;
    const TPlaybackController* FController = nullptr;
    std::string FStation;
    std::string FTitle;
    // What was printed last, so that a repeated view update prints nothing.
    std::string FShownStation;
    std::string FShownTitle;
    std::string FShownBuffer;
    std::chrono::steady_clock::time_point FBufferShownAt;
};
