#include "player/UFMDial.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void TFMDial::Resize(double width, double height) {
    FWidth = width;
    FHeight = height;
    FScalerWidth = std::max(width, 10 * height);
    FFrequencyStartPos = FScalerWidth / 13;
    FFrequencyStep = (FScalerWidth - 2 * FFrequencyStartPos) / (kLastMHz - kFirstMHz);
    Scroll();
}

void TFMDial::Scroll() {
    if (FFrequency != 0) {
        FXOffset =
            (FFrequency / 1e6 - kFirstMHz) * FFrequencyStep + FFrequencyStartPos - FWidth / 2;
    } else {
        FXOffset = FFrequencyStartPos;
    }
}

bool TFMDial::SetFrequency(std::uint32_t hz) {
    if (hz == FFrequency) {
        return false;
    }
    FFrequency = hz;
    Scroll();
    return true;
}

bool TFMDial::Add(const std::string& station, std::int32_t hz) {
    if (hz == 0) {
        return false;
    }
    FList.push_back(TRadioItem{hz, station});
    return true;
}

void TFMDial::SortList() {
    std::stable_sort(FList.begin(), FList.end(), [](const TRadioItem& a, const TRadioItem& b) {
        return a.frequency < b.frequency;
    });
}

double TFMDial::PositionOf(double mhz) const {
    return (mhz - kFirstMHz) * FFrequencyStep + FFrequencyStartPos - FXOffset;
}

std::int32_t TFMDial::FrequencyAt(double x) const {
    if (FFrequencyStep <= 0) {
        return 0;
    }
    return static_cast<std::int32_t>(
        std::trunc(((x + FXOffset - FFrequencyStartPos) / FFrequencyStep + kFirstMHz) * 1e6));
}

std::optional<TRadioItem> TFMDial::Nearest(std::int32_t hz) const {
    std::optional<TRadioItem> best;
    std::int64_t bestDistance = 1000;
    for (const auto& item : FList) {
        const std::int64_t distance =
            std::llabs(static_cast<std::int64_t>(hz) - item.frequency) / 100000;
        if (distance == 0) {
            return item;
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = item;
        }
    }
    return best;
}

void TFMDial::MouseDown(double x) {
    if (FList.empty()) {
        return;
    }
    FMouseDown = true;
    FOldFrequency = FFrequency;
    FDragOffset = x;
    FDragStartXOffset = FXOffset;
}

void TFMDial::MouseMove(double x) {
    if (!FMouseDown) {
        return;
    }
    // Relative to where the drag began, so repeated move events do not add up.
    FXOffset = std::clamp(FDragStartXOffset - (x - FDragOffset), 0.0,
                          std::max(0.0, FScalerWidth - FWidth));
    FFrequency = static_cast<std::uint32_t>(std::max(0, FrequencyAt(x)));
}

std::optional<TRadioItem> TFMDial::MouseUp(double x) {
    if (FList.empty()) {
        return std::nullopt;
    }
    FMouseDown = false;
    FFrequency = static_cast<std::uint32_t>(std::max(0, FrequencyAt(x)));
    const auto station = Nearest(static_cast<std::int32_t>(FFrequency));
    if (station && static_cast<std::uint32_t>(station->frequency) != FOldFrequency) {
        return station;
    }
    return std::nullopt;
}
