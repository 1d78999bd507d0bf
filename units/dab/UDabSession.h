#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dab/UDabTuner.h"
#include "dab/UDataCache.h"
#include "dab/UFicParser.h"
#include "dab/UPadProcessor.h"
#include "engine/UAudioEngine.h"
#include "recording/UMp4Writer.h"
#include "recording/UPlayRecorder.h"

// The audio byte stream of a service (ADTS AAC for DAB+, Layer II frames for DAB) for a
// consumer other than the audio engine. Push runs on the tuner's callback thread.
class IDabStreamSink {
public:
    virtual ~IDabStreamSink() = default;
    virtual void Push(std::span<const std::uint8_t> stream) = 0;
};

// Where the audio of a started service goes; any combination.
struct TDabOutput {
    // Playback: the first data wait in a carousel until CreateEngineStream makes a push
    // stream that reads them; later data are pushed into it. Must outlive StopService.
    IAudioEngine* Engine = nullptr;
    // Every stream byte, in place of the engine. Must outlive StopService.
    IDabStreamSink* Sink = nullptr;
    // Recording from the first unit on (StartRecording): DAB+ to an MP4 file, DAB frames to
    // a raw Layer II file; an existing file is replaced.
    std::filesystem::path RecordFile;
};

// The labelled services of one ensemble, as a scan stores them.
struct TEnsembleScan {
    std::string Label;
    std::vector<TDabChannel> Services;
    // The whole label of each service, in the order of Services (the records hold 16 bytes).
    std::vector<std::string> FullLabels;
};

// One DAB receiver: tunes, reads the FIC into the service table, starts and stops one
// service, turns its sub-channel (DAB+ super frames or Layer II frames) into an audio stream
// for the engine, a sink and/or a recording, and feeds the PAD processor for the label.
// A recording is a TPlayRecorder fed with that stream: the session's own, or the player's
// (SetRecorder), so recording a service from the window and from a tool is one path.
//
// It is the tuner's listener from construction to destruction; the tuner must outlive it.
// FCurrentDABChannel is the service being played (the caller's number for it), -1 for none:
// StopService sets it first, so a callback that comes late drops its data at once.
class TDabSession final : public IDabTunerListener {
public:
    using TClock = std::chrono::steady_clock;
    // Polled during the blocking waits; true ends them early (Ctrl+C of a tool).
    using TInterrupted = std::function<bool()>;

    explicit TDabSession(IDabTuner& tuner, TInterrupted interrupted = {});
    ~TDabSession() override;
    TDabSession(const TDabSession&) = delete;
    TDabSession& operator=(const TDabSession&) = delete;

    // ---- Called from the front end: the UI thread, the player's open worker or a tool's
    // main thread. StopService may run on another front-end thread than a StartService or
    // WaitForAudio in progress and makes them give up.

    // Tunes to kHz, waits up to about 1 s for a signal and then up to 15 s for a complete
    // service table, or until the signal has been gone for 2 s. Nothing (no label, no
    // services) without a signal.
    [[nodiscard]] TEnsembleScan ScanEnsemble(std::int32_t kHz, std::int32_t bandwidth);
    // The first service on one of frequencies whose label (case-insensitive) or SId (decimal
    // or 0x hex) is wanted.
    [[nodiscard]] std::optional<TDabChannel> FindService(std::span<const std::int32_t> frequencies,
                                                         std::string_view wanted);
    // Stops any service, starts the recording (throws EFileStreamError), adds the service's
    // sub-channel and tunes to it. The sub-channel is added before the tune, so a recording
    // read without pacing is taken from its first frame. number becomes FCurrentDABChannel.
    void StartService(const TDabChannel& service, const TDabOutput& output,
                      std::int32_t number = 0);
    // Waits until the first audio data of the started service arrived; false after limit,
    // when the service was stopped or when interrupted.
    [[nodiscard]] bool WaitForAudio(std::chrono::milliseconds limit);
    // Creates the engine's push stream (not yet playing) over the data so far; 0 when there
    // is no engine, no service or the engine cannot decode the data.
    [[nodiscard]] TEngineHandle CreateEngineStream();
    // The format of the engine stream once known.
    [[nodiscard]] std::optional<TChannelInfo> StreamInfo();
    // Drops further data, removes the sub-channel and frees the engine stream. The
    // recording stays open for CloseRecording. Harmless when nothing plays.
    void StopService();
    // The file for recording the service playing under path: DAB+ as MP4 (CreateMp4RecordTarget
    // with the channel count the engine decodes), DAB as raw Layer II frames. Named like
    // CreateRawRecordTarget (replace: an existing file is replaced). nullptr with error set
    // when no service plays or the file cannot be created.
    [[nodiscard]] std::unique_ptr<IRecordTarget>
    CreateRecordTarget(const std::string& path, bool replace, std::string& error);
    // Starts recording the service playing into file (CreateRecordTarget, replacing it) from
    // its next unit on; a recording already open is completed first. False when no service
    // plays. Throws EFileStreamError when the file cannot be created.
    bool StartRecording(const std::filesystem::path& file);
    // After StopService, or to end a recording while the service plays: completes the MP4 file (or
    // closes the raw one) and returns the access units it holds (0 for raw). Throws
    // EFileStreamError when the file cannot be written.
    std::uint64_t CloseRecording();
    // Every unit's stream bytes (ADTS frames for DAB+, Layer II frames) go to recorder from now
    // on, whatever records there; null: the session's own recorder again. The recorder must
    // stay until it is unset.
    void SetRecorder(TPlayRecorder* recorder);

