#include "engine/platform/UVolumeRamp.h"

#include "engine/UAudioEngine.h"

void TVolumeRamp::Set(float volume, bool playing) {
    FVolume = std::clamp(volume, 0.0F, 1.0F);
    FSlideStep = 0.0F;
    FSlideFree = false;
    if (!playing) {
        FGain = FVolume;
    }
}

void TVolumeRamp::Slide(float target, std::uint32_t timeMs) {
    FSlideFree = target <= kSlideVolumeFree + 0.5F;
    FVolume = FSlideFree ? 0.0F : std::clamp(target, 0.0F, 1.0F);
    const float frames = std::max(1.0F, static_cast<float>(FRate) * timeMs / 1000.0F);
    FSlideStep = (FVolume - FGain) / frames;
    if (FSlideStep == 0.0F) {
        // Already silent: a free-slide still needs a step so that it ends on the next frame.
        FSlideStep = FSlideFree ? -1e-9F : 0.0F;
    }
}
