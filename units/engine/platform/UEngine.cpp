/*
 * Runs the audio engine behind the IAudioEngine calls. Each initialised device owns an output and
 * a mix list; the output's callback mixes every channel in the list. Channels come from files,
 * URLs or user callbacks, get a decoder, and are then registered in FChannels and in their
 * device's mix list. FLock guards the channel, device, effect and opening tables, and a channel's
 * final release is posted to the event thread through FEvents. A URL open may recurse through
 * playlists within the budget of one TPlaylistWalk, and the last error is kept per calling thread.
 */
#include "engine/platform/UEngine.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/UPlaylist.h"
#include "core/UStrings.h"
#include "core/UTime.h"
#include "core/UUrl.h"
#include "engine/UStreamSniff.h"
#include "engine/platform/UEngineChannel.h"
#include "engine/platform/UEngineFaad.h"
#include "engine/platform/UEngineReaders.h"
#include "engine/platform/UFFmpegDecoder.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

// Playlist limits: nesting depth, bytes read from one playlist, HTTP requests for one open, and
// the wall time of the whole walk from StreamCreateURL.
constexpr int kMaxPlaylistDepth = 3;
constexpr std::size_t kPlaylistLimit = 64 * 1024;
constexpr int kMaxPlaylistRequests = 50;
constexpr std::int64_t kPlaylistDeadlineMs = 10000;

// Built-in plugins are numbered 1 to 4; any other number gives empty info, which PluginGetInfo
// turns into nullopt.
TPluginInfo BuiltInPlugin(TEngineHandle plugin) {
    switch (plugin) {
    case 1:
        return {0x0204,
                {{kCTypeAac, "Advanced Audio Coding", "*.aac;*.adts"},
                 {kCTypeMp4, "MPEG-4 Audio", "*.m4a;*.mp4"}}};
    case 2:
        return {0x0204,
                {{kCTypeWma, "Windows Media Audio", "*.wma;*.asf"},
                 {kCTypeWmaMp3, "Windows Media Audio (MP3)", "*.wma;*.asf"}}};
    case 3:
        return {0x0204, {{kCTypeOpus, "Opus", "*.ogg;*.opus"}}};
    case 4:
        return {0x0204, {{kCTypeFlac, "FLAC", "*.flac"}, {kCTypeFlacOgg, "Ogg FLAC", "*.ogg"}}};
    default:
        return {};
    }
}

// Returns the first plugin whose format list holds ctype, or 0 for none; each plugin's info is
// rebuilt on every call.
TEngineHandle PluginFor(std::uint32_t ctype) {
    for (TEngineHandle plugin = 1; plugin <= 4; ++plugin) {
        for (const TPluginForm& form : BuiltInPlugin(plugin).Formats) {
            if (form.CType == ctype) {
                return plugin;
            }
        }
    }
    return 0;
}

bool IsMpegAudio(std::span<const std::uint8_t> head) {
    // Decides on the first byte pair that looks like an MPEG frame sync (0xFF, then the top three
    // bits set). The layer bits are zero only for the reserved layer, so nonzero counts as MPEG
    // audio. Fewer than two bytes, or no sync pair at all, gives false.
    for (std::size_t i = 0; i + 1 < head.size(); ++i) {
        if (head[i] == 0xFF && (head[i + 1] & 0xE0) == 0xE0) {
            return (head[i + 1] & 0x06) != 0;
        }
    }
    return false;
}

} // namespace

void TMixList::Mix(std::span<float> stereo) {
    // The list lock keeps Register and ChannelFree from changing Channels while the output thread
    // walks it.
    std::lock_guard lock(Lock);
    for (auto& channel : Channels) {
        channel->Mix(stereo);
    }
}

TAudioEngine::TAudioEngine(TCaptureSink sink) : FSink(std::move(sink)) {
    // FFmpeg logging is silenced and its network layer initialised once per engine.
    av_log_set_level(AV_LOG_QUIET);
    avformat_network_init();
}

TAudioEngine::~TAudioEngine() {
    Free();
}