    // The tuner's source ended while a service played or was starting (IDabTuner::SourceLost):
    // start is the Starts() count of that service, reason as the tuner tells it. Runs on the
    // session's watch thread, at most once per start, and must return promptly: post to the
    // front end, never wait for it (StopService may be waiting for the watch thread).
    using TOnSourceLost = std::function<void(std::uint64_t start, const std::string& reason)>;
    // Before the first StartService: from now on a thread of the session watches the tuner
    // (every 100 ms) while a service plays.
    void SetOnSourceLost(TOnSourceLost onLost);

    // Receives the MOT data groups of the PAD (slideshow). Before the first StartService.
    void SetMOTDecoder(std::shared_ptr<ICustomDecoder> decoder) {
        std::lock_guard lock(FLock);
        FPad.SetMOTDecoder(std::move(decoder));
    }

    // ---- Any thread.
    // StartService calls so far: which service a loss report is about.
    [[nodiscard]] std::uint64_t Starts() const { return FStarts.load(); }
    // The source of the service started last has ended (WaitForAudio gives up at once then).
    [[nodiscard]] bool SourceLost() const { return FLost.load(); }
    [[nodiscard]] std::int32_t CurrentDABChannel() const { return FCurrentDABChannel.load(); }
    [[nodiscard]] TEngineHandle Channel() const { return FChannel.load(); }
    // The dynamic label of the current service.
    [[nodiscard]] std::string Label() const { return FPad.Description(); }
    // A DL Plus item of the current label (1 title, 4 artist); empty when not sent.
    [[nodiscard]] std::string DlPlusText(std::uint8_t contentType) const {
        return FPad.DlPlusText(contentType);
    }
    // MSC units taken and dropped (bad super frames) since the service started.
    [[nodiscard]] std::uint64_t Units() const { return FUnits.load(); }
    [[nodiscard]] std::uint64_t Dropped() const { return FDropped.load(); }
    // When the last unit came; the epoch before the first.
    [[nodiscard]] TClock::time_point LastData() const {
        return TClock::time_point(TClock::duration(FLastData.load()));
    }

    // ---- Called from the tuner's callback thread (IDabTunerListener).
    void OnFicData(std::span<const std::uint8_t> fibs) override;
    void OnMscData(std::span<const std::uint8_t> data, std::uint8_t subChId) override;

private:
    // Tuner thread, FLock held.
    void ProcessMscData(std::span<const std::uint8_t> data);
    [[nodiscard]] bool Interrupted() const { return FInterrupted && FInterrupted(); }
    // The watch thread: asks the tuner whether the playing service's source ended.
    void Watch(const std::stop_token& stop);

    IDabTuner& FTuner;
    TInterrupted FInterrupted;
    TFicParser FParser;
    TPADProcessor FPad;
    // The start of the audio, written until the engine's stream exists and read by it.
    TCarousel FDABCache;
    std::atomic<std::int32_t> FCurrentDABChannel{-1};
    // Set while ScanEnsemble resets the parser and retunes: FIBs are dropped.
    std::atomic<bool> FFicPaused{false};
    // Held by the FIC handler from its check of FFicPaused to the end of adding the FIBs, so
    // that once ScanEnsemble has set the pause under it, no FIB of the old frequency that was
    // already on its way can reach the parser after the reset.
    std::mutex FFicLock;
    std::atomic<TEngineHandle> FChannel{0};
    std::atomic<std::uint64_t> FUnits{0};
    std::atomic<std::uint64_t> FDropped{0};
    std::atomic<TClock::rep> FLastData{0};

    // Serialises StartService and StopService (tuner calls, output setup); never held while
    // waiting for data.
    std::mutex FControlLock;
    bool FSubChannelAdded = false; // FControlLock
    std::atomic<std::uint64_t> FStarts{0};
    // The current start's source ended; set by the watch thread, reset by StartService.
    std::atomic<bool> FLost{false};

    // The outputs below and the current service; the MSC handler runs under it.
    std::mutex FLock;
    std::condition_variable FDataArrived;
    TDabChannel FService;
    IAudioEngine* FEngine = nullptr;
    IDabStreamSink* FSink = nullptr;
    TPlayRecorder FOwnRecorder;
    TPlayRecorder* FRecorder = &FOwnRecorder;

    TOnSourceLost FOnSourceLost; // set before the watch thread starts
    std::mutex FWatchLock;
    std::condition_variable_any FWatchWake;
    // Last: stopped first (the destructor stops it before anything else).
    std::jthread FWatch;
};
