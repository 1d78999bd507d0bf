#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/UAudioEngine.h"
#include "engine/UByteFifo.h"
#include "engine/platform/UChannelMeter.h"
#include "engine/platform/UEffectChain.h"
#include "engine/platform/UEngineInternal.h"
#include "engine/platform/UEngineInterrupt.h"
#include "engine/platform/UEngineSyncs.h"
#include "engine/platform/UNetConnection.h"
#include "engine/platform/UUserReadPump.h"
#include "engine/platform/UVolumeRamp.h"

// One stream of the engine: its input (decoder, and for web streams the connection and byte
// FIFO), the PCM ring between decode and output thread, and the parts the API reaches (state,
// volume, effects, syncs, title, played-sample meter). Threads as in UEngineInternal.h:
// - the decode thread (DecodeLoop) pulls from the decoder and fills the ring;
// - the network thread (NetworkLoop, web streams) reads the connection into the byte FIFO,
//   calling the download callback and picking up ICY titles;
// - the output thread calls Mix, which runs the effects and never waits for the other two;
// - API threads call the rest. Events (syncs, auto-free) go through Post, the engine's event
//   thread, so no callback runs on the output thread.
// The channel is shared (shared_ptr) by the engine's handle map and its device's mix list; the
// last owner is released on the event thread, where the destructor joins both threads.
class TEngineChannel {
public:
    using TPost = std::function<void(std::function<void()>)>;
    // kind of input, for the file-position modes
    enum class TKind : std::uint8_t { File, Url, Push, Direct };

    TEngineChannel(TEngineHandle handle, std::uint32_t flags, std::uint32_t outRate, TPost post,
                   std::function<void(TEngineHandle)> autoFree);
    ~TEngineChannel();
    TEngineChannel(const TEngineChannel&) = delete;
    TEngineChannel& operator=(const TEngineChannel&) = delete;

    // Input and description, written by the creating API thread before StartNetwork and
    // StartDecoding and only read afterwards (Decoder and Net then belong to the decode and
    // network thread; the destructor releases them after joining).
    TKind Kind = TKind::File;
    TChannelInfo Info;
    std::int32_t Device = 0;
    std::int64_t FileSize = -1;
    TInterrupt Interrupt;
    std::unique_ptr<IEngineDecoder> Decoder;
    std::unique_ptr<TNetConnection> Net;
    std::shared_ptr<TByteFifo> Fifo;
    TDownloadProc Download;
    std::function<void()> CloseProc;
    // The caller's Read (StreamCreateFileUser); released after CloseProc has run.
    std::shared_ptr<TUserReadPump> UserPump;
    std::string IcyHeaders;  // "icy-name: …\n" lines of a web stream's reply
    std::string ContentType; // of a web stream's reply
    // Web streams: reconnect to ReconnectUrl when the connection drops or stalls (see
    // kConfigNetReconnect); Timeout is the network time-out of every connect and read.
    bool ReconnectEnabled = false;
    std::string ReconnectUrl;
    std::chrono::milliseconds Timeout{2000};
    // Reconnects made so far (any thread).
    [[nodiscard]] std::uint32_t Reconnects() const { return FReconnects.load(); }

    // Starts the network thread only (the decoder is opened on the caller's thread meanwhile).
    void StartNetwork(std::vector<std::uint8_t> head);
    void StartDecoding();
    // Any thread. Ends every blocking read and all callbacks; returns at once. After it no
    // download callback starts, and a running one has returned. The destructor joins.
    void Abort();

    // Output thread.
    void Mix(std::span<float> stereo);
    [[nodiscard]] bool IsPlayingOrStalled() const;