bool TAudioEngine::Init(std::int32_t device, std::uint32_t freq, std::uint32_t /*flags*/) {
    std::lock_guard lock(FLock);
    // Out-of-range rates fall back to 44100, but only the first device's rate is used, as FRate is
    // set while FDevices is empty.
    if (freq < 8000 || freq > 192000) {
        freq = 44100;
    }
    if (FDevices.empty()) {
        FRate = freq; // one mixing rate for every device
    }
    // -1 picks the first SDL output when one exists, else the null output (device 0).
    if (device == -1) {
        device = SdlOutputNames().empty() ? 0 : 1;
    }
    if (device < 0) {
        return false;
    }
    // An already open device is only made current again.
    if (FDevices.contains(device)) {
        FCurrent = device;
        return true;
    }
    TDevice entry;
    entry.List = std::make_shared<TMixList>();
    // The lambda holds its own share of the list, so the output's callback never depends on the
    // FDevices entry.
    auto mix = [list = entry.List](std::span<float> stereo) { list->Mix(stereo); };
    if (device == 0) {
        entry.Output = OpenNullOutput(FRate, mix, FSink);
    } else {
        const auto names = SdlOutputNames();
        // Devices 1..names.size() map to names[device-1]; e.g. with two outputs, device 3 fails.
        if (static_cast<std::size_t>(device) > names.size()) {
            return false;
        }
        entry.Output = OpenSdlOutput(names[static_cast<std::size_t>(device) - 1], FRate, mix);
    }
    if (!entry.Output) {
        return false;
    }
    FDevices.emplace(device, std::move(entry));
    FCurrent = device;
    return true;
}

bool TAudioEngine::Free() {
    std::map<TEngineHandle, std::shared_ptr<TEngineChannel>> channels;
    std::map<std::int32_t, TDevice> devices;
    {
        // Both tables are taken out under the lock, so no later Find or ChannelFree reaches them;
        // everything that can block runs after the lock is released.
        std::lock_guard lock(FLock);
        channels.swap(FChannels);
        devices.swap(FDevices);
        FCurrent = -1;
    }
    for (auto& [handle, channel] : channels) {
        // Aborting first ends reads and waits that would otherwise keep the channels' threads
        // busy.
        channel->Abort();
    }
    // Opens still in flight are not in FChannels yet; once aborted, their Register sees the abort
    // or the missing device and returns 0.
    CancelOpens();
    devices.clear(); // outputs stop before the channels go
    channels.clear();
    return true;
}

std::optional<TDeviceInfo> TAudioEngine::GetDeviceInfo(std::int32_t device) {
    std::lock_guard lock(FLock);
    TDeviceInfo info;
    // Device 0 is the null output, always listed as enabled; device 1 is flagged as the default.
    if (device == 0) {
        info.Name = "No sound";
    } else {
        const auto names = SdlOutputNames();
        if (device < 0 || static_cast<std::size_t>(device) > names.size()) {
            return std::nullopt;
        }
        info.Name = names[static_cast<std::size_t>(device) - 1];
        info.Driver = "sdl";
        if (device == 1) {
            info.Flags |= kDeviceDefault;
        }
    }
    info.Flags |= kDeviceEnabled;
    if (FDevices.contains(device)) {
        info.Flags |= kDeviceInit;
    }
    return info;
}

std::int32_t TAudioEngine::GetDevice() {
    std::lock_guard lock(FLock);
    return FCurrent;
}

bool TAudioEngine::SetDevice(std::int32_t device) {
    std::lock_guard lock(FLock);
    if (!FDevices.contains(device)) {
        return false;
    }
    FCurrent = device;
    return true;
}

TEngineHandle TAudioEngine::PluginLoad(std::string_view, std::uint32_t) {
    // External plugins never load; only the built-in numbers answer PluginGetInfo.
    return 0;
}

std::optional<TPluginInfo> TAudioEngine::PluginGetInfo(TEngineHandle plugin) {
    TPluginInfo info = BuiltInPlugin(plugin);
    if (info.Formats.empty()) {
        return std::nullopt;
    }
    return info;
}

