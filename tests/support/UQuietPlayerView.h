#pragma once

#include <cstdint>
#include <string>

#include "player/UPlaybackController.h"

// A player view without widgets for tests and benchmarks: it keeps the two labels and whether
// recording was offered, and ignores everything else. UI thread, like any IPlayerView.
class TQuietPlayerView : public IPlayerView {
public:
    void SetStationLabel(const std::string& text) override { Station = text; }
    void SetTitleLabel(const std::string& text) override { Title = text; }
    [[nodiscard]] std::string StationLabel() const override { return Station; }
    [[nodiscard]] std::string TitleLabel() const override { return Title; }
    void UpdatePlayerView() override {}
    void ShowStationLogo(const TStationLogo& /*logo*/) override {}
    void ClearBackground() override {}
    void SetRecordEnabled(bool enabled) override { RecordEnabled = enabled; }
    [[nodiscard]] bool StationListEnabled() const override { return true; }
    void HistoryChanged() override {}
    void ShowVolume(float /*volume*/) override {}
    void StartSleepTimer(std::uint32_t /*intervalMs*/) override {}
    void StopSleepTimer() override {}

    std::string Station;
    std::string Title;
    bool RecordEnabled = false;
};
