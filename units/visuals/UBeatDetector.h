#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Beat detection on the spectrum: how far this frame's overall level and the energy of each of
// ten frequency bands stand out from the ten frames before. Owned by the fluid visual and called
// only on the render thread, once a frame; no locks.

using TFloatArray = std::vector<float>;

// The last values of one quantity, oldest first. Data has a fixed length; Len entries are used.
struct THistory {
    TFloatArray Data;
    std::int32_t Len = 0;

    explicit THistory(std::int32_t length = 0) : Data(static_cast<std::size_t>(length), 0.0F) {}
    // Appends value; when full, overwrites the newest entry (callers Shift first).
    void Push(float value);
    // Drops the oldest entry.
    void Shift();
    [[nodiscard]] bool Full() const { return Len == static_cast<std::int32_t>(Data.size()); }
};

// Mean and population deviation of the entries in use (0 when there are none).
[[nodiscard]] float HistoryMean(const THistory& history);
[[nodiscard]] float HistoryDeviation(const THistory& history);

class TBeatDetector {
public:
    // Magnitudes per frame that process reads.
    static constexpr std::int32_t kSpectrumBins = 1024;

    TBeatDetector();

    // One frame of kSpectrumBins magnitudes (missing ones count as 0, extra ones are ignored).
    // The first ten frames only fill the histories; the likelihoods stay 0 until then.
    void process(std::span<const float> pSamples);

    // Frames of history each frame is compared with, and the frequency bands.
    const std::int32_t integration = 10;
    const std::int32_t bands = 10;
    // How far each band's energy stands out: |E − mean| / (deviation + 0.01).
    TFloatArray bandLikelihood;
    THistory levelHistory;
    std::vector<THistory> bandHistory;
    // How far the overall level stands out, in the same measure.
    float beatLikelihood = 0.0F;
};
