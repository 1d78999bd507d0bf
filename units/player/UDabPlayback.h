#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/ULifetime.h"
#include "dab/UDabScanner.h"
#include "dab/UDabSession.h"
#include "dab/UMotDecoder.h"
#include "engine/UAudioEngine.h"
#include "player/UPlaybackController.h"
#include "recording/UPlayRecording.h"

class IVirtualTree;

// The number of a "DAB:" address: the text after "DAB:" read as a decimal number; 0 when it is
// not one (or out of range). -1 when the address holds no "DAB:".
[[nodiscard]] std::int32_t DabServiceNumber(std::string_view address);

// Fill colour (ARGB) of the signal indicator for a quality 0..100.
[[nodiscard]] std::uint32_t SignalColor(std::int32_t quality);

// The description of a service's row: the label of its ensemble and the block, e.g.
// "Test Ensemble A (5C)"; the block alone when the ensemble is unknown.
[[nodiscard]] std::string DabServiceDescription(const TDabChannel& service,
                                                std::string_view ensemble);

// Replaces the "DAB Radio" folder of the tree (found by its id) with one station per service:
// id = number, caption = the whole label, description = DabServiceDescription, logo name from
// the caption, address "DAB:" + number. No folder for an empty list.
void AddDabFolder(IVirtualTree& tree, const TDabServiceList& list);

// Writes a slideshow picture into folder as "<crc>.jpg" or ".png" (never a name from the
// broadcast) and keeps at most keep pictures there, the oldest going first. The path, or empty
// when it cannot be written.
[[nodiscard]] std::filesystem::path SaveSlide(const std::filesystem::path& folder,
                                              const TMotObject& slide, std::size_t keep = 16);

// The player's DAB receiver: the service list ("dabradio.dat"), the band scan on a thread of its
// own, the "DAB:" branch of opening and stopping, and the source of recording what plays while
// a service plays (RecordFor), all over one TDabSession. The tuner must outlive it.
//
// Threads: the scan calls, LoadChannels, RecordFor and Shutdown on the UI thread; Open on the
// player's open worker; Stop on the UI thread; the getters on any thread.
class TDabPlayback final : public IStreamOpener, public IRecordSource {
public:
    static constexpr auto kLockPolls = 101;
    static constexpr auto kPollInterval = std::chrono::milliseconds(10);
    static constexpr auto kFirstDataLimit = std::chrono::milliseconds(5000);

    using TOnProgress = std::function<void(const TScanProgress&)>;
    // The list after a scan; it is saved already.
    using TOnScanDone = std::function<void(const TDabServiceList&)>;

    TDabPlayback(IDabTuner& tuner, std::filesystem::path listFile,
                 TDabScanner::THasSource hasSource = {});
    ~TDabPlayback();
    TDabPlayback(const TDabPlayback&) = delete;
    TDabPlayback& operator=(const TDabPlayback&) = delete;

    // From now until this object goes, player opens its "DAB:" addresses through it and hears
    // when the tuner's source of the service playing ends (TPlaybackController::DabReceiverLost).
    // The player must outlive this object.
    void OpenFor(TPlaybackController& player) {
        FPlayer = &player;
        FOpenFor = player.AddOpener("DAB:", *this);
    }
    // The controller's way to "DAB:" addresses (TPlaybackController::AddOpener).
    [[nodiscard]] TEngineHandle OpenStream(IAudioEngine& engine, const std::string& address,
                                           const std::function<bool()>& cancelled) override {
        return Open(address, engine, cancelled);
    }
    void StopStream() override { Stop(); }
    // The ensemble, block, SId, bit rate, protection and SNR of the service playing.
    void AddDetails(TStreamDetails& details) override;

    // Reads the service list file.
    void LoadChannels();
    [[nodiscard]] std::vector<TDabChannel> Channels() const;
    // The whole label of every service, in list order.
    [[nodiscard]] std::vector<std::string> Captions() const;
    // The whole list: records, labels and ensembles.
    [[nodiscard]] TDabServiceList List() const;
    // The whole label of the service playing; empty when none.
    [[nodiscard]] std::string CurrentCaption() const;

