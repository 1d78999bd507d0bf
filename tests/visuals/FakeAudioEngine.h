#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/UAudioEngine.h"

// An audio engine that only answers what the visuals use: it records effect calls and serves
// scripted PCM and spectrum data. Everything else fails. Thread-safe.
class TFakeAudioEngine final : public IAudioEngine {
public:
    struct TEffect {
        TEngineHandle Channel = 0;
        std::uint32_t Type = 0;
        std::int32_t Priority = 0;
        TParamEqParameters Eq;
        TReverbParameters Reverb;
    };
    struct TEqSet {
        TEngineHandle Fx = 0;
        TParamEqParameters Params;
    };

    // Effects.
    TEngineHandle ChannelSetFX(TEngineHandle channel, std::uint32_t type,
                               std::int32_t priority) override {
        std::lock_guard guard(FLock);
        const TEngineHandle fx = FNext++;
        TEffect effect;
        effect.Channel = channel;
        effect.Type = type;
        effect.Priority = priority;
        effect.Reverb.InGain = -3.0F; // something other than the default, to see it kept
        Effects[fx] = effect;
        return fx;
    }
    bool ChannelRemoveFX(TEngineHandle channel, TEngineHandle fx) override {
        std::lock_guard guard(FLock);
        Removed.emplace_back(channel, fx);
        return Effects.erase(fx) > 0;
    }
    bool FXSetParameters(TEngineHandle fx, const TParamEqParameters& params) override {
        std::lock_guard guard(FLock);
        EqSets.push_back({fx, params});
        auto it = Effects.find(fx);
        if (it == Effects.end()) {
            return false;
        }
        it->second.Eq = params;
        return true;
    }
    bool FXSetParameters(TEngineHandle fx, const TReverbParameters& params) override {
        std::lock_guard guard(FLock);
        auto it = Effects.find(fx);
        if (it == Effects.end()) {
            return false;
        }
        it->second.Reverb = params;
        return true;
    }
    bool FXGetParameters(TEngineHandle fx, TParamEqParameters& params) override {
        std::lock_guard guard(FLock);
        auto it = Effects.find(fx);
        if (it == Effects.end()) {
            return false;
        }
        params = it->second.Eq;
        return true;
    }
    bool FXGetParameters(TEngineHandle fx, TReverbParameters& params) override {
        std::lock_guard guard(FLock);
        auto it = Effects.find(fx);
        if (it == Effects.end()) {
            return false;
        }
        params = it->second.Reverb;
        return true;
    }

    // Data: PCM for a plain length, the spectrum for kDataFft2048, on FDataChannel only.
    void SetData(TEngineHandle channel, std::vector<std::int16_t> pcm, std::vector<float> fft) {
        std::lock_guard guard(FLock);
        FDataChannel = channel;
        FPcm = std::move(pcm);
        FFft = std::move(fft);
    }
    std::uint32_t ChannelGetData(TEngineHandle channel, void* buffer,
                                 std::uint32_t length) override {
        std::lock_guard guard(FLock);
        ++FDataCalls;
        if (channel == 0 || channel != FDataChannel) {
            return kDataError;
        }
        if ((length & ~kDataFftIndividual) == kDataFft512) {
            const std::size_t chans = (length & kDataFftIndividual) != 0 && Info ? Info->Chans : 1;
            const std::size_t count = std::min<std::size_t>(FFft.size(), 256 * chans);
            std::copy_n(FFft.begin(), count, static_cast<float*>(buffer));
            return static_cast<std::uint32_t>(count * sizeof(float));
        }
        if (length == kDataFft2048) {
            const std::size_t count = std::min<std::size_t>(FFft.size(), 1024);
            std::copy_n(FFft.begin(), count, static_cast<float*>(buffer));
            return static_cast<std::uint32_t>(count * sizeof(float));
        }
        if ((length & 0x80000000U) != 0) {
            return kDataError;
        }
        const std::size_t count = std::min<std::size_t>(FPcm.size(), length / 2);
        std::copy_n(FPcm.begin(), count, static_cast<std::int16_t*>(buffer));
        return static_cast<std::uint32_t>(count * 2);
    }
    [[nodiscard]] int GetDataCalls() {
        std::lock_guard guard(FLock);
        return FDataCalls;
    }