bool TAudioEngine::SetConfig(std::uint32_t option, std::uint32_t value) {
    if (option == kConfigNetPlaylist) {
        FFollowPlaylists = value != 0;
    } else if (option == kConfigNetTimeout) {
        // E.g. 50 becomes 100 and 90000 becomes 60000.
        FTimeoutMs = std::clamp<std::uint32_t>(value, 100, 60000);
    } else if (option == kConfigNetReconnect) {
        FReconnect = value != 0;
    } else if (option != kConfigUnknown39 && option != kConfigNetPrebuf &&
               option != kConfigWmaPrebuf) {
        return false;
    }
    return true;
}

std::uint32_t TAudioEngine::GetConfig(std::uint32_t option) {
    if (option == kConfigNetPlaylist) {
        return FFollowPlaylists ? 1 : 0;
    }
    if (option == kConfigNetTimeout) {
        return FTimeoutMs;
    }
    if (option == kConfigNetReconnect) {
        return FReconnect ? 1 : 0;
    }
    // Accepted-but-ignored and unknown options both read back as 0.
    return 0;
}

namespace {
// Per calling thread, as opens run on whichever thread the caller uses.
thread_local TEngineError tLastError = TEngineError::erOk;

// Stores the code for this thread and returns 0, so callers can write `return Failed(...)`.
TEngineHandle Failed(TEngineError error) {
    tLastError = error;
    return 0;
}
} // namespace

TEngineError TAudioEngine::ErrorGetCode() const {
    // Reads only the calling thread's value; an open that failed on another thread is invisible
    // here.
    return tLastError;
}

TEngineHandle TAudioEngine::StreamCreateFile(std::string_view path, std::uint64_t, std::uint64_t,
                                             std::uint32_t flags) {
    tLastError = TEngineError::erOk;
    auto channel = NewChannel(flags);
    if (!channel) {
        return Failed(TEngineError::erUnknown);
    }
    channel->Kind = TEngineChannel::TKind::File;
    channel->Info.FileName = std::string(path);
    std::error_code error;
    // u8path reads the name as UTF-8. Errors go into `error` instead of throwing, and a missing
    // file or a directory both give erOpen.
    if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), error)) {
        return Failed(TEngineError::erOpen);
    }
    // "file:" keeps a colon in the name from being read as a protocol.
    std::int64_t size = -1;
    channel->Decoder = OpenFFmpegUrl("file:" + std::string(path), Options(*channel, ""), size);
    if (!channel->Decoder) {
        return Failed(TEngineError::erFormat);
    }
    // The size is the one the open reported; -1 stays when it gave none.
    channel->FileSize = size;
    return Register(std::move(channel));
}

TEngineHandle TAudioEngine::StreamCreateURL(std::string_view url, std::uint32_t,
                                            std::uint32_t flags, TDownloadProc proc) {
    tLastError = TEngineError::erOk;
    TPlaylistWalk walk;
    // One walk, and so one deadline and one set of seen addresses, serves every nested playlist
    // open below this call.
    walk.DeadlineMs = NowMs() + kPlaylistDeadlineMs;
    const TEngineHandle handle = OpenUrl(std::string(url), flags, std::move(proc), 0, walk);
    // Some paths in OpenUrl return 0 without calling Failed: an unsupported scheme, a failed first
    // read, or a playlist with no playable entry. They report erUnknown.
    if (handle == 0 && tLastError == TEngineError::erOk) {
        tLastError = TEngineError::erUnknown;
    }
    return handle;
}