    // Stops what plays and scans blocks on the scan thread; the list is emptied at once and
    // replaced (and saved) when the scan ends. onProgress and onDone run on the UI thread
    // (through IUiThread). False when a scan is running already.
    bool StartScan(std::span<const TFreqs> blocks, TOnProgress onProgress, TOnScanDone onDone);
    [[nodiscard]] bool Scanning() const { return FScanning.load(); }

    // Open worker: tunes to the service of address, waits for lock and first data and creates
    // the engine's push stream. 0 (and the sub-channel removed) on any failure, when stopped
    // meanwhile or when cancelled() turns true (an open given up before it got here).
    [[nodiscard]] TEngineHandle Open(const std::string& address, IAudioEngine& engine,
                                     const std::function<bool()>& cancelled = {});
    // Drops further data first, then removes the sub-channel and frees the stream. Makes an
    // Open in progress give up.
    void Stop();
    // Ends the scan and any open wait: for shutdown, before waiting for the workers.
    void Shutdown();

    // Recording what plays: recording's Record command records the services through this
    // receiver, the session writing into its recorder, until null is given or this object goes.
    // UI thread.
    void RecordFor(std::shared_ptr<TPlayRecording> recording);
    // The extension for the channel of the service playing: ".m4a" (the MP4 file of DAB+) or
    // ".mp2" (Layer II); empty for any other channel.
    [[nodiscard]] std::string RecordExtension(TEngineHandle channel) const override;
    [[nodiscard]] std::unique_ptr<IRecordTarget> CreateRecordTarget(const std::string& path,
                                                                    std::string& error) override;

    [[nodiscard]] std::int32_t CurrentService() const { return FSession.CurrentDABChannel(); }
    [[nodiscard]] std::string Label() const { return FSession.Label(); }
    // DL Plus ITEM.ARTIST and ITEM.TITLE of the label; empty when not sent.
    [[nodiscard]] std::string Artist() const { return FSession.DlPlusText(4); }
    [[nodiscard]] std::string Title() const { return FSession.DlPlusText(1); }
    [[nodiscard]] std::int32_t SignalQuality() { return FTuner.SignalQuality(); }
    [[nodiscard]] TDabSession& Session() { return FSession; }
    // The latest slideshow picture (JPEG or PNG) of the service playing (none after a start),
    // and a number that changes with every picture and every start.
    [[nodiscard]] std::uint64_t SlideNumber() const;
    [[nodiscard]] std::optional<TMotObject> Slide() const;

private:
    // UI thread: the session's report that the source of its start-th service ended.
    void ReceiverLost(std::uint64_t start, const std::string& reason);
    void ScanThread(std::vector<TFreqs> blocks, TOnProgress onProgress, TOnScanDone onDone);

    IDabTuner& FTuner;
    std::filesystem::path FListFile;
    TDabScanner::THasSource FHasSource;
    // Ends the session's waits (scan and open) at shutdown.
    std::atomic<bool> FShutdown{false};
    std::atomic<bool> FScanning{false};
    TDabSession FSession;
    // One Open at a time: an open given up finishes (and stops its service) before the next
    // one starts its service.
    std::mutex FOpenLock;
    mutable std::mutex FChannelsLock;
    TDabServiceList FList; // FChannelsLock
    // The slideshow, written on the tuner thread.
    mutable std::mutex FSlideLock;
    std::optional<TMotObject> FSlide; // FSlideLock
    std::uint64_t FSlideNumber = 0;   // FSlideLock
    std::jthread FScanThread;
    std::shared_ptr<TPlayRecording> FRecording;
    TPlaybackController* FPlayer = nullptr;
    // Last: ends first, so nothing posted by the scan thread runs once the fields go.
    TLifetime FLifetime;
    // Last: the controller stops reaching this object first.
    TListenerHandle FOpenFor;
};
