#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The audio engine as the player sees it: streams (web addresses, files, pushed data), output
// devices, playback control, metadata, sample and spectrum data, and effects.
//
// Handles are 32-bit numbers, 0 = failure or none. Channel, sync and effect handles are never
// reused within one engine object, so a stale handle simply fails.
//
// Threads: every method may be called from any thread. Creating a stream may block the caller
// for up to the network time-out (connect, first data, format detection); every other call
// returns promptly, whatever the server does. Callbacks (download, sync) run on engine threads
// and must not call ChannelFree/StreamFree on their own channel synchronously from inside a
// download callback; sync callbacks may call anything.

using TEngineHandle = std::uint32_t;

// Options of SetConfig.
inline constexpr std::uint32_t kConfigNetPlaylist = 21;    // 1: follow .m3u/.pls when opening a URL
inline constexpr std::uint32_t kConfigNetTimeout = 37;     // network time-out, ms (default 2000)
inline constexpr std::uint32_t kConfigUnknown39 = 39;      // accepted, no effect
inline constexpr std::uint32_t kConfigNetPrebuf = 15;      // accepted; web streams return at once
inline constexpr std::uint32_t kConfigWmaPrebuf = 0x10101; // accepted, no effect
// 1: a web stream whose connection drops or stalls reconnects to the same address at once (then
// with a growing pause, kReconnectDelaysMs) while the buffered audio plays on; the end sync
// fires only when the reconnects give up. 0 (default): a drop ends the stream.
inline constexpr std::uint32_t kConfigNetReconnect = 0x10200;
// Pause before each reconnect in a row, ms: the first at once, then growing, capped; after the
// last one fails the stream ends. A connection that delivered the stream for 3 s starts the list
// again.
inline constexpr std::array<std::uint32_t, 6> kReconnectDelaysMs{0, 250, 500, 1000, 2000, 4000};

// Stream creation flags. Unknown bits are ignored.
inline constexpr std::uint32_t kSample8Bits = 0x1; // reported in TChannelInfo::Flags only
inline constexpr std::uint32_t kSampleFloat = 0x100;
inline constexpr std::uint32_t kAacFrame960 = 0x1000; // ADTS AAC with 960-sample frames (DAB+)
inline constexpr std::uint32_t kStreamPrescan = 0x20000;
inline constexpr std::uint32_t kStreamAutoFree = 0x40000; // freed when it ends or is stopped
inline constexpr std::uint32_t kStreamBlock = 0x100000;
inline constexpr std::uint32_t kUnicode = 0x80000000; // paths are UTF-8 anyway

// File systems of StreamCreateFileUser.
inline constexpr std::uint32_t kStreamFileNoBuffer = 0;
inline constexpr std::uint32_t kStreamFileBuffer = 1;
inline constexpr std::uint32_t kStreamFileBufferPush = 2; // start via Read, then StreamPutFileData

// Sync types of ChannelSetSync.
inline constexpr std::uint32_t kSyncEnd = 2;  // the stream ended, or its server went away
inline constexpr std::uint32_t kSyncMeta = 4; // new stream title (ICY or Ogg/FLAC comments)
inline constexpr std::uint32_t kSyncFree = 8; // the channel is being freed

// Modes of StreamGetFilePosition.
inline constexpr std::uint32_t kFilePosCurrent = 0;      // encoded bytes consumed by the decoder
inline constexpr std::uint32_t kFilePosDownload = 1;     // encoded bytes received so far
inline constexpr std::uint32_t kFilePosEnd = 2;          // file size, or the download buffer size
inline constexpr std::uint32_t kFilePosConnected = 4;    // 1 connected, 0 disconnected
inline constexpr std::uint32_t kFilePosBuffer = 5;       // encoded bytes waiting in the buffer
inline constexpr std::uint32_t kFilePosWmaBuffer = 1000; // buffer fill in percent (WMA streams)

// Tag kinds of ChannelGetTags.
inline constexpr std::uint32_t kTagsHttp = 3; // "Content-Type: …" and the icy-* header lines
inline constexpr std::uint32_t kTagsIcy = 4;  // the icy-* header lines ("icy-name: …"), or none
inline constexpr std::uint32_t kTagsMeta = 5; // "StreamTitle='…';StreamUrl='…';"