    // Everything else fails.
    bool Init(std::int32_t, std::uint32_t, std::uint32_t) override { return false; }
    bool Free() override { return false; }
    std::optional<TDeviceInfo> GetDeviceInfo(std::int32_t) override { return std::nullopt; }
    std::int32_t GetDevice() override { return -1; }
    bool SetDevice(std::int32_t) override { return false; }
    TEngineHandle PluginLoad(std::string_view, std::uint32_t) override { return 0; }
    std::optional<TPluginInfo> PluginGetInfo(TEngineHandle) override { return std::nullopt; }
    bool SetConfig(std::uint32_t, std::uint32_t) override { return false; }
    std::uint32_t GetConfig(std::uint32_t) override { return 0; }
    TEngineHandle StreamCreateFile(std::string_view, std::uint64_t, std::uint64_t,
                                   std::uint32_t) override {
        return 0;
    }
    TEngineError ErrorGetCode() const override { return TEngineError::erOk; }
    TEngineHandle StreamCreateURL(std::string_view, std::uint32_t, std::uint32_t,
                                  TDownloadProc) override {
        return 0;
    }
    TEngineHandle StreamCreateFileUser(std::uint32_t, std::uint32_t, TFileProcs) override {
        return 0;
    }
    std::uint32_t StreamPutFileData(TEngineHandle, std::span<const std::uint8_t>) override {
        return kDataError;
    }
    std::int64_t StreamGetFilePosition(TEngineHandle, std::uint32_t) override { return -1; }
    bool StreamFree(TEngineHandle) override { return false; }
    TEngineHandle ChannelSetSync(TEngineHandle, std::uint32_t, std::uint64_t, TSyncProc) override {
        return 0;
    }
    bool ChannelRemoveSync(TEngineHandle, TEngineHandle) override { return false; }
    // What ChannelGetInfo answers for the data channel (none: it fails).
    std::optional<TChannelInfo> Info;
    std::optional<TChannelInfo> ChannelGetInfo(TEngineHandle channel) override {
        std::lock_guard guard(FLock);
        if (channel == 0 || channel != FDataChannel) {
            return std::nullopt;
        }
        return Info;
    }
    std::optional<std::string> ChannelGetTags(TEngineHandle, std::uint32_t) override {
        return std::nullopt;
    }
    bool ChannelPlay(TEngineHandle, bool) override { return false; }
    bool ChannelPause(TEngineHandle) override { return false; }
    bool ChannelStop(TEngineHandle) override { return false; }
    bool ChannelFree(TEngineHandle) override { return false; }
    std::uint32_t ChannelIsActive(TEngineHandle) override { return kActiveStopped; }
    bool ChannelSetAttribute(TEngineHandle, std::uint32_t, float) override { return false; }
    std::optional<float> ChannelGetAttribute(TEngineHandle, std::uint32_t) override {
        return std::nullopt;
    }
    bool ChannelSlideAttribute(TEngineHandle, std::uint32_t, float, std::uint32_t) override {
        return false;
    }
    bool ChannelIsSliding(TEngineHandle, std::uint32_t) override { return false; }
    std::uint64_t ChannelGetPosition(TEngineHandle, std::uint32_t) override { return kPosError; }
    double ChannelBytes2Seconds(TEngineHandle, std::uint64_t) override { return -1.0; }

    // Recorded state; read it only while no other thread uses the engine.
    std::map<TEngineHandle, TEffect> Effects;
    std::vector<TEqSet> EqSets;
    std::vector<std::pair<TEngineHandle, TEngineHandle>> Removed; // channel, effect

private:
    std::mutex FLock;
    TEngineHandle FNext = 100;
    TEngineHandle FDataChannel = 0;
    std::vector<std::int16_t> FPcm;
    std::vector<float> FFft;
    int FDataCalls = 0;
};
