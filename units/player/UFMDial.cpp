/*
 * Keeps the FM dial's geometry and needle as plain numbers for a widget to paint. Resize derives
 * the scale width, the start inset and the pixels per MHz, and Scroll turns the needle frequency
 * into FXOffset; PositionOf and FrequencyAt convert with those same values, so they depend on
 * Resize having run. A drag moves FXOffset and FFrequency directly, and MouseUp restores the saved
 * frequency.
 */
#include "player/UFMDial.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void TFMDial::Resize(double width, double height) {
    FWidth = width;
    FHeight = height;
    // The scale is at least ten heights wide. Example: 200 by 30 gives a 300-wide scale, a start
    // inset of 300/13 ≈ 23.08 and a step of (300 − 46.15)/22 ≈ 11.54 per MHz.
    FScalerWidth = std::max(width, 10 * height);
    FFrequencyStartPos = FScalerWidth / 13;
    FFrequencyStep = (FScalerWidth - 2 * FFrequencyStartPos) / (kLastMHz - kFirstMHz);
    Scroll();
}

void TFMDial::Scroll() {
    if (FFrequency != 0) {
        // Puts the needle frequency at the control's middle: at 100 MHz with the sizes above, 14 ×
        // 11.54 + 23.08 − 100 ≈ 84.6, and PositionOf(100) then gives 100.
        FXOffset =
            (FFrequency / 1e6 - kFirstMHz) * FFrequencyStep + FFrequencyStartPos - FWidth / 2;
    } else {
        // With no frequency yet, the 86 MHz mark lands at x = 0.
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
    if (hz < kFirstMHz * 1e6 || hz > kLastMHz * 1e6) {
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
    // Before Resize the step is 0, and dividing by it would not give a frequency.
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
    if (!FMouseDown) {
        return std::nullopt;
    }
    FMouseDown = false;
    const auto station = Nearest(std::max(0, FrequencyAt(x)));
    // Back on what plays: a tune that follows moves the needle through SetFrequency.
    FFrequency = FOldFrequency;
    Scroll();
    if (station && static_cast<std::uint32_t>(station->frequency) != FOldFrequency) {
        return station;
    }
    return std::nullopt;
}

std::vector<TDialLabel> TFMDial::Labels(const std::function<double(const std::string&)>& textWidth,
                                        double gap) const {
    std::vector<TDialLabel> labels;
    std::optional<std::int32_t> current;
    if (FMouseDown) {
        // While dragging, the label marked current is the station a release would tune to, not the
        // raw needle frequency.
        if (const auto nearest = Nearest(static_cast<std::int32_t>(FFrequency))) {
            current = nearest->frequency;
        }
    } else if (FFrequency != 0) {
        current = static_cast<std::int32_t>(FFrequency);
    }
    std::vector<const TRadioItem*> sorted;
    for (const auto& item : FList) {
        sorted.push_back(&item);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const TRadioItem* a, const TRadioItem* b) {
        return a->frequency < b->frequency;
    });
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // Two stations on one frequency get one mark, named by the first in stable order.
        if (i > 0 && sorted[i]->frequency == sorted[i - 1]->frequency) {
            continue;
        }
        const double x = PositionOf(sorted[i]->frequency / 1e6);
        if (x < 0 || x > FWidth) {
            continue;
        }
        TDialLabel label;
        label.X = x;
        label.Name = sorted[i]->Name;
        label.Current = current && *current == sorted[i]->frequency;
        labels.push_back(std::move(label));
    }
    const bool currentListed =
        std::any_of(labels.begin(), labels.end(), [](const TDialLabel& l) { return l.Current; });
    if (!currentListed && !FMouseDown && !FStationName.empty()) {
        TDialLabel label;
        label.X = FWidth / 2;
        label.Name = FStationName;
        label.Current = true;
        label.Marked = false;
        labels.push_back(std::move(label));
    }
    // Placed names as [left, right] spans.
    std::vector<std::pair<double, double>> placed;
    // A name is shown only whole inside the control and at least gap away from every name placed
    // before; current ones go first, so they win any overlap.
    const auto place = [&](TDialLabel& label) {
        const double width = textWidth(label.Name);
        double left = label.X - width / 2;
        if (label.Current) {
            // The station the needle is on is named even at the edge.
            left = std::clamp(left, 0.0, std::max(0.0, FWidth - width));
        }
        const double right = left + width;
        if (left < 0 || right > FWidth) {
            return;
        }
        for (const auto& [l, r] : placed) {
            if (left < r + gap && right + gap > l) {
                return;
            }
        }
        placed.emplace_back(left, right);
        label.Left = left;
        label.Shown = true;
    };
    for (auto& label : labels) {
        if (label.Current) {
            place(label);
        }
    }
    for (auto& label : labels) {
        if (!label.Current) {
            place(label);
        }
    }
    return labels;
}
