#include "dab/UDabSession.h"

#include <algorithm>
#include <cctype>
#include <thread>
#include <utility>

#include "dab/USuperframe.h"

namespace {

using namespace std::chrono_literals;

// Signal polling of a tune: 101 polls 10 ms apart, about one second.
constexpr int kSignalPolls = 101;
constexpr auto kPollInterval = 10ms;
// Longest wait for a complete service table of one ensemble; a signal lost for
// kSignalLossLimit ends it early (a source that stopped delivering).
constexpr auto kServiceTableLimit = 15s;
constexpr auto kSignalLossLimit = 2s;
// How often the watch thread asks the tuner whether the playing service's source ended.
constexpr auto kWatchInterval = 100ms;

bool SameLabel(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// A whole-text SId: decimal, 0x hex or 0 octal as strtoul reads them.
std::optional<std::uint32_t> ParseSid(std::string_view text) {
    try {
        const std::string value(text);
        std::size_t used = 0;
        const auto sid = std::stoul(value, &used, 0);
        if (used == value.size()) {
            return static_cast<std::uint32_t>(sid);
        }
    } catch (...) {
    }
    return std::nullopt;
}

// What a recording started before the engine decoded anything assumes: stereo (the MP4 then
// signals parametric stereo for a mono core, which a decoder of plain mono ignores).
constexpr std::uint32_t kDefaultChannels = 2;

std::unique_ptr<IRecordTarget> RecordTargetFor(const TDabChannel& service, const std::string& path,
                                               std::uint32_t channels, bool replace,
                                               std::string& error) {
    return service.IsDabPlus() ? CreateMp4RecordTarget(path, channels, error, replace)
                               : CreateRawRecordTarget(path, error, replace);
}

} // namespace

TDabSession::TDabSession(IDabTuner& tuner, TInterrupted interrupted)
    : FTuner(tuner), FInterrupted(std::move(interrupted)) {
    FTuner.SetListener(this);
}

TDabSession::~TDabSession() {
    if (FWatch.joinable()) {
        FWatch.request_stop();
        FWatch.join();
    }
    StopService();
    // Waits for a callback in progress; none reaches this object afterwards.
    FTuner.SetListener(nullptr);
    // The session's own recording is completed; a recording of the player's is the player's.
    FOwnRecorder.Stop();
}

void TDabSession::SetOnSourceLost(TOnSourceLost onLost) {
    if (FWatch.joinable() || !onLost) {
        return;
    }
    FOnSourceLost = std::move(onLost);
    FWatch = std::jthread([this](std::stop_token stop) { Watch(stop); });
}

void TDabSession::Watch(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(FWatchLock);
            (void)FWatchWake.wait_for(lock, stop, kWatchInterval, [] { return false; });
        }
        std::optional<std::string> reason;
        std::uint64_t start = 0;
        {
            // Under the control lock: a StartService in progress has tuned (which clears an
            // ended source of the tune before) once the watch sees its service.
            std::lock_guard control(FControlLock);
            if (stop.stop_requested() || !FSubChannelAdded || FCurrentDABChannel < 0 || FLost) {
                continue;
            }
            reason = FTuner.SourceLost();
            if (!reason) {
                continue;
            }
            FLost = true;
            start = FStarts;
        }
        {
            // Taken once so a waiter cannot miss the notification between its check and its wait.
            std::lock_guard lock(FLock);
        }
        FDataArrived.notify_all();
        try {
            FOnSourceLost(start, *reason);
        } catch (...) {
            // the report is lost; the service stays as it is
        }
    }
}

