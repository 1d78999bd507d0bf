/*
 * Holds one channel's effects as a list of TFx entries sorted by priority. Each entry carries both
 * EQ and reverb state but runs only the one its Type names. Add inserts an entry in order, Process
 * runs each entry in list order on the output thread, and Set and Get find an entry by its handle
 * and type. Every call takes FLock, so parameter changes never land in the middle of a block.
 */
#include "engine/platform/UEffectChain.h"

#include <algorithm>

void TEffectChain::Process(std::span<float> frames, std::uint32_t chans, std::uint32_t rate) {
    std::lock_guard lock(FLock);
    for (auto& fx : FEffects) {
        // Add admits only these two types, so any entry that is not an EQ is a reverb.
        if (fx->Type == kFxParamEq) {
            fx->Eq.Process(frames, chans, rate);
        } else {
            fx->Reverb.Process(frames, chans, rate);
        }
    }
}

bool TEffectChain::Add(TEngineHandle fx, std::uint32_t type, std::int32_t priority) {
    if (type != kFxParamEq && type != kFxReverb) {
        return false;
    }
    auto effect = std::make_unique<TFx>();
    effect->Handle = fx;
    effect->Type = type;
    effect->Priority = priority;
    std::lock_guard lock(FLock);
    // Inserting before the first entry of lower priority keeps higher priorities first and puts a
    // newcomer after its equals; e.g. [5,2] plus a new 2 gives [5,2,2new].
    const auto at = std::find_if(FEffects.begin(), FEffects.end(),
                                 [&](const auto& e) { return e->Priority < priority; });
    FEffects.insert(at, std::move(effect));
    return true;
}

bool TEffectChain::Remove(TEngineHandle fx) {
    std::lock_guard lock(FLock);
    const auto before = FEffects.size();
    // Removes every entry with that handle; true when at least one went.
    std::erase_if(FEffects, [&](const auto& e) { return e->Handle == fx; });
    return FEffects.size() != before;
}

bool TEffectChain::Set(TEngineHandle fx, const TParamEqParameters& params) {
    // The bounds are inclusive, e.g. a Gain of exactly 15 passes and 15.5 fails. A rejected set
    // returns before locking and changes nothing.
    if (params.Gain < -15.0F || params.Gain > 15.0F || params.Bandwidth < 1.0F ||
        params.Bandwidth > 36.0F || params.Center < 80.0F || params.Center > 16000.0F) {
        return false;
    }
    std::lock_guard lock(FLock);
    for (auto& e : FEffects) {
        // The type must match too, so reverb parameters sent for an EQ handle return false.
        if (e->Handle == fx && e->Type == kFxParamEq) {
            e->Eq.SetParameters(params);
            return true;
        }
    }
    return false;
}

bool TEffectChain::Set(TEngineHandle fx, const TReverbParameters& params) {
    if (params.InGain < -96.0F || params.InGain > 0.0F || params.ReverbMix < -96.0F ||
        params.ReverbMix > 0.0F || params.ReverbTime < 0.001F || params.ReverbTime > 3000.0F ||
        params.HighFreqRTRatio < 0.001F || params.HighFreqRTRatio > 0.999F) {
        return false;
    }
    std::lock_guard lock(FLock);
    for (auto& e : FEffects) {
        if (e->Handle == fx && e->Type == kFxReverb) {
            e->Reverb.SetParameters(params);
            return true;
        }
    }
    return false;
}

bool TEffectChain::Get(TEngineHandle fx, TParamEqParameters& params) const {
    std::lock_guard lock(FLock);
    // Copies under the lock, so a read never overlaps Process changing the same effect.
    for (const auto& e : FEffects) {
        if (e->Handle == fx && e->Type == kFxParamEq) {
            params = e->Eq.Parameters();
            return true;
        }
    }
    return false;
}

bool TEffectChain::Get(TEngineHandle fx, TReverbParameters& params) const {
    std::lock_guard lock(FLock);
    for (const auto& e : FEffects) {
        if (e->Handle == fx && e->Type == kFxReverb) {
            params = e->Reverb.Parameters();
            return true;
        }
    }
    return false;
}