TEngineHandle TAudioEngine::StreamCreateFileUser(std::uint32_t system, std::uint32_t flags,
                                                 TFileProcs procs) {
    // Failures in this method return 0 without setting the thread's error code.
    if (system > kStreamFileBufferPush || !procs.Read) {
        return 0;
    }
    auto channel = NewChannel(flags);
    if (!channel) {
        return 0;
    }
    channel->Kind =
        system == kStreamFileBufferPush ? TEngineChannel::TKind::Push : TEngineChannel::TKind::File;
    // A 256 KiB queue; in push mode StreamPutFileData feeds the decoder through it.
    channel->Fifo = std::make_shared<TByteFifo>(256 * 1024);
    channel->CloseProc = procs.Close;
    if (procs.Length) {
        const std::uint64_t length = procs.Length();
        // A length of 0 is stored as -1.
        channel->FileSize = length > 0 ? static_cast<std::int64_t>(length) : -1;
    }
    if (procs.Seek) {
        procs.Seek(0); // a reused cache must be read from its start
    }
    // Until the handle exists the start comes through the caller's Read; afterwards, in push
    // mode, from the data put with StreamPutFileData. Read runs on the pump's thread, so a
    // Read that blocks costs the opener at most the network time-out.
    auto creating = std::make_shared<std::atomic<bool>>(true);
    const auto timeout = std::chrono::milliseconds(FTimeoutMs.load());
    auto head = std::make_shared<std::vector<std::uint8_t>>();
    channel->UserPump = std::make_shared<TUserReadPump>(procs.Read, timeout);
    const TByteReader userRead = MakePumpReader(channel->UserPump, channel->Interrupt, timeout);
    const TByteReader reader =
        MakeUserStreamReader(userRead, head, creating, system == kStreamFileBufferPush,
                             channel->Fifo, channel->Interrupt);
    // Sniff the start: 960-sample ADTS goes to libfaad2, MPEG audio straight to its demuxer.
    head->resize(1024);
    // Up to 1024 bytes are read through the pump before a decoder exists; no data or a failure
    // ends the open. The bytes are kept in head, which the decoder's reader also holds.
    const std::int32_t got = userRead(*head);
    if (got <= 0) {
        return 0;
    }
    head->resize(static_cast<std::size_t>(got));
    // 960-sample ADTS goes to FAAD only when the caller set kAacFrame960. Otherwise the FFmpeg
    // hint is "mp3" when a frame sync was found, or empty to let FFmpeg probe.
    if ((flags & kAacFrame960) != 0 && StartsWithAdts(*head)) {
        channel->Decoder = OpenFaadDecoder(reader, FRate);
    } else {
        channel->Decoder =
            OpenFFmpegDecoder(reader, Options(*channel, IsMpegAudio(*head) ? "mp3" : ""));
    }
    *creating = false;
    if (!channel->Decoder) {
        return 0;
    }
    channel->Info.FileName = "";
    return Register(std::move(channel));
}

std::uint32_t TAudioEngine::StreamPutFileData(TEngineHandle handle,
                                              std::span<const std::uint8_t> data) {
    auto channel = Find(handle);
    if (!channel || channel->Kind != TEngineChannel::TKind::Push) {
        return kDataError;
    }
    // An empty put marks the end of the data; the reader then gets -1 once the queue drains.
    if (data.empty()) {
        channel->Fifo->SetEof();
        return 0;
    }
    // Non-blocking, so the caller's thread never waits on the decoder; a false from Write, as
    // after Abort, is reported as kDataError.
    if (!channel->Fifo->Write(data, false)) {
        return kDataError;
    }
    return static_cast<std::uint32_t>(data.size());
}

std::int64_t TAudioEngine::StreamGetFilePosition(TEngineHandle handle, std::uint32_t mode) {
    auto channel = Find(handle);
    return channel ? channel->FilePosition(mode) : -1;
}

bool TAudioEngine::StreamFree(TEngineHandle handle) {
    return ChannelFree(handle);
}

TEngineHandle TAudioEngine::ChannelSetSync(TEngineHandle handle, std::uint32_t type, std::uint64_t,
                                           TSyncProc proc) {
    auto channel = Find(handle);
    // Only end, meta and free syncs are kept; sync handles come from the same counter as channel
    // and effect handles.
    if (!channel || !proc || (type != kSyncEnd && type != kSyncMeta && type != kSyncFree)) {
        return 0;
    }
    return channel->AddSync(FNextHandle++, type, std::move(proc));
}

bool TAudioEngine::ChannelRemoveSync(TEngineHandle handle, TEngineHandle sync) {
    auto channel = Find(handle);
    return channel && channel->RemoveSync(sync);
}

std::optional<TChannelInfo> TAudioEngine::ChannelGetInfo(TEngineHandle handle) {
    auto channel = Find(handle);
    if (!channel) {
        return std::nullopt;
    }
    return channel->Info;
}