// Attributes.
inline constexpr std::uint32_t kAttribVol = 2;
// SlideAttribute to this volume fades out, then stops and frees the channel.
inline constexpr float kSlideVolumeFree = -2.0F;

// ChannelIsActive results.
inline constexpr std::uint32_t kActiveStopped = 0;
inline constexpr std::uint32_t kActivePlaying = 1;
inline constexpr std::uint32_t kActiveStalled = 2;
inline constexpr std::uint32_t kActivePaused = 3;

// ChannelGetData length/flags. A plain length reads that many bytes of 16-bit interleaved PCM
// (the most recently played samples). An FFT flag writes float magnitudes of the most recent
// samples, Hann-windowed, scaled so that a full-scale sine gives about 1.0 in its bin: N/2
// values for a mixed-down transform of N points, N/2 × channels values (interleaved by channel)
// with kDataFftIndividual.
inline constexpr std::uint32_t kDataFft256 = 0x80000000;
inline constexpr std::uint32_t kDataFft512 = 0x80000001;
inline constexpr std::uint32_t kDataFft1024 = 0x80000002;
inline constexpr std::uint32_t kDataFft2048 = 0x80000003;
inline constexpr std::uint32_t kDataFft4096 = 0x80000004;
inline constexpr std::uint32_t kDataFftIndividual = 0x10;
inline constexpr std::uint32_t kDataFftNoWindow = 0x20;
inline constexpr std::uint32_t kDataFloat = 0x40000000; // PCM as 32-bit floats instead
inline constexpr std::uint32_t kDataError = 0xFFFFFFFF;

// ChannelGetPosition modes; the error value is all ones.
inline constexpr std::uint32_t kPosByte = 0;
inline constexpr std::uint64_t kPosError = ~std::uint64_t{0};

// Channel type codes (TChannelInfo::CType). The recording file extension follows them; AAC,
// Opus, FLAC and WMA channels also name a built-in plug-in whose format entry gives it.
inline constexpr std::uint32_t kCTypeOgg = 0x10002; // Vorbis
inline constexpr std::uint32_t kCTypeMp1 = 0x10003;
inline constexpr std::uint32_t kCTypeMp2 = 0x10004;
inline constexpr std::uint32_t kCTypeMp3 = 0x10005;
inline constexpr std::uint32_t kCTypeAiff = 0x10006;
inline constexpr std::uint32_t kCTypeWav = 0x40000;
inline constexpr std::uint32_t kCTypeWavPcm = 0x50001;
inline constexpr std::uint32_t kCTypeWavFloat = 0x50003;
inline constexpr std::uint32_t kCTypeWma = 0x10300;
inline constexpr std::uint32_t kCTypeWmaMp3 = 0x10301;
inline constexpr std::uint32_t kCTypeFlac = 0x10900;
inline constexpr std::uint32_t kCTypeFlacOgg = 0x10901;
inline constexpr std::uint32_t kCTypeAac = 0x10B00;
inline constexpr std::uint32_t kCTypeMp4 = 0x10B01;
inline constexpr std::uint32_t kCTypeOpus = 0x11200;
inline constexpr std::uint32_t kCTypeUnknown = 0x18000; // any other codec FFmpeg decodes

// Effect types of ChannelSetFX.
inline constexpr std::uint32_t kFxParamEq = 7;
inline constexpr std::uint32_t kFxReverb = 8;

// Device flags.
inline constexpr std::uint32_t kDeviceEnabled = 1;
inline constexpr std::uint32_t kDeviceDefault = 2;
inline constexpr std::uint32_t kDeviceInit = 4;

// Peaking equalizer band: centre in Hz (80 .. 16000, below half the sample rate), bandwidth in
// semitones (1 .. 36), gain in dB (-15 .. +15). Values outside are refused.
struct TParamEqParameters {
    float Center = 8000.0F;
    float Bandwidth = 12.0F;
    float Gain = 0.0F;
};

// Reverb: input gain dB (-96 .. 0), mix dB (-96 .. 0), time ms (0.001 .. 3000), high-frequency
// time ratio (0.001 .. 0.999).
struct TReverbParameters {
    float InGain = 0.0F;
    float ReverbMix = 0.0F;
    float ReverbTime = 1000.0F;
    float HighFreqRTRatio = 0.001F;
};

struct TDeviceInfo {
    std::string Name;   // UTF-8
    std::string Driver; // "" for "No sound"
    std::uint32_t Flags = 0;
};