TEnsembleScan TDabSession::ScanEnsemble(std::int32_t kHz, std::int32_t bandwidth) {
    // Reset before tuning: without pacing a recording may be read whole before the first poll.
    // FIBs still coming from the frequency before are kept out until the tune has returned
    // (the tuner delivers nothing of the old frequency after that).
    {
        std::lock_guard pause(FFicLock);
        FFicPaused = true;
    }
    FParser.Reset(kHz);
    FTuner.Tune(kHz, bandwidth);
    FFicPaused = false;
    bool signal = false;
    for (int i = 0; i < kSignalPolls && !Interrupted(); ++i) {
        if (FTuner.SignalPresent()) {
            signal = true;
            break;
        }
        if (FTuner.NoSignal()) {
            break; // a receiver that looked and found nothing: no need to wait the second out
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    if (!signal) {
        return {};
    }
    const auto end = TClock::now() + kServiceTableLimit;
    auto lastSignal = TClock::now();
    while (!FParser.Completed() && TClock::now() < end && !Interrupted()) {
        std::this_thread::sleep_for(kPollInterval);
        if (FTuner.SignalPresent()) {
            lastSignal = TClock::now();
        } else if (TClock::now() - lastSignal > kSignalLossLimit) {
            break; // what came so far is the ensemble
        }
    }
    TEnsembleScan scan;
    scan.Label = FParser.Ensemble();
    for (auto& [channel, label] : FParser.Services()) {
        scan.Services.push_back(channel);
        scan.FullLabels.push_back(std::move(label));
    }
    return scan;
}

std::optional<TDabChannel> TDabSession::FindService(std::span<const std::int32_t> frequencies,
                                                    std::string_view wanted) {
    const auto sid = ParseSid(wanted);
    for (const auto kHz : frequencies) {
        for (const auto& channel : ScanEnsemble(kHz, 1).Services) {
            if ((sid && channel.sid == *sid) || SameLabel(channel.Name(), wanted)) {
                return channel;
            }
        }
    }
    return std::nullopt;
}

void TDabSession::StartService(const TDabChannel& service, const TDabOutput& output,
                               std::int32_t number) {
    StopService();
    std::unique_ptr<IRecordTarget> recording;
    if (!output.RecordFile.empty()) {
        std::string error;
        recording =
            RecordTargetFor(service, output.RecordFile.string(), kDefaultChannels, true, error);
        if (!recording) {
            throw EFileStreamError(error);
        }
    }
    std::lock_guard control(FControlLock);
    {
        std::lock_guard lock(FLock);
        if (recording) {
            FRecorder->Start(std::move(recording));
        }
        FService = service;
        FEngine = output.Engine;
        FSink = output.Sink;
        FPad.Clear();
        FDABCache.Clear();
        FDABCache.Cache().SetAbort(false);
        FUnits = 0;
        FDropped = 0;
        FLastData = 0;
        FCurrentDABChannel = std::max<std::int32_t>(number, 0);
    }
    ++FStarts;
    FLost = false;
    FTuner.AddSubChannel(service);
    FSubChannelAdded = true;
    FTuner.Tune(service.frequency, 1);
}

bool TDabSession::WaitForAudio(std::chrono::milliseconds limit) {
    const auto end = TClock::now() + limit;
    std::unique_lock lock(FLock);
    while (FUnits == 0 && FCurrentDABChannel >= 0 && !FLost && !Interrupted()) {
        // Short slices, so an interruption that nobody notifies is seen too.
        if (FDataArrived.wait_until(lock, std::min(end, TClock::now() + 50ms)) ==
                std::cv_status::timeout &&
            TClock::now() >= end) {
            break;
        }
    }
    return FUnits > 0 && FCurrentDABChannel >= 0;
}

TEngineHandle TDabSession::CreateEngineStream() {
    IAudioEngine* engine = nullptr;
    bool dabPlus = false;
    {
        std::lock_guard lock(FLock);
        if (FCurrentDABChannel < 0 || FEngine == nullptr || FChannel != 0) {
            return FCurrentDABChannel < 0 ? 0 : FChannel.load();
        }
        engine = FEngine;
        dabPlus = FService.IsDabPlus();
    }
    // The engine reads the first data from the carousel on its own thread, while the MSC
    // handler still writes there; what follows the creation is pushed.
    TFileProcs procs;
    procs.Close = [this] { FDABCache.Clear(); };
    procs.Length = [] { return std::uint64_t{0}; };
    procs.Read = [this](std::span<std::uint8_t> buffer) {
        return FDABCache.Read(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    };
    procs.Seek = [this](std::uint64_t offset) {
        FDABCache.Seek(static_cast<std::int64_t>(offset));
        return true;
    };
    const auto channel = engine->StreamCreateFileUser(kStreamFileBufferPush,
                                                      dabPlus ? kAacFrame960 : 0, std::move(procs));
    if (channel == 0) {
        return 0;
    }
    {
        std::lock_guard lock(FLock);
        if (FCurrentDABChannel >= 0 && FEngine == engine) {
            FChannel = channel;
            return channel;
        }
    }
    // Stopped while the stream was being made.
    engine->StreamFree(channel);
    return 0;
}

std::optional<TChannelInfo> TDabSession::StreamInfo() {
    std::lock_guard lock(FLock);
    if (FEngine == nullptr || FChannel == 0) {
        return std::nullopt;
    }
    auto info = FEngine->ChannelGetInfo(FChannel);
    if (!info || info->Freq == 0) {
        return std::nullopt;
    }
    return info;
}

void TDabSession::StopService() {
    // First: from here on the MSC handler drops everything, late callbacks included.
    FCurrentDABChannel = -1;
    {
        // Taken once so a waiter cannot miss the notification between its check and its wait.
        std::lock_guard lock(FLock);
    }
    FDataArrived.notify_all();
    std::lock_guard control(FControlLock);
    if (FSubChannelAdded) {
        FTuner.RemoveSubChannel(FService);
        FSubChannelAdded = false;
    }
    FDABCache.Cache().SetAbort(true);
    IAudioEngine* engine = nullptr;
    TEngineHandle channel = 0;
    {
        std::lock_guard lock(FLock);
        engine = std::exchange(FEngine, nullptr);
        channel = FChannel.exchange(0);
        FSink = nullptr;
    }
    // Outside FLock: freeing runs the stream's close callback.
    if (engine != nullptr && channel != 0) {
        engine->StreamFree(channel);
    }
}

std::unique_ptr<IRecordTarget> TDabSession::CreateRecordTarget(const std::string& path,
                                                               bool replace, std::string& error) {
    TDabChannel service;
    std::uint32_t channels = kDefaultChannels;
    {
        std::lock_guard lock(FLock);
        if (FCurrentDABChannel < 0) {
            error = "no DAB service plays";
            return nullptr;
        }
        service = FService;
        if (FEngine != nullptr && FChannel != 0) {
            // The engine knows the decoded channel count by now (HE-AAC v2 decodes to stereo).
            const auto info = FEngine->ChannelGetInfo(FChannel);
            if (info && info->Chans > 0) {
                channels = info->Chans;
            }
        }
    }
    return RecordTargetFor(service, path, channels, replace, error);
}

bool TDabSession::StartRecording(const std::filesystem::path& file) {
    (void)CloseRecording();
    std::string error;
    auto target = CreateRecordTarget(file.string(), true, error);
    if (!target) {
        if (CurrentDABChannel() < 0) {
            return false;
        }
        throw EFileStreamError(error);
    }
    std::lock_guard lock(FLock);
    FRecorder->Start(std::move(target));
    return true;
}

std::uint64_t TDabSession::CloseRecording() {
    std::unique_ptr<IRecordTarget> target;
    {
        std::lock_guard lock(FLock);
        target = FRecorder->Take();
    }
    if (!target) {
        return 0;
    }
    if (!target->Close()) {
        throw EFileStreamError("Cannot complete " + target->Path() + ": " + target->Error());
    }
    return target->Units();
}

void TDabSession::SetRecorder(TPlayRecorder* recorder) {
    std::lock_guard lock(FLock);
    FRecorder = recorder != nullptr ? recorder : &FOwnRecorder;
}

void TDabSession::OnFicData(std::span<const std::uint8_t> fibs) {
    std::lock_guard lock(FFicLock);
    if (FFicPaused) {
        return;
    }
    FParser.AddFibs(fibs);
}

void TDabSession::OnMscData(std::span<const std::uint8_t> data, std::uint8_t subChId) {
    if (FCurrentDABChannel < 0 || data.empty()) {
        return;
    }
    try {
        std::lock_guard lock(FLock);
        // Again under the lock: StopService may have begun since the check above.
        if (FCurrentDABChannel < 0 || subChId != FService.subchid) {
            return;
        }
        ProcessMscData(data);
    } catch (...) {
        ++FDropped; // a callback never lets an exception into the tuner library
    }
}

void TDabSession::ProcessMscData(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> stream;
    if (FService.IsDabPlus()) {
        const bool ok = UnpackSuperframe(data, stream,
                                         // The PAD sits in each unit's data stream element.
                                         [this](std::span<const std::uint8_t> au, std::uint8_t,
                                                std::uint8_t) { FPad.Parse(true, au); });
        if (!ok) {
            ++FDropped;
            return;
        }
    } else {
        stream.assign(data.begin(), data.end());
        FPad.Parse(false, data);
    }
    FRecorder->Write(stream);
    if (FSink != nullptr) {
        FSink->Push(stream);
    } else if (FEngine != nullptr && FChannel != 0) {
        (void)FEngine->StreamPutFileData(FChannel, stream);
    } else if (FEngine != nullptr && !stream.empty()) {
        (void)FDABCache.Write(stream.data(), static_cast<std::int32_t>(stream.size()));
    }
    ++FUnits;
    FLastData = TClock::now().time_since_epoch().count();
    FDataArrived.notify_all();
}