std::optional<std::string> TAudioEngine::ChannelGetTags(TEngineHandle handle, std::uint32_t tags) {
    auto channel = Find(handle);
    if (!channel) {
        return std::nullopt;
    }
    if (tags == kTagsMeta) {
        return channel->Meta();
    }
    // ICY tags exist only when the server sent ICY headers.
    if (tags == kTagsIcy && !channel->IcyHeaders.empty()) {
        return channel->IcyHeaders;
    }
    // HTTP tags apply only to URL channels: an optional Content-Type line followed by the ICY
    // header lines. When both are empty there are no tags.
    if (tags == kTagsHttp && channel->Kind == TEngineChannel::TKind::Url) {
        std::string lines;
        if (!channel->ContentType.empty()) {
            lines = "Content-Type: " + channel->ContentType + "\n";
        }
        lines += channel->IcyHeaders;
        if (!lines.empty()) {
            return lines;
        }
    }
    return std::nullopt;
}

bool TAudioEngine::ChannelPlay(TEngineHandle handle, bool) {
    auto channel = Find(handle);
    return channel && channel->Play();
}

bool TAudioEngine::ChannelPause(TEngineHandle handle) {
    auto channel = Find(handle);
    return channel && channel->Pause();
}

bool TAudioEngine::ChannelStop(TEngineHandle handle) {
    auto channel = Find(handle);
    if (!channel) {
        return false;
    }
    channel->Stop();
    // An auto-free channel is also freed by a stop, so its handle is invalid afterwards.
    if ((channel->Flags & kStreamAutoFree) != 0) {
        ChannelFree(handle);
    }
    return true;
}

bool TAudioEngine::ChannelFree(TEngineHandle handle) {
    std::shared_ptr<TEngineChannel> channel;
    std::shared_ptr<TMixList> list;
    {
        // Only the map entry and the device's list pointer are read under FLock; the list's own
        // lock is taken after FLock is released.
        std::lock_guard lock(FLock);
        const auto found = FChannels.find(handle);
        if (found == FChannels.end()) {
            return false;
        }
        channel = found->second;
        FChannels.erase(found);
        if (const auto device = FDevices.find(channel->Device); device != FDevices.end()) {
            list = device->second.List;
        }
    }
    if (list) {
        std::lock_guard lock(list->Lock);
        std::erase(list->Channels, channel);
    }
    // Abort comes before the free syncs fire, so no more audio or events follow them.
    channel->Abort();
    channel->FireSyncs(kSyncFree);
    // Joining a decoder stuck in a dead server's read is the event thread's business.
    FEvents.Post([channel = std::move(channel)]() mutable { channel.reset(); });
    return true;
}

std::uint32_t TAudioEngine::ChannelIsActive(TEngineHandle handle) {
    auto channel = Find(handle);
    // An unknown or freed handle reads as stopped.
    return channel ? channel->IsActive() : kActiveStopped;
}

bool TAudioEngine::ChannelSetAttribute(TEngineHandle handle, std::uint32_t attrib, float value) {
    auto channel = Find(handle);
    // Volume is the only attribute; every other attribute fails.
    if (!channel || attrib != kAttribVol) {
        return false;
    }
    channel->SetVolume(value);
    return true;
}

std::optional<float> TAudioEngine::ChannelGetAttribute(TEngineHandle handle, std::uint32_t attrib) {
    auto channel = Find(handle);
    if (!channel || attrib != kAttribVol) {
        return std::nullopt;
    }
    return channel->Volume();
}

bool TAudioEngine::ChannelSlideAttribute(TEngineHandle handle, std::uint32_t attrib, float value,
                                         std::uint32_t timeMs) {
    auto channel = Find(handle);
    if (!channel || attrib != kAttribVol) {
        return false;
    }
    channel->Slide(value, timeMs);
    return true;
}

bool TAudioEngine::ChannelIsSliding(TEngineHandle handle, std::uint32_t attrib) {
    auto channel = Find(handle);
    return channel && attrib == kAttribVol && channel->IsSliding();
}

std::uint32_t TAudioEngine::ChannelGetData(TEngineHandle handle, void* buffer,
                                           std::uint32_t length) {
    auto channel = Find(handle);
    return channel ? channel->GetData(buffer, length) : kDataError;
}

std::uint64_t TAudioEngine::ChannelGetPosition(TEngineHandle handle, std::uint32_t mode) {
    auto channel = Find(handle);
    if (!channel || mode != kPosByte) {
        return kPosError;
    }
    return channel->PositionBytes();
}

