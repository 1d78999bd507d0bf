#include "visuals/UBeatDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Keeps the likelihood finite when the history is perfectly flat (silence).
constexpr float kDeviationFloor = 0.01F;
// Magnitudes are about 0..1; levels are compared in byte-like units.
constexpr float kLevelScale = 255.0F;

// Compares value with a full history, then makes room for it; the caller pushes it.
float Likelihood(THistory& history, float value) {
    float likelihood = 0.0F;
    if (history.Full()) {
        const float mean = HistoryMean(history);
        const float deviation = HistoryDeviation(history);
        likelihood = std::fabs(value - mean) / (deviation + kDeviationFloor);
        history.Shift();
    }
    return likelihood;
}

} // namespace

void THistory::Push(float value) {
    if (Data.empty()) {
        return;
    }
    Len = std::min(Len + 1, static_cast<std::int32_t>(Data.size()));
    Data[static_cast<std::size_t>(Len - 1)] = value;
}

void THistory::Shift() {
    if (Len <= 0) {
        return;
    }
    for (std::int32_t i = 1; i < Len; ++i) {
        Data[static_cast<std::size_t>(i - 1)] = Data[static_cast<std::size_t>(i)];
    }
    Data[static_cast<std::size_t>(Len - 1)] = 0.0F;
    --Len;
}

float HistoryMean(const THistory& history) {
    if (history.Len <= 0) {
        return 0.0F;
    }
    float sum = 0.0F;
    for (std::int32_t i = 0; i < history.Len; ++i) {
        sum += history.Data[static_cast<std::size_t>(i)];
    }
    return sum / static_cast<float>(history.Len);
}

float HistoryDeviation(const THistory& history) {
    if (history.Len <= 0) {
        return 0.0F;
    }
    const float mean = HistoryMean(history);
    float sum = 0.0F;
    for (std::int32_t i = 0; i < history.Len; ++i) {
        const float d = history.Data[static_cast<std::size_t>(i)] - mean;
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<float>(history.Len));
}

TBeatDetector::TBeatDetector()
    : bandLikelihood(static_cast<std::size_t>(bands), 0.0F), levelHistory(integration),
      bandHistory(static_cast<std::size_t>(bands), THistory(integration)) {}

void TBeatDetector::process(std::span<const float> pSamples) {
    constexpr std::int32_t n = kSpectrumBins;
    const auto sample = [&](std::int32_t k) {
        const auto index = static_cast<std::size_t>(k);
        return index < pSamples.size() && std::isfinite(pSamples[index]) ? pSamples[index] : 0.0F;
    };

    // Low bins weigh up to twice as much as high ones.
    float level = 0.0F;
    for (std::int32_t k = 0; k < n; ++k) {
        level += kLevelScale * sample(k) * (2.0F - static_cast<float>(k) / static_cast<float>(n));
    }
    level /= static_cast<float>(n);
    beatLikelihood = Likelihood(levelHistory, level);
    levelHistory.Push(level);

    // The last n mod bands bins belong to no band.
    const std::int32_t width = n / bands;
    for (std::int32_t b = 0; b < bands; ++b) {
        float energy = 0.0F;
        for (std::int32_t k = 0; k < width; ++k) {
            energy += kLevelScale * sample(b * width + k) / static_cast<float>(width);
        }
        THistory& history = bandHistory[static_cast<std::size_t>(b)];
        bandLikelihood[static_cast<std::size_t>(b)] = Likelihood(history, energy);
        history.Push(energy);
    }
}