    // API threads.
    bool Play();
    bool Pause();
    bool Stop();
    [[nodiscard]] std::uint32_t IsActive() const;
    void SetVolume(float volume);
    [[nodiscard]] float Volume() const;
    void Slide(float target, std::uint32_t timeMs);
    [[nodiscard]] bool IsSliding() const;
    TEngineHandle AddSync(TEngineHandle sync, std::uint32_t type, TSyncProc proc);
    bool RemoveSync(TEngineHandle sync);
    void FireSyncs(std::uint32_t type);
    // Any thread. A title flood is coalesced: the meta sync fires at most once per
    // kMetaSyncGap; a newer title within the gap waits for FlushMeta.
    void SetMeta(std::string text);
    // Fires a waiting meta sync once the gap has passed (`force`: at once). Called from the
    // decode loop, which SetMeta wakes while a title waits.
    void FlushMeta(bool force);
    [[nodiscard]] std::optional<std::string> Meta() const;
    [[nodiscard]] std::int64_t FilePosition(std::uint32_t mode) const;
    [[nodiscard]] std::uint64_t PositionBytes() const;
    std::uint32_t GetData(void* buffer, std::uint32_t length);
    bool AddFx(TEngineHandle fx, std::uint32_t type, std::int32_t priority);
    bool RemoveFx(TEngineHandle fx);
    bool SetFx(TEngineHandle fx, const TParamEqParameters& params);
    bool SetFx(TEngineHandle fx, const TReverbParameters& params);
    bool GetFx(TEngineHandle fx, TParamEqParameters& params) const;
    bool GetFx(TEngineHandle fx, TReverbParameters& params) const;

    const TEngineHandle Handle;
    const std::uint32_t Flags;

private:
    enum class TState : std::uint8_t { Stopped, Playing, Paused };

    void NetworkLoop(std::stop_token stop, std::vector<std::uint8_t> head);
    // Network thread: a new connection to ReconnectUrl after a drop, with the back-off; false
    // when stopped or when every attempt failed.
    bool ReconnectNet(std::stop_token stop, int& failures);
    void DecodeLoop(std::stop_token stop);
    // Output thread, under FControl: the effects over the next frames of the ring.
    void RunEffects(std::uint64_t read, std::size_t frames);
    std::size_t RingFree() const;
    // Free samples of the ring that wake the decode thread.
    [[nodiscard]] std::size_t RefillSamples() const;
    // Network thread: how long a read may see no byte before a live stream that reconnects
    // gives the connection up; tied to the audio still buffered (see kMinStallMs).
    [[nodiscard]] std::chrono::milliseconds StallLimit() const;
    // Decode thread: sleeps until `wanted` samples of the ring are free, a held-back title is
    // due, or the thread is stopped.
    void WaitForRingSpace(std::stop_token stop, std::size_t wanted);
    // Output thread (and SetMeta): ends the decode thread's sleep.
    void WakeDecoder();

    const std::uint32_t FOutRate;
    TPost FPost;
    std::function<void(TEngineHandle)> FAutoFree;
    std::uint32_t FChans = 2;

    // PCM ring: written by the decode thread, read by the output thread (single producer and
    // consumer; the indices count samples and only grow).
    std::vector<float> FRing;
    std::atomic<std::uint64_t> FRingWrite{0};
    std::atomic<std::uint64_t> FRingRead{0};
    std::atomic<bool> FDecodeEnded{false};
    std::atomic<bool> FEndSignalled{false};
    std::atomic<bool> FConnected{true};
    std::atomic<bool> FAborted{false};
    std::atomic<std::uint64_t> FPlayedFrames{0};
    std::atomic<std::uint32_t> FReconnects{0};
    std::atomic<bool> FDecodingStarted{false};     // set by StartDecoding
    std::atomic<std::uint32_t> FStreamByteRate{0}; // encoded bytes a second, set by StartDecoding
    // The decode thread's sleep; see WaitForRingSpace and WakeDecoder.
    std::mutex FRingWaitLock;
    std::condition_variable_any FRingSpace;
    std::atomic<bool> FDecodeWaiting{false};
    std::atomic<bool> FMetaWaiting{false}; // a meta sync is held back by the flood gap

    // Held by Mix for one block, never across I/O or decoding; API threads take it briefly.
    mutable std::mutex FControl; // FState, FVolume, FStalled
    TState FState = TState::Stopped;
    TVolumeRamp FVolume;
    bool FStalled = false;

    TChannelMeter FMeter; // the last played samples, for GetData

    TEffectChain FEffects;

    mutable std::mutex FMetaLock;
    std::optional<std::string> FMeta;
    std::int64_t FLastMetaSyncMs = 0; // NowMs() clock; under FMetaLock
    bool FMetaSyncWaiting = false;    // under FMetaLock
    TEngineSyncs FSyncs;

    std::mutex FCallbackLock; // held while the download callback runs
    std::jthread FNetThread;
    std::jthread FDecodeThread;
};