double TAudioEngine::ChannelBytes2Seconds(TEngineHandle handle, std::uint64_t pos) {
    auto channel = Find(handle);
    if (!channel || channel->Info.Freq == 0) {
        return -1.0;
    }
    // Assumes 16-bit samples; e.g. 44100 Hz stereo: 176400 bytes is 1 second.
    return static_cast<double>(pos) / (channel->Info.Freq * channel->Info.Chans * 2.0);
}

TEngineHandle TAudioEngine::ChannelSetFX(TEngineHandle handle, std::uint32_t type,
                                         std::int32_t priority) {
    auto channel = Find(handle);
    if (!channel) {
        return 0;
    }
    // The handle is taken before AddFx, so a refused effect just skips a number.
    const TEngineHandle fx = FNextHandle++;
    if (!channel->AddFx(fx, type, priority)) {
        return 0;
    }
    std::lock_guard lock(FLock);
    // Maps the effect to its channel handle, so the FX calls can find the channel from the effect
    // handle alone.
    FEffects[fx] = handle;
    return fx;
}

bool TAudioEngine::ChannelRemoveFX(TEngineHandle handle, TEngineHandle fx) {
    auto channel = Find(handle);
    {
        std::lock_guard lock(FLock);
        // The mapping goes even when the channel or the effect is already gone.
        FEffects.erase(fx);
    }
    return channel && channel->RemoveFx(fx);
}

bool TAudioEngine::FXSetParameters(TEngineHandle fx, const TParamEqParameters& params) {
    // Two lookups: a channel freed in between makes Find return null, and the call returns false.
    auto channel = ChannelOfFx(fx);
    return channel && channel->SetFx(fx, params);
}

bool TAudioEngine::FXSetParameters(TEngineHandle fx, const TReverbParameters& params) {
    auto channel = ChannelOfFx(fx);
    return channel && channel->SetFx(fx, params);
}

bool TAudioEngine::FXGetParameters(TEngineHandle fx, TParamEqParameters& params) {
    auto channel = ChannelOfFx(fx);
    return channel && channel->GetFx(fx, params);
}

bool TAudioEngine::FXGetParameters(TEngineHandle fx, TReverbParameters& params) {
    auto channel = ChannelOfFx(fx);
    return channel && channel->GetFx(fx, params);
}

void TAudioEngine::CancelOpens() {
    std::vector<std::shared_ptr<TEngineChannel>> opening;
    {
        std::lock_guard lock(FLock);
        for (const TOpening& entry : FOpening) {
            // lock() takes a share under FLock; the vector lives outside the locked block, so the
            // last share of an open that finishes meanwhile drops only after FLock is released.
            if (auto channel = entry.Channel.lock(); channel && !FChannels.contains(entry.Handle)) {
                opening.push_back(std::move(channel));
            }
        }
    }
    for (const auto& channel : opening) {
        channel->Abort();
    }
}

std::shared_ptr<TEngineChannel> TAudioEngine::NewChannel(std::uint32_t flags) {
    std::lock_guard lock(FLock);
    // Fails until Init has made some device current.
    if (FCurrent < 0 || !FDevices.contains(FCurrent)) {
        return nullptr; // not initialised
    }
    // Each channel gets the next handle and the engine's rate. It also gets a hook that posts work
    // to the event thread and one that frees it through ChannelFree by handle.
    auto channel = std::make_shared<TEngineChannel>(
        FNextHandle++, flags, FRate,
        [this](std::function<void()> work) { FEvents.Post(std::move(work)); },
        [this](TEngineHandle handle) { ChannelFree(handle); });
    // The channel stays on the device that was current when it was created, even if SetDevice
    // changes later.
    channel->Device = FCurrent;
    // Checked without taking a share: a channel must never be freed under FLock.
    std::erase_if(FOpening, [this](const TOpening& entry) {
        return entry.Channel.expired() || FChannels.contains(entry.Handle);
    });
    FOpening.push_back({channel->Handle, channel});
    return channel;
}