struct TChannelInfo {
    std::uint32_t Freq = 0;  // sample rate of the decoded stream, Hz
    std::uint32_t Chans = 0; // channels as played (more than two are mixed down to two)
    std::uint32_t Flags = 0; // creation flags; kSample8Bits never set (output is 16-bit/float)
    std::uint32_t CType = 0;
    std::uint32_t OrigRes = 0; // bits per sample of the source, 0 when lossy
    TEngineHandle Plugin = 0;  // built-in plug-in serving the format, 0 = none
    std::string FileName;      // the address or path it was opened with
    // Nominal bit rate of the source in bits/s (the server's icy-br, else the decoder's), 0 when
    // unknown.
    std::uint32_t BitRate = 0;
    // Where the audio comes from: a web stream's address after playlists and HTTP redirects;
    // FileName for everything else.
    std::string StreamUrl;
};

// One format entry of a plug-in: Exts is a ";"-separated pattern list such as "*.aac;*.adts".
struct TPluginForm {
    std::uint32_t CType = 0;
    std::string Name;
    std::string Exts;
};

struct TPluginInfo {
    std::uint32_t Version = 0;
    std::vector<TPluginForm> Formats;
};

// Receives each block of the encoded stream as it arrives (ICY metadata removed).
using TDownloadProc = std::function<void(std::span<const std::uint8_t> block)>;
// sync: the sync's handle; channel; data: 0 (end, meta) — runs on an engine thread.
using TSyncProc =
    std::function<void(TEngineHandle sync, TEngineHandle channel, std::uint32_t data)>;

// The caller's file for StreamCreateFileUser. Read fills the span and returns the number of
// bytes stored (0 = end or none, -1 = error); it may block until data exist. Length 0 = unknown.
// Read runs on an engine thread of its own, never on the caller's: StreamCreateFileUser waits
// for the start of the data at most the network time-out and then fails. Close runs once, when
// the stream is freed or its creation failed, possibly while a Read is still blocked on the
// engine's thread: Close must make such a Read return (abort the source). A Read that ignores
// Close delays the release by at most the network time-out and then runs on unattended, so
// whatever it uses must outlive it.
struct TFileProcs {
    std::function<void()> Close;
    std::function<std::uint64_t()> Length;
    std::function<std::int32_t(std::span<std::uint8_t> buffer)> Read;
    std::function<bool(std::uint64_t offset)> Seek;
};

// Why the last stream creation on the calling thread failed.
enum class TEngineError : std::uint8_t {
    erOk,
    erOpen,    // the file or server could not be opened or refused the request
    erFormat,  // data arrived but is not audio that can be played
    erUnknown, // anything else (no device, cancelled, a playlist without a playable entry)
};

class IAudioEngine {
public:
    virtual ~IAudioEngine() = default;

    // Devices: 0 = "No sound" (consumes audio in real time), 1.. the sound outputs, -1 default.
    [[nodiscard]] virtual bool Init(std::int32_t device, std::uint32_t freq,
                                    std::uint32_t flags) = 0;
    virtual bool Free() = 0;
    // Breaks off every stream creation in progress (any thread): the StreamCreate* call returns 0
    // soon after, whatever the server does. Channels already created go on.
    virtual void CancelOpens() {}
    [[nodiscard]] virtual std::optional<TDeviceInfo> GetDeviceInfo(std::int32_t device) = 0;
    [[nodiscard]] virtual std::int32_t GetDevice() = 0; // -1 before Init
    // Moves new and existing channels to an initialised device; false when it is not.
    [[nodiscard]] virtual bool SetDevice(std::int32_t device) = 0;
    // Formats are built in; known add-on names give a plug-in handle, others 0.
    virtual TEngineHandle PluginLoad(std::string_view path, std::uint32_t flags) = 0;
    [[nodiscard]] virtual std::optional<TPluginInfo> PluginGetInfo(TEngineHandle plugin) = 0;
    virtual bool SetConfig(std::uint32_t option, std::uint32_t value) = 0;
    [[nodiscard]] virtual std::uint32_t GetConfig(std::uint32_t option) = 0;

