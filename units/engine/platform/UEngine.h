#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/UAudioEngine.h"
#include "engine/platform/UEngineChannel.h"
#include "engine/platform/UEngineEvents.h"
#include "engine/platform/UEngineOutput.h"
#include "engine/platform/UFFmpegDecoder.h"

// The FFmpeg/SDL2 engine with a capture sink: everything the "No sound" device (device 0)
// plays is handed to `sink` on the output thread, as stereo floats at the Init rate.
[[nodiscard]] std::unique_ptr<IAudioEngine> CreateAudioEngine(TCaptureSink sink);

// The channels one device plays. Shared by the engine (API threads add and remove channels)
// and the device's mixer (output thread). The lock is held only to walk or edit the list,
// never across I/O or decoding.
struct TMixList {
    std::mutex Lock;
    std::vector<std::shared_ptr<TEngineChannel>> Channels;

    // Output thread.
    void Mix(std::span<float> stereo);
};

struct TDevice {
    std::shared_ptr<TMixList> List; // shared with the output's mixer
    std::unique_ptr<IEngineOutput> Output;
};

// IAudioEngine over FFmpeg and SDL2. Every public method may be called from any thread; FLock
// guards the handle maps and devices and is never held while a channel blocks (opening a
// stream runs unlocked, and freed channels are released on the event thread).
class TAudioEngine final : public IAudioEngine {
public:
    explicit TAudioEngine(TCaptureSink sink);
    ~TAudioEngine() override;
    TAudioEngine(const TAudioEngine&) = delete;
    TAudioEngine& operator=(const TAudioEngine&) = delete;

    bool Init(std::int32_t device, std::uint32_t freq, std::uint32_t flags) override;
    bool Free() override;
    void CancelOpens() override;
    std::optional<TDeviceInfo> GetDeviceInfo(std::int32_t device) override;
    std::int32_t GetDevice() override;
    bool SetDevice(std::int32_t device) override;
    TEngineHandle PluginLoad(std::string_view path, std::uint32_t flags) override;
    std::optional<TPluginInfo> PluginGetInfo(TEngineHandle plugin) override;
    bool SetConfig(std::uint32_t option, std::uint32_t value) override;
    std::uint32_t GetConfig(std::uint32_t option) override;

    TEngineHandle StreamCreateFile(std::string_view path, std::uint64_t offset,
                                   std::uint64_t length, std::uint32_t flags) override;
    TEngineHandle StreamCreateURL(std::string_view url, std::uint32_t offset, std::uint32_t flags,
                                  TDownloadProc proc) override;
    TEngineHandle StreamCreateFileUser(std::uint32_t system, std::uint32_t flags,
                                       TFileProcs procs) override;
    std::uint32_t StreamPutFileData(TEngineHandle handle,
                                    std::span<const std::uint8_t> data) override;
    std::int64_t StreamGetFilePosition(TEngineHandle handle, std::uint32_t mode) override;
    bool StreamFree(TEngineHandle handle) override;

    TEngineHandle ChannelSetSync(TEngineHandle handle, std::uint32_t type, std::uint64_t param,
                                 TSyncProc proc) override;
    bool ChannelRemoveSync(TEngineHandle handle, TEngineHandle sync) override;
    std::optional<TChannelInfo> ChannelGetInfo(TEngineHandle handle) override;
    std::optional<std::string> ChannelGetTags(TEngineHandle handle, std::uint32_t tags) override;
    bool ChannelPlay(TEngineHandle handle, bool restart) override;
    bool ChannelPause(TEngineHandle handle) override;
    bool ChannelStop(TEngineHandle handle) override;
    bool ChannelFree(TEngineHandle handle) override;
    std::uint32_t ChannelIsActive(TEngineHandle handle) override;
    bool ChannelSetAttribute(TEngineHandle handle, std::uint32_t attrib, float value) override;
    std::optional<float> ChannelGetAttribute(TEngineHandle handle, std::uint32_t attrib) override;
    bool ChannelSlideAttribute(TEngineHandle handle, std::uint32_t attrib, float value,
                               std::uint32_t timeMs) override;
    bool ChannelIsSliding(TEngineHandle handle, std::uint32_t attrib) override;
    std::uint32_t ChannelGetData(TEngineHandle handle, void* buffer, std::uint32_t length) override;
    std::uint64_t ChannelGetPosition(TEngineHandle handle, std::uint32_t mode) override;
    double ChannelBytes2Seconds(TEngineHandle handle, std::uint64_t pos) override;

    TEngineHandle ChannelSetFX(TEngineHandle handle, std::uint32_t type,
                               std::int32_t priority) override;
    bool ChannelRemoveFX(TEngineHandle handle, TEngineHandle fx) override;
    bool FXSetParameters(TEngineHandle fx, const TParamEqParameters& params) override;
    bool FXSetParameters(TEngineHandle fx, const TReverbParameters& params) override;
    bool FXGetParameters(TEngineHandle fx, TParamEqParameters& params) override;
    bool FXGetParameters(TEngineHandle fx, TReverbParameters& params) override;
    TEngineError ErrorGetCode() const override;

private:
    // Nothing before Init.
    [[nodiscard]] std::shared_ptr<TEngineChannel> NewChannel(std::uint32_t flags);
    [[nodiscard]] TDecoderOptions Options(TEngineChannel& channel, std::string hint) const;
    // Starts decoding and makes the channel known by its handle; 0 when the device went away.
    TEngineHandle Register(std::shared_ptr<TEngineChannel> channel);
    [[nodiscard]] std::shared_ptr<TEngineChannel> Find(TEngineHandle handle);
    [[nodiscard]] std::shared_ptr<TEngineChannel> ChannelOfFx(TEngineHandle fx);
    // What one StreamCreateURL has spent following playlists: a list naming itself or others
    // many times costs at most kMaxPlaylistRequests requests and kPlaylistDeadline in all.
    struct TPlaylistWalk {
        std::int64_t DeadlineMs = 0; // NowMs() clock
        int Requests = 0;
        std::set<std::string> Seen; // addresses already tried
    };
    // http(s): probes the reply (playlist, HLS or audio); playlists are followed up to
    // kMaxPlaylistDepth levels when enabled. Other schemes go to OpenDirect.
    TEngineHandle OpenUrl(const std::string& url, std::uint32_t flags, TDownloadProc proc,
                          int depth, TPlaylistWalk& walk);
    // FFmpeg opens the address itself; no download callback.
    TEngineHandle OpenDirect(std::shared_ptr<TEngineChannel> channel, const std::string& url);

    TCaptureSink FSink;
    std::mutex FLock;
    std::map<TEngineHandle, std::shared_ptr<TEngineChannel>> FChannels;
    // Channels made by NewChannel and not yet registered (or given up), for CancelOpens.
    struct TOpening {
        TEngineHandle Handle;
        std::weak_ptr<TEngineChannel> Channel;
    };
    std::vector<TOpening> FOpening;
    std::map<TEngineHandle, TEngineHandle> FEffects; // effect → channel
    std::map<std::int32_t, TDevice> FDevices;
    std::int32_t FCurrent = -1;
    std::uint32_t FRate = 44100; // Hz, one mixing rate for every device
    std::atomic<TEngineHandle> FNextHandle{1};
    std::atomic<bool> FFollowPlaylists{false};
    std::atomic<bool> FReconnect{false};
    std::atomic<std::uint32_t> FTimeoutMs{2000};
    TEventThread FEvents; // last: destroyed first, joining freed channels
};