TDecoderOptions TAudioEngine::Options(TEngineChannel& channel, std::string hint) const {
    TDecoderOptions options;
    options.OutRate = FRate;
    options.FormatHint = std::move(hint);
    options.Name = channel.Info.FileName;
    // The decoder gets a pointer to the channel's Interrupt, so the channel must outlive its
    // decoder.
    options.Interrupt = &channel.Interrupt;
    options.Timeout = std::chrono::milliseconds(FTimeoutMs.load());
    return options;
}

TEngineHandle TAudioEngine::Register(std::shared_ptr<TEngineChannel> channel) {
    channel->Info.Flags = channel->Flags;
    // Decoding starts before the channel is published; the plugin is looked up afterwards, from
    // the CType as it stands then.
    channel->StartDecoding();
    channel->Info.Plugin = PluginFor(channel->Info.CType);
    const TEngineHandle handle = channel->Handle;
    std::lock_guard lock(FLock);
    const auto device = FDevices.find(channel->Device);
    if (device == FDevices.end() || channel->Interrupt.Aborted()) {
        return 0; // the device went away meanwhile (Free), or the open was cancelled
    }
    {
        // The list lock is taken inside FLock here; ChannelFree takes the two one after the other.
        std::lock_guard listLock(device->second.List->Lock);
        device->second.List->Channels.push_back(channel);
    }
    FChannels.emplace(handle, std::move(channel));
    return handle;
}

std::shared_ptr<TEngineChannel> TAudioEngine::Find(TEngineHandle handle) {
    std::lock_guard lock(FLock);
    const auto found = FChannels.find(handle);
    // Returns a share, so the channel stays usable by the caller even if another thread frees its
    // handle meanwhile.
    return found == FChannels.end() ? nullptr : found->second;
}

std::shared_ptr<TEngineChannel> TAudioEngine::ChannelOfFx(TEngineHandle fx) {
    TEngineHandle handle = 0;
    {
        std::lock_guard lock(FLock);
        const auto found = FEffects.find(fx);
        if (found == FEffects.end()) {
            return nullptr;
        }
        handle = found->second;
    }
    return Find(handle);
}

