#pragma once

#include <algorithm>
#include <cstdint>

// The volume of one channel: a target (set, or the end of a slide) and the gain applied now.
// The gain follows a slide with a fixed step per frame; otherwise it ramps to a new target in
// 10 ms so that a volume change does not click. Not thread-safe: the channel's control lock
// guards it (API threads set and slide, the output thread steps).
class TVolumeRamp {
public:
    explicit TVolumeRamp(std::uint32_t rate)
        : FRate(rate), FRampStep(1.0F / (static_cast<float>(rate) * 0.01F)) {}

    // volume 0..1 (clamped). While silent the gain jumps there: no ramp is needed.
    void Set(float volume, bool playing);
    // Slides to `target` (0..1) over timeMs; a target at or below kSlideVolumeFree slides to
    // silence and marks the channel to be freed at the end (FreesAtEnd).
    void Slide(float target, std::uint32_t timeMs);
    // Ends a slide where it is.
    void Halt() { FSlideStep = 0.0F; }
    [[nodiscard]] bool FreesAtEnd() const { return FSlideFree; }
    [[nodiscard]] bool IsSliding() const { return FSlideStep != 0.0F; }
    [[nodiscard]] float Gain() const { return FGain; }

    // Output thread: the gain for the next frame; sets slideDone when a slide reaches its end.
    float Next(bool& slideDone) {
        if (FSlideStep != 0.0F) {
            FGain += FSlideStep;
            if ((FSlideStep > 0 && FGain >= FVolume) || (FSlideStep < 0 && FGain <= FVolume)) {
                FGain = FVolume;
                FSlideStep = 0.0F;
                slideDone = true;
            }
        } else if (FGain != FVolume) {
            FGain = FGain < FVolume ? std::min(FGain + FRampStep, FVolume)
                                    : std::max(FGain - FRampStep, FVolume);
        }
        return FGain;
    }

private:
    std::uint32_t FRate;     // Hz
    float FRampStep;         // per frame: 10 ms to full swing
    float FVolume = 1.0F;    // target volume (set or slide target)
    float FGain = 1.0F;      // volume applied now (ramps toward FVolume)
    float FSlideStep = 0.0F; // per frame, 0 = no slide
    bool FSlideFree = false; // free the channel when the slide ends
};