    // Streams. The created channel is stopped; ChannelPlay starts it.
    [[nodiscard]] virtual TEngineHandle StreamCreateFile(std::string_view path,
                                                         std::uint64_t offset, std::uint64_t length,
                                                         std::uint32_t flags) = 0;
    [[nodiscard]] virtual TEngineHandle StreamCreateURL(std::string_view url, std::uint32_t offset,
                                                        std::uint32_t flags,
                                                        TDownloadProc proc) = 0;
    [[nodiscard]] virtual TEngineHandle
    StreamCreateFileUser(std::uint32_t system, std::uint32_t flags, TFileProcs procs) = 0;
    // Why the last StreamCreateFile/StreamCreateURL on this thread returned 0 (erOk after a
    // success).
    [[nodiscard]] virtual TEngineError ErrorGetCode() const = 0;
    // Push mode: queues the bytes; returns the count queued, kDataError when the handle is not a
    // push stream. An empty span marks the end of the data.
    virtual std::uint32_t StreamPutFileData(TEngineHandle channel,
                                            std::span<const std::uint8_t> data) = 0;
    // -1 when not available (unknown handle, mode not applicable).
    [[nodiscard]] virtual std::int64_t StreamGetFilePosition(TEngineHandle channel,
                                                             std::uint32_t mode) = 0;
    virtual bool StreamFree(TEngineHandle channel) = 0;

    virtual TEngineHandle ChannelSetSync(TEngineHandle channel, std::uint32_t type,
                                         std::uint64_t param, TSyncProc proc) = 0;
    virtual bool ChannelRemoveSync(TEngineHandle channel, TEngineHandle sync) = 0;
    [[nodiscard]] virtual std::optional<TChannelInfo> ChannelGetInfo(TEngineHandle channel) = 0;
    [[nodiscard]] virtual std::optional<std::string> ChannelGetTags(TEngineHandle channel,
                                                                    std::uint32_t tags) = 0;

    virtual bool ChannelPlay(TEngineHandle channel, bool restart) = 0;
    virtual bool ChannelPause(TEngineHandle channel) = 0;
    virtual bool ChannelStop(TEngineHandle channel) = 0; // an auto-free stream is freed
    virtual bool ChannelFree(TEngineHandle channel) = 0;
    [[nodiscard]] virtual std::uint32_t ChannelIsActive(TEngineHandle channel) = 0;
    virtual bool ChannelSetAttribute(TEngineHandle channel, std::uint32_t attrib, float value) = 0;
    [[nodiscard]] virtual std::optional<float> ChannelGetAttribute(TEngineHandle channel,
                                                                   std::uint32_t attrib) = 0;
    virtual bool ChannelSlideAttribute(TEngineHandle channel, std::uint32_t attrib, float value,
                                       std::uint32_t timeMs) = 0;
    [[nodiscard]] virtual bool ChannelIsSliding(TEngineHandle channel, std::uint32_t attrib) = 0;

    // buffer must hold the bytes a plain length names, or the floats the FFT flags name.
    // Returns bytes written, kDataError on failure.
    virtual std::uint32_t ChannelGetData(TEngineHandle channel, void* buffer,
                                         std::uint32_t length) = 0;
    // Bytes of 16-bit PCM at the stream's rate and channels, played so far.
    [[nodiscard]] virtual std::uint64_t ChannelGetPosition(TEngineHandle channel,
                                                           std::uint32_t mode) = 0;
    [[nodiscard]] virtual double ChannelBytes2Seconds(TEngineHandle channel, std::uint64_t pos) = 0;

    // Effects run in the decode path, in order of priority (higher first), and change smoothly.
    virtual TEngineHandle ChannelSetFX(TEngineHandle channel, std::uint32_t type,
                                       std::int32_t priority) = 0;
    virtual bool ChannelRemoveFX(TEngineHandle channel, TEngineHandle fx) = 0;
    virtual bool FXSetParameters(TEngineHandle fx, const TParamEqParameters& params) = 0;
    virtual bool FXSetParameters(TEngineHandle fx, const TReverbParameters& params) = 0;
    [[nodiscard]] virtual bool FXGetParameters(TEngineHandle fx, TParamEqParameters& params) = 0;
    [[nodiscard]] virtual bool FXGetParameters(TEngineHandle fx, TReverbParameters& params) = 0;
};

// The FFmpeg/SDL2 engine (platform library).
[[nodiscard]] std::unique_ptr<IAudioEngine> CreateAudioEngine();