TEngineHandle TAudioEngine::OpenUrl(const std::string& url, std::uint32_t flags, TDownloadProc proc,
                                    int depth, TPlaylistWalk& walk) {
    auto channel = NewChannel(flags);
    if (!channel) {
        return 0;
    }
    channel->Info.FileName = url;
    const auto timeout = std::chrono::milliseconds(FTimeoutMs.load());
    const bool http = StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
    // Only mms and rtsp schemes go to FFmpeg directly; any other non-HTTP address returns 0.
    // Inside a playlist walk, that moves on to the next entry.
    if (!http) {
        // mms(h)://, rtsp:// and the like: FFmpeg's own protocols, no download callback.
        if (!StartsWithNoCase(url, "mms") && !StartsWithNoCase(url, "rtsp://")) {
            return 0;
        }
        return OpenDirect(std::move(channel), url);
    }
    if (depth > 0) {
        // A playlist entry: skip repeats, and stop once the walk has spent its budget.
        if (walk.Requests >= kMaxPlaylistRequests || NowMs() > walk.DeadlineMs ||
            !walk.Seen.insert(url).second) {
            return 0;
        }
    } else {
        walk.Seen.insert(url);
    }
    // Every HTTP open counts, including those that then fail.
    ++walk.Requests;
    channel->Net = TNetConnection::Open(url, channel->Interrupt, timeout);
    if (!channel->Net) {
        return Failed(TEngineError::erOpen);
    }
    const std::string mime = channel->Net->MimeType();
    std::vector<std::uint8_t> head(4096);
    std::int32_t got = channel->Net->Read(head);
    // A negative read fails the open. Zero bytes leave the head empty, so the sniffers go by
    // content type and address alone.
    if (got < 0) {
        return 0;
    }
    head.resize(static_cast<std::size_t>(std::max(got, 0)));
    // HLS is handed to FFmpeg's own protocol, so this connection is closed first.
    if (LooksLikeHls(mime, url, head)) {
        channel->Net.reset();
        return OpenDirect(std::move(channel), url);
    }
    if (LooksLikePlaylist(mime, url, head)) {
        // With following on, depth 0 → list 1 → list 2 → a playlist reached at depth 3 is refused.
        if (!FFollowPlaylists || depth >= kMaxPlaylistDepth) {
            return 0;
        }
        // A server trickling its playlist gets one time-out for all of it, not one per read.
        const auto listDeadline = std::chrono::steady_clock::now() + timeout;
        std::vector<std::uint8_t> chunk(4096);
        // Reads until the head reaches 64 KiB or the deadline passes; the last chunk can take the
        // head past the limit by up to 4096 bytes.
        while (head.size() < kPlaylistLimit && std::chrono::steady_clock::now() < listDeadline) {
            got = channel->Net->Read(chunk);
            if (got <= 0) {
                break;
            }
            head.insert(head.end(), chunk.begin(), chunk.begin() + got);
        }
        // The playlist's own channel is released before its entries open, so this share is not
        // held during the walk.
        channel.reset();
        const std::string text(head.begin(), head.end());
        for (const std::string& entry :
             ReadPlaylistUrls(text, {.BaseUrl = url, .Name = url, .Mime = mime})) {
            if (walk.Requests >= kMaxPlaylistRequests || NowMs() > walk.DeadlineMs) {
                break;
            }
            // Entries are tried in order and the first that opens wins; each attempt gets its own
            // copy of proc.
            if (const TEngineHandle handle = OpenUrl(entry, flags, proc, depth + 1, walk)) {
                return handle;
            }
        }
        return 0;
    }
    channel->Kind = TEngineChannel::TKind::Url;
    // FFmpeg's HTTP protocol keeps the address it ended at after redirects.
    channel->Info.StreamUrl = channel->Net->Location();
    // Falls back to the requested address when FFmpeg reports no location or one longer than
    // kMaxAddressBytes.
    if (channel->Info.StreamUrl.empty() || channel->Info.StreamUrl.size() > kMaxAddressBytes) {
        channel->Info.StreamUrl = url;
    }
    channel->IcyHeaders = channel->Net->IcyHeaders();
    channel->ContentType = mime;
    channel->Download = std::move(proc);
    channel->ReconnectEnabled = FReconnect.load();
    channel->ReconnectUrl = url;
    channel->Timeout = timeout;
    // A 64 KiB queue between the network thread and the decoder.
    channel->Fifo = std::make_shared<TByteFifo>(64 * 1024);
    if (auto meta = channel->Net->TakeMetadata()) {
        channel->SetMeta(*meta);
    }
    // The network thread runs from here on; the decoder probes what it delivers. While
    // creating, a silent server ends the wait after the time-out.
    auto creating = std::make_shared<std::atomic<bool>>(true);
    const TByteReader reader =
        MakeNetFifoReader(channel->Fifo, channel->Interrupt, creating, timeout);
    // The bytes already read are passed on with the start, rather than read again.
    channel->StartNetwork(std::move(head));
    // The content type supplies the demuxer hint, e.g. "audio/aacp" gives "aac".
    channel->Decoder = OpenFFmpegDecoder(reader, Options(*channel, FormatForMime(mime)));
    *creating = false;
    if (!channel->Decoder) {
        // As in ChannelFree: the channel is aborted here, and its last share is dropped on the
        // event thread.
        channel->Abort();
        FEvents.Post([channel = std::move(channel)]() mutable { channel.reset(); });
        return Failed(TEngineError::erFormat);
    }
    return Register(std::move(channel));
}

TEngineHandle TAudioEngine::OpenDirect(std::shared_ptr<TEngineChannel> channel,
                                       const std::string& url) {
    // FFmpeg does its own I/O here, as for HLS and mms/rtsp, so there is no download callback or
    // queue, and the reported size is not kept.
    channel->Kind = TEngineChannel::TKind::Direct;
    std::int64_t size = -1;
    channel->Decoder = OpenFFmpegUrl(url, Options(*channel, ""), size);
    if (!channel->Decoder) {
        return Failed(TEngineError::erOpen);
    }
    return Register(std::move(channel));
}

std::unique_ptr<IAudioEngine> CreateAudioEngine(TCaptureSink sink) {
    return std::make_unique<TAudioEngine>(std::move(sink));
}

std::unique_ptr<IAudioEngine> CreateAudioEngine() {
    return CreateAudioEngine(nullptr);
}
