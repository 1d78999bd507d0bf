#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "engine/UAudioEngine.h"
#include "engine/platform/UEngineDsp.h"

// The effects of one channel in priority order (higher first; equal priorities in the order
// they were set). API threads add, remove and tune effects; the output thread runs them on each
// block it mixes. One lock guards the list and the effects' state: the output thread holds it for
// one block, API threads only to change a parameter, never across I/O.
class TEffectChain {
public:
    // kFxParamEq or kFxReverb; false for any other type.
    bool Add(TEngineHandle fx, std::uint32_t type, std::int32_t priority);
    bool Remove(TEngineHandle fx);
    // False when fx is not an effect of that kind here or a parameter is out of range.
    bool Set(TEngineHandle fx, const TParamEqParameters& params);
    bool Set(TEngineHandle fx, const TReverbParameters& params);
    [[nodiscard]] bool Get(TEngineHandle fx, TParamEqParameters& params) const;
    [[nodiscard]] bool Get(TEngineHandle fx, TReverbParameters& params) const;

    // Output thread: interleaved float frames at `rate` Hz, in place.
    void Process(std::span<float> frames, std::uint32_t chans, std::uint32_t rate);

private:
    struct TFx {
        TEngineHandle Handle = 0;
        std::uint32_t Type = 0;
        std::int32_t Priority = 0;
        TPeakingEq Eq;
        TReverb Reverb;
    };

    mutable std::mutex FLock;
    std::vector<std::unique_ptr<TFx>> FEffects;
};
